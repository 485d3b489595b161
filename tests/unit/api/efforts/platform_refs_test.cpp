// Platform references and connectors: bodies, calls, pass-through replies.

#include <gtest/gtest.h>

#include "api/platform_refs.hpp"
#include "call_table.hpp"

namespace vantrel::api {
namespace {

using efforts_test::kAuth;

// connected is a required bool: missing, null or a string all fail. platform is required too, and
// default_project_key may be null, decoding to none.
TEST(PlatformConnectorRecords, DecodeRules) {
    PlatformConnectorStatus s = deserialize_platform_connector_status(
        R"({"platform":"jira","connected":true,"default_project_key":null,"connector_id":"c1"})");
    EXPECT_EQ(s.platform, "jira");
    EXPECT_TRUE(s.connected);
    EXPECT_EQ(s.default_project_key, std::nullopt);
    for (const char* bad : {R"({"platform":"jira"})", R"({"platform":"jira","connected":null})",
                            R"({"connected":true})", R"({"platform":"jira","connected":"true"})"}) {
        EXPECT_THROW(deserialize_platform_connector_status(bad), serde::DecodeError) << bad;
    }
}

// The unlink row expects DELETE with no body, and it accepts a 202 whose body is not JSON, so
// unlink does not decode its reply.
TEST(PlatformRefCalls, Table) {
    const std::string artifact_reply =
        R"({"id":"a7","artifact_kind":"platform_ref","content_ref":{"url":"https://github.com/o/r/tree/b"}})";
    efforts_test::run_call_table({
        {"create with only a title",
         [](const ApiClient& c) {
             // Only the title is written; the three absent optionals are left out of the body.
             // Create returns the reply as raw JSON, so "{}" equals an empty object.
             EXPECT_EQ(api_create_platform_ref(c, kAuth, "e1", "s1", {"Login bug", {}, {}, {}}),
                       nlohmann::json::object());
         },
         "POST", "/api/efforts/e1/stages/s1/platform-refs", R"({"title":"Login bug"})", "{}", 201},
        {"create with everything",
         [](const ApiClient& c) {
             // With every field given, the body holds title, platform, object_type and description
             // in that order.
             auto reply = api_create_platform_ref(c, kAuth, "e1", "s1", {"T", "jira", "issue", "d"});
             EXPECT_EQ(reply.at("id"), "a7");
             EXPECT_EQ(reply.at("content_ref").at("url"), "https://github.com/o/r/tree/b");
         },
         "POST", "/api/efforts/e1/stages/s1/platform-refs",
         R"({"title":"T","platform":"jira","object_type":"issue","description":"d"})", artifact_reply},
        {"link without a platform",
         [](const ApiClient& c) {
             // Link decodes its reply into an Artifact, unlike create. Its body puts is_canonical
             // first and ref last, with platform between them only when it is given.
             Artifact a = api_link_platform_ref(c, kAuth, "e1", "s1", "PROJ-1", std::nullopt, true);
             EXPECT_EQ(a.artifact_kind, "platform_ref");
         },
         "POST", "/api/efforts/e1/stages/s1/platform-refs/link", R"({"is_canonical":true,"ref":"PROJ-1"})",
         artifact_reply},
        {"link a branch",
         [](const ApiClient& c) {
             api_link_platform_ref(c, kAuth, "e1", "s1", "https://github.com/o/r/tree/b", std::string("github"),
                                   false);
         },
         "POST", "/api/efforts/e1/stages/s1/platform-refs/link",
         R"({"is_canonical":false,"platform":"github","ref":"https://github.com/o/r/tree/b"})", artifact_reply},
        {"list, elements held whole",
         [](const ApiClient& c) {
             // List keeps each element as raw JSON without checking its shape, so an object, a
             // string and a number can sit side by side.
             auto refs = api_list_platform_refs(c, kAuth, "e1", "s1");
             ASSERT_EQ(refs.size(), 3u);
             EXPECT_EQ(refs[0].at("a"), nullptr);
             EXPECT_EQ(refs[1], "x");
             EXPECT_EQ(refs[2], 1.5);
         },
         "GET", "/api/efforts/e1/stages/s1/platform-refs", std::nullopt, R"([{"b":[1],"a":null},"x",1.5])"},
        {"list, empty",
         [](const ApiClient& c) { EXPECT_TRUE(api_list_platform_refs(c, kAuth, "e1", "s1").empty()); }, "GET",
         "/api/efforts/e1/stages/s1/platform-refs", std::nullopt, "[]"},
        {"get",
         [](const ApiClient& c) {
             // The blank in the ref id is sent as %20 inside the path, whereas the effort list
             // query writes a blank as +.
             EXPECT_EQ(api_get_platform_ref(c, kAuth, "e1", "s1", "a 7").at("artifact_kind"), "platform_ref");
         },
         "GET", "/api/efforts/e1/stages/s1/platform-refs/a%207", std::nullopt, artifact_reply},
        {"unlink, any 2xx", [](const ApiClient& c) { api_unlink_platform_ref(c, kAuth, "e1", "s1", "a7"); }, "DELETE",
         "/api/efforts/e1/stages/s1/platform-refs/a7", std::nullopt, "not json", 202},
        {"list connectors",
         [](const ApiClient& c) {
             // Each element decodes into PlatformConnectorStatus; a null project key becomes none.
             auto list = api_list_platform_connectors(c, kAuth, "e1");
             ASSERT_EQ(list.size(), 2u);
             EXPECT_EQ(list[0].default_project_key, std::nullopt);
             EXPECT_EQ(list[1].default_project_key, "WEB");
         },
         "GET", "/api/efforts/e1/platform-connectors", std::nullopt,
         R"([{"platform":"github","connected":false,"default_project_key":null},)"
         R"({"platform":"jira","connected":true,"default_project_key":"WEB"}])"},
        {"connect without a project key",
         [](const ApiClient& c) {
             // A nullopt project key is left out of the body. The reply needs only platform and
             // connected to decode.
             EXPECT_TRUE(api_connect_platform(c, kAuth, "e1", {"jira", "c1", std::nullopt}).connected);
         },
         "POST", "/api/efforts/e1/platform-connectors", R"({"platform":"jira","connector_id":"c1"})",
         R"({"platform":"jira","connected":true})"},
        {"connect with a project key",
         [](const ApiClient& c) { api_connect_platform(c, kAuth, "e1", {"jira", "c1", "WEB"}); }, "POST",
         "/api/efforts/e1/platform-connectors",
         R"({"platform":"jira","connector_id":"c1","default_project_key":"WEB"})",
         R"({"platform":"jira","connected":true})"},
    });
}

// Each 2xx reply here fails to decode and surfaces as NetworkError: a wrapper object for a list,
// an empty body for get, a numeric is_canonical for link, and a connector status without
// connected.
TEST(PlatformRefCalls, UndecodableReplies) {
    efforts_test::expect_undecodable("GET", R"({"refs":[]})",
                                     [](const ApiClient& c) { api_list_platform_refs(c, kAuth, "e1", "s1"); });
    efforts_test::expect_undecodable("GET", "",
                                     [](const ApiClient& c) { api_get_platform_ref(c, kAuth, "e1", "s1", "a1"); });
    efforts_test::expect_undecodable("POST", R"({"id":"a1","is_canonical":1})", [](const ApiClient& c) {
        api_link_platform_ref(c, kAuth, "e1", "s1", "r", std::nullopt, false);
    });
    efforts_test::expect_undecodable("POST", R"({"platform":"jira"})", [](const ApiClient& c) {
        api_connect_platform(c, kAuth, "e1", {"jira", "c1", std::nullopt});
    });
}

}  // namespace
}  // namespace vantrel::api
