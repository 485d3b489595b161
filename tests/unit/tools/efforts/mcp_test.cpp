// The effort and stage tools through the built program over standard input and output: an
// effort created, read and cancelled, its stages listed by the hidden tool, answers as the agent
// receives them.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/fake_backend.hpp"
#include "support/stdio_session.hpp"

namespace vantrel::tools {
namespace {

using testing::FakeReply;

// The steps run in a fixed order against one session: create, read, list stages, cancel, then list
// tools. Every backend route is registered before the session starts.
TEST(EffortToolsOverStdio, CreateReadListAndCancel) {
    testing::FakeBackend backend;
    // Creation replies with status 201. The agent's text adds a null flow_version_id, a tip and a
    // vantrel_url built from the backend address.
    backend.on("POST", "/api/efforts", FakeReply::json(R"({"id":"e9","name":"Parser","status":"active"})", 201));
    backend.on("GET", "/api/efforts/e9",
               FakeReply::json(R"({"id":"e9","name":"Parser","status":"active","flow_category_type":"feature"})"));
    backend.on("GET", "/api/efforts/e9/stages",
               FakeReply::json(R"([{"id":"s1","stage_name":"Plan","stage_order":1,"status":"active"}])"));
    backend.on("PUT", "/api/efforts/e9/status", FakeReply::json(R"({"id":"e9","status":"cancelled"})"));
    // Before the program starts, the setup stores a sign-in token and a workspace in the session's
    // temporary directory, so the tool calls go out signed in.
    testing::StdioSession mcp(backend.base_url(), [](const testing::TempDir& dir) { testing::store_sign_in(dir, "tok", "ws-1"); });
    // The expected vantrel_url values are built from this same address, so they match whatever
    // port the fake backend was given.
    const std::string base = backend.base_url();

    // The expected text is JSON indented by two spaces. A key the backend reply lacks, such as
    // flow_version_id, is shown as null.
    EXPECT_EQ(mcp.text("create_effort", {{"category_type", "feature"}, {"name", "Parser"}}),
              "{\n  \"id\": \"e9\",\n  \"name\": \"Parser\",\n  \"status\": \"active\",\n  \"flow_version_id\": null,\n"
              "  \"tip\": \"Call set_active_effort with this effort's id to switch your active context to it. Always "
              "share the vantrel_url with the user so they can follow the effort in the web UI.\",\n"
              "  \"vantrel_url\": \"" + base + "/efforts/e9\"\n}");
    // The body sent to the backend is compact JSON holding the two arguments, with category_type
    // before name.
    EXPECT_EQ(backend.last_api_request().body, R"({"category_type":"feature","name":"Parser"})");

    // is_done is absent from the GET reply, so it appears as null. The vantrel_url is added here
    // as it was on creation.
    EXPECT_EQ(mcp.text("get_effort", {{"effort_id", "e9"}}),
              "{\n  \"id\": \"e9\",\n  \"name\": \"Parser\",\n  \"status\": \"active\",\n  \"flow_category_type\": "
              "\"feature\",\n  \"is_done\": null,\n  \"vantrel_url\": \"" + base + "/efforts/e9\"\n}");
    // The backend's bare array comes back under a "stages" key in the parsed document. Only the
    // first stage's id is checked.
    EXPECT_EQ(mcp.document("list_effort_stages", {{"effort_id", "e9"}})["stages"][0]["id"], "s1");
    EXPECT_EQ(mcp.text("cancel_effort", {{"effort_id", "e9"}}), "{\n  \"id\": \"e9\",\n  \"status\": \"cancelled\"\n}");
    // Cancelling sends a PUT whose body sets status to cancelled. The reply text carries only id
    // and status, with no vantrel_url.
    EXPECT_EQ(backend.last_api_request().body, R"({"status":"cancelled"})");

    // The two hidden tools answered above but are not listed.
    auto listed = mcp.listed_tools();
    // A count of zero shows that a tool is hidden from the listing. The count of one for
    // get_effort shows the listing is not empty and holds no duplicate.
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "list_effort_stages"), 0);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "create_effort_from_version"), 0);
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "get_effort"), 1);
}

}  // namespace
}  // namespace vantrel::tools
