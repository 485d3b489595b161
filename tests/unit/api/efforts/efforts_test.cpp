// Effort records (strict decoding, the summary writer) and the effort calls.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/efforts.hpp"
#include "call_table.hpp"

namespace vantrel::api {
namespace {

using efforts_test::CallRow;
using efforts_test::kAuth;

// Only the id is required. Every other member of Effort decodes to none when its key is absent, so
// this single expression fails if any one of the six holds a value.
TEST(EffortRecords, AnEffortWithOnlyItsIdHasEveryOtherFieldNone) {
    Effort e = deserialize_effort(R"({"id":"e1"})");
    EXPECT_EQ(e.id, "e1");
    EXPECT_FALSE(e.name || e.status || e.flow_version_id || e.flow_category_type || e.upstream_source || e.is_done);
}

TEST(EffortRecords, NullAbsentAndUnknownKeys) {
    // Whitespace before and after the object is accepted. A created_by key holding nested objects,
    // arrays and null is passed over without error.
    Effort e = deserialize_effort(
        " \t\r\n{\"created_by\":{\"x\":[1,{\"y\":null}]},\"id\":\"e1\",\"name\":null,\"status\":\"active\","
        "\"flow_version_id\":\"fv\",\"flow_category_type\":\"bugfix\",\"is_done\":false,"
        "\"upstream_source\":{\"source_effort_id\":\"u1\",\"extra\":3}}\n");
    // An explicit null decodes to none, the same as an absent key.
    EXPECT_EQ(e.name, std::nullopt);
    EXPECT_EQ(e.status, "active");
    EXPECT_EQ(e.flow_version_id, "fv");
    // The lower-case text "bugfix" maps to the enum; the malformed-answer cases show that
    // "Feature", "epic" or a number are refused.
    EXPECT_EQ(e.flow_category_type, CategoryType::Bugfix);
    EXPECT_EQ(e.is_done, false);
    ASSERT_TRUE(e.upstream_source);
    EXPECT_EQ(e.upstream_source->source_effort_id, "u1");
    // Inside upstream_source only source_effort_id has to be present. The absent name becomes none
    // and the extra key is ignored.
    EXPECT_EQ(e.upstream_source->source_effort_name, std::nullopt);

    // Null for a bool, for a nested record and for an enum all decode to none rather than failing.
    Effort nulls = deserialize_effort(R"({"id":"e1","is_done":null,"upstream_source":null,"flow_category_type":null})");
    EXPECT_FALSE(nulls.is_done || nulls.upstream_source || nulls.flow_category_type);

    // flow_version_id and upstream_source hold values of types Effort would refuse, yet the list
    // decodes. The summary decoder therefore does not read those keys, while it does read
    // created_by and is_done.
    auto summary = deserialize_effort_summary_list(
        R"([{"id":"a","flow_version_id":{"any":1},"upstream_source":7,"created_by":"kim","is_done":true}])");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0].created_by, "kim");
    EXPECT_EQ(summary[0].is_done, true);
}

// Each body must raise serde::DecodeError instead of giving a partial record. The cases are: a
// wrong JSON type, enum text that is not an exact known lower-case value, a null or missing id, a
// duplicated key, content after the object, an empty body, and a key that differs only in letter
// case.
TEST(EffortRecords, MalformedAnswersFailWhole) {
    const std::string bad_efforts[] = {
        R"({"id":"e1","is_done":"true"})",
        R"({"id":"e1","flow_category_type":"Feature"})",
        R"({"id":"e1","flow_category_type":"epic"})",
        R"({"id":"e1","flow_category_type":1})",
        R"({"id":"e1","upstream_source":{"source_effort_name":"up"}})",
        R"({"id":"e1","upstream_source":"u1"})",
        R"({"id":null})",
        R"({"name":"n","status":"active","flow_version_id":"f","is_done":true})",
        R"({"id":"e1","name":"a","name":"a"})",
        R"({"id":"e1"} {})",
        R"({"id":"e1"}x)",
        "",
        R"({"ID":"e1"})",
    };
    // The body is streamed into the failure message, so a failing case names its own input.
    for (const auto& body : bad_efforts) EXPECT_THROW(deserialize_effort(body), serde::DecodeError) << body;

    // One element without an id fails the whole list. A wrapper object, or null, is refused where
    // an array is expected.
    const std::string bad_lists[] = {
        R"([{"id":"a"},{"id":"b"},{"name":"c"}])",
        R"({"efforts":[{"id":"a"}]})",
        R"(null)",
    };
    for (const auto& body : bad_lists) EXPECT_THROW(deserialize_effort_summary_list(body), serde::DecodeError) << body;
    // Whitespace around an empty array still decodes, to an empty vector.
    EXPECT_TRUE(deserialize_effort_summary_list(" [] ").empty());
}

// Absent optionals are written as null rather than left out, so the text always carries all six
// members.
TEST(EffortRecords, SummaryWriterGivesEveryMemberInOrder) {
    EXPECT_EQ(serde::to_text(EffortSummary{"e1", {}, {}, {}, {}, {}}),
              R"({"id":"e1","name":null,"status":null,"flow_category_type":null,"created_by":null,"is_done":null})");
    EffortSummary full{"e\"2", "Näme", "active", CategoryType::Prototype, "kim", false};
    EXPECT_EQ(serde::to_text(full),
              "{\"id\":\"e\\\"2\",\"name\":\"N\xC3\xA4me\",\"status\":\"active\",\"flow_category_type\":\"prototype\","
              "\"created_by\":\"kim\",\"is_done\":false}");

    // The panel's entry opens the object with its own member first.
    nlohmann::ordered_json entry;
    // ordered_json keeps insertion order. The member set here stays first, and
    // serialize_effort_summary appends the summary's members after it instead of replacing the
    // object.
    entry["in_review"] = true;
    serialize_effort_summary(entry, full);
    EXPECT_EQ(serde::to_text(entry),
              "{\"in_review\":true,\"id\":\"e\\\"2\",\"name\":\"N\xC3\xA4me\",\"status\":\"active\","
              "\"flow_category_type\":\"prototype\",\"created_by\":\"kim\",\"is_done\":false}");
}

// Rows run in order against one client and one backend. Each lambda checks the decoded result,
// while run_call_table checks the request's method, target, body and headers.
TEST(EffortCalls, Table) {
    // Shared by the get row and the three create rows. Its id holds a slash, is_done is null, and
    // upstream_source has a null name.
    const std::string effort_reply =
        R"({"id":"e/1","name":"Checkout","status":"active","flow_category_type":"feature",)"
        R"("upstream_source":{"source_effort_id":"u1","source_effort_name":null},"is_done":null,"created_by":"x"})";
    // The targets show the encoding rules. A status with a blank and a slash becomes
    // in+progress%2Fx, an empty status still sends "status=", and the id e/1 becomes one segment
    // e%2F1.
    efforts_test::run_call_table({
        {"list without a status",
         [](const ApiClient& c) {
             // A nullopt status sends no query string at all.
             auto list = api_list_efforts(c, kAuth, std::nullopt);
             ASSERT_EQ(list.size(), 2u);
             EXPECT_EQ(list[0].name, std::nullopt);
             // A false is_done stays false; it is not folded into none.
             EXPECT_EQ(list[0].is_done, false);
             EXPECT_EQ(list[0].flow_category_type, CategoryType::Spike);
             EXPECT_EQ(list[1].id, "e2");
             EXPECT_EQ(list[1].is_done, std::nullopt);
         },
         "GET", "/api/efforts", std::nullopt,
         R"([{"id":"e1","name":null,"is_done":false,"flow_category_type":"spike"},{"id":"e2"}])"},
        {"list with a status holding a blank and a slash",
         [](const ApiClient& c) { EXPECT_TRUE(api_list_efforts(c, kAuth, std::string("in progress/x")).empty()); },
         "GET", "/api/efforts?status=in+progress%2Fx", std::nullopt, "[]"},
        {"list with an empty status",
         [](const ApiClient& c) { EXPECT_TRUE(api_list_efforts(c, kAuth, std::string()).empty()); }, "GET",
         "/api/efforts?status=", std::nullopt, "[]"},
        {"get, the id one segment",
         [](const ApiClient& c) {
             // The id comes back from the reply unchanged, slash included.
             Effort e = api_get_effort(c, kAuth, "e/1");
             EXPECT_EQ(e.id, "e/1");
             EXPECT_EQ(e.flow_category_type, CategoryType::Feature);
             ASSERT_TRUE(e.upstream_source);
             EXPECT_EQ(e.upstream_source->source_effort_name, std::nullopt);
             EXPECT_EQ(e.is_done, std::nullopt);
         },
         "GET", "/api/efforts/e%2F1", std::nullopt, effort_reply},
        {"create with a category and a name",
         [](const ApiClient& c) {
             // The request body shows that nullopt inputs are left out rather than sent as null.
             // The 201 reply is decoded like a 200.
             EXPECT_EQ(api_create_effort(c, kAuth, {std::nullopt, CategoryType::Bugfix, "Fix it", std::nullopt,
                                                    std::nullopt})
                           .id,
                       "e/1");
         },
         "POST", "/api/efforts", R"({"category_type":"bugfix","name":"Fix it"})", effort_reply, 201},
        {"create from a version with an empty resolution list",
         [](const ApiClient& c) {
             // An empty but present resolution vector is sent as [], while nullopt drops the key
             // entirely.
             api_create_effort(c, kAuth,
                               {"fv-1", std::nullopt, "N", "d", std::vector<LinkResolutionInput>{}});
         },
         "POST", "/api/efforts", R"({"flow_version_id":"fv-1","name":"N","description":"d","link_resolutions":[]})",
         effort_reply},
        {"create with resolutions",
         [](const ApiClient& c) {
             // Each resolution is written as label then source_stage_id.
             api_create_effort(c, kAuth,
                               {std::nullopt, CategoryType::Feature, "N", std::nullopt,
                                std::vector<LinkResolutionInput>{{"spec", "s-9"}}});
         },
         "POST", "/api/efforts",
         R"({"category_type":"feature","name":"N","link_resolutions":[{"label":"spec","source_stage_id":"s-9"}]})",
         effort_reply},
        {"cancel",
         [](const ApiClient& c) { EXPECT_EQ(api_cancel_effort(c, kAuth, "e1").status, "cancelled"); }, "PUT",
         "/api/efforts/e1/status", R"({"status":"cancelled"})", R"({"id":"e1","status":"cancelled"})"},
    });
}

// A 2xx reply that fails to decode surfaces as ClientError of kind NetworkError with a fixed text,
// not as serde::DecodeError. A wrapper object, a capitalised category and an empty PUT body each
// trigger it.
TEST(EffortCalls, UndecodableRepliesAreNetworkErrors) {
    efforts_test::expect_undecodable("GET", R"({"efforts":[]})",
                                     [](const ApiClient& c) { api_list_efforts(c, kAuth, std::nullopt); });
    efforts_test::expect_undecodable("GET", R"({"id":"e1","flow_category_type":"Bugfix"})",
                                     [](const ApiClient& c) { api_get_effort(c, kAuth, "e1"); });
    efforts_test::expect_undecodable("PUT", "", [](const ApiClient& c) { api_cancel_effort(c, kAuth, "e1"); });
}

TEST(EffortCalls, CredentialsOnlyWhenGivenAndBadIdsNeverSent) {
    testing::FakeBackend backend;
    backend.on("GET", ".*", testing::FakeReply::json(R"({"id":"e1"})"));
    ApiClient client = new_api_client(backend.base_url(), 5, "");
    // A default-constructed Auth sends neither credential header.
    api_get_effort(client, Auth{}, "e1");
    EXPECT_FALSE(backend.last_request().has_header("Authorization"));
    EXPECT_FALSE(backend.last_request().has_header("X-Workspace-ID"));

    backend.clear_requests();
    // Each of these ids is refused with InvalidId before any request is made, which the zero
    // request count afterwards confirms.
    for (const char* bad : {"", ".", ".."}) {
        EXPECT_THROW(api_get_effort(client, kAuth, bad), InvalidId);
        EXPECT_THROW(api_cancel_effort(client, kAuth, bad), InvalidId);
    }
    try {
        api_cancel_effort(client, kAuth, "..");
    } catch (const InvalidId& e) {
        // The message names the parameter, effort_id.
        EXPECT_STREQ(e.what(), "invalid effort_id: must be a non-empty id");
    }
    EXPECT_EQ(backend.request_count(), 0u);

    // The later registration answers. A non-2xx reply becomes ApiError keeping the status, with
    // the raw body as its message.
    backend.on("GET", ".*", testing::FakeReply::json(R"({"detail":"gone"})", 404));
    ClientError e = testing::client_error_of([&] { api_get_effort(client, kAuth, "e1"); });
    EXPECT_EQ(e.kind(), ClientError::Kind::ApiError);
    EXPECT_EQ(e.status(), 404);
    EXPECT_EQ(e.message(), R"({"detail":"gone"})");
    // A 401 becomes TokenExpired rather than ApiError, even though its body would decode as an
    // empty list.
    backend.on("GET", ".*", testing::FakeReply::json("[]", 401));
    EXPECT_EQ(testing::client_error_of([&] { api_list_efforts(client, kAuth, std::nullopt); }).kind(),
              ClientError::Kind::TokenExpired);
}

}  // namespace
}  // namespace vantrel::api
