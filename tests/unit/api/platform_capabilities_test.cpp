// The platform capability list: its call and its strict decoding.

#include <gtest/gtest.h>

#include "api/platform_capabilities.hpp"
#include "support/fake_backend.hpp"

namespace vantrel::api {
namespace {

// A complete record with a null default_project_key and an unknown "extra" member, which decoding
// skips.
const std::string kJira =
    R"({"name":"jira","display_name":"Jira","can_create_ref":true,"can_enrich_ref":true,"can_fetch_status":false,)"
    R"("connector_required":true,"object_types":["issue","epic"],"connected":false,"default_project_key":null,)"
    R"("available_connector_id":"c1","extra":{"x":[1]}})";

// Builds a one-element array whose record holds every required member except connected. The
// caller's text is spliced in after object_types and must start with a comma, so with("") leaves
// connected out.
std::string with(const std::string& member_json) {
    return R"([{"name":"n","display_name":"N","can_create_ref":false,"can_enrich_ref":false,"can_fetch_status":false,)"
           R"("connector_required":false,"object_types":[])" +
           member_json + "}]";
}

TEST(PlatformCapabilities, DecodesTheListStrictly) {
    auto list = parse_platform_capability("[" + kJira + "]");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name, "jira");
    EXPECT_EQ(list[0].object_types, (std::vector<std::string>{"issue", "epic"}));
    EXPECT_EQ(list[0].default_project_key, std::nullopt);
    EXPECT_EQ(list[0].available_connector_id, "c1");
    EXPECT_TRUE(parse_platform_capability(" [] ").empty());
    EXPECT_EQ(parse_platform_capability(with(R"(,"connected":true)"))[0].connected, true);

    // The refused inputs are connected missing, null or repeated, an object in place of the array,
    // empty input, and a number where default_project_key takes a string or null.
    for (const std::string& bad : {with(""), with(R"(,"connected":null)"), with(R"(,"connected":true,"connected":true)"),
                                  std::string(R"({"platforms":[]})"), std::string(""),
                                  with(R"(,"connected":true,"default_project_key":5)")}) {
        EXPECT_THROW(parse_platform_capability(bad), serde::DecodeError) << bad;
    }
    std::string null_types = with(R"(,"connected":true)");
    // Replaces the 17-character text "object_types":[] with a null value: the list may be empty
    // but not null.
    null_types.replace(null_types.find(R"("object_types":[])"), 17, R"("object_types":null)");
    EXPECT_THROW(parse_platform_capability(null_types), serde::DecodeError);
}

// The effort id is form-encoded into the query, so "e 1" is sent as "e+1". With nullopt the path
// carries no query.
TEST(PlatformCapabilities, CallCarriesTheEffortWhenGiven) {
    testing::FakeBackend backend;
    backend.on("GET", "/api/efforts/platform-refs/platforms", testing::FakeReply::json("[" + kJira + "]"));
    ApiClient client = new_api_client(backend.base_url(), 5, "");
    EXPECT_EQ(api_list_platform_capabilities(client, Auth{"t", "w"}, std::string("e 1")).size(), 1u);
    EXPECT_EQ(backend.last_request().target, "/api/efforts/platform-refs/platforms?effort_id=e+1");
    api_list_platform_capabilities(client, Auth{"t", "w"}, std::nullopt);
    EXPECT_EQ(backend.last_request().target, "/api/efforts/platform-refs/platforms");
}

}  // namespace
}  // namespace vantrel::api
