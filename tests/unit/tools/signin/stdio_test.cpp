// The sign-in tools through MCP over standard input and output: the built program against the
// fake backend, from nothing to an active workspace and back.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>

#include "state/tool_list.hpp"
#include "state/tool_table.hpp"
#include "support/fake_backend.hpp"
#include "support/path_scripts.hpp"
#include "support/stdio_session.hpp"
#include "tools/routers.hpp"

namespace vantrel::tools {

using state::ToolTable;

namespace {

using nlohmann::json;
using testing::FakeReply;

// Drives the sign-in tools through a StdioSession connected to a FakeBackend and checks each step:
// the status, login, logout and switch_workspace answers, the tools/list shown after each change,
// and the list-changed notice that must come before a result whenever the live tools change.
// listed_names_of builds the expected names from the same routers the program uses, so the
// expectations follow the router tables instead of a fixed list. Each test owns its backend and
// session. The routes registered on the backend before a call decide which branch that call takes.
const char* kListChanged = "notifications/tools/list_changed";

using testing::StdioSession;

// What tools/list shows of a router holding `tables`' tools.
std::vector<std::string> listed_names_of(std::initializer_list<ToolTable> tables) {
    // Merges the entries of every given table into one, so the list filters run once over the
    // union; for the base and workspace routers this gives what a session with an active workspace
    // should list.
    ToolTable all;
    for (const auto& table : tables)
        for (const auto* entry : table.entries()) all.add_entry(*entry);
    std::vector<std::string> names;
    // Applies the live filter first and the listed filter second; names keep the order these
    // return, and the vector comparisons below check that order as well.
    for (const auto& t : state::filter_listed_tools(state::list_live_tools(all))) names.push_back(t.name);
    return names;
}

// Serves the workspace list, the ws-2 detail and the signed-in user's profile; the list passed in
// decides whether a workspace comes back active (the first test marks ws-2 is_active, the second
// marks none).
void serve_workspaces(testing::FakeBackend& backend, const std::string& list) {
    backend.on("GET", "/api/workspaces/", FakeReply::json(list));
    backend.on("GET", "/api/workspaces/ws-2",
               FakeReply::json(R"({"id":"ws-2","name":"Globex","subscription_tier":"team"})"));
    backend.on("GET", "/auth/me", FakeReply::json(R"({"email":"ada@example.com"})"));
}

// Device-flow sign-in from a session with no stored token, through an active workspace, and back
// out by logout.
TEST(SignInOverStdio, FromNothingToAnActiveWorkspaceByDeviceFlowAndBack) {
    testing::FakeBackend backend;
    testing::PathScripts path;
    // Puts a script named entire on the search path; it succeeds for --version and prints one item
    // otherwise, and the status below must count it as installed and enabled with a null setup
    // hint.
    path.add("entire", "#!/bin/sh\n[ \"$1\" = --version ] && exit 0\necho '[{\"id\":\"cp-1\"}]'\n");
    StdioSession mcp(backend.base_url());

    // Asked before any backend route is set, so status must report not authenticated and point to
    // login.
    json status = mcp.document("vantrel_status");
    EXPECT_EQ(status["authenticated"], false);
    EXPECT_EQ(status["next_step"], "login");
    // rfind(prefix, 0) returns 0 only when the text starts with the prefix, so this is a
    // starts-with test that allows any text after it.
    EXPECT_EQ(status["guidance"].get<std::string>().rfind("First run, and the user isn't signed in yet.", 0), 0u);
    EXPECT_EQ(status["entire_status"], (json{{"installed", true}, {"enabled", true}, {"setup_hint", nullptr}}));

    backend.on(
        "POST", "/auth/oidc/device_authorization",
        FakeReply::json(
            R"({"device_code":"dev-1","user_code":"WXYZ-1234","verification_uri":"https://id.example/device","expires_in":600})"));
    // Token polls are counted across calls. The first two are refused with authorization_pending
    // and slow_down, and every later poll returns the token. The test therefore expects two
    // waiting answers before success.
    std::atomic<int> polls{0};
    backend.on("POST", "/auth/oidc/token", [&](const testing::RecordedRequest&) {
        // polls++ yields the value before the increment, so case 0 answers the first poll.
        switch (polls++) {
            case 0: return FakeReply::json(R"({"error":"authorization_pending"})", 400);
            case 1: return FakeReply::json(R"({"error":"slow_down"})", 400);
            default: return FakeReply::json(R"({"access_token":"opaque-token","refresh_token":"r","expires_in":3600})");
        }
    });
    serve_workspaces(backend, R"([{"id":"ws-1","name":"Acme"},{"id":"ws-2","name":"Globex","is_active":true}])");

    // The first device-flow call must answer with the verification URL and the user code taken
    // from the device authorization reply.
    json started = mcp.document("vantrel_login", {{"use_device_flow", true}});
    EXPECT_EQ(started["next_step"], "approve_device");
    EXPECT_EQ(started["device_flow"]["message"],
              "Visit https://id.example/device and enter code WXYZ-1234 to approve login. Then call vantrel_login "
              "again to complete.");
    // Both retryable refusals, pending and slow_down, must produce the same waiting message and
    // not a failure.
    for (int i = 0; i < 2; ++i) {
        json waiting = mcp.document("vantrel_login", {{"use_device_flow", true}});
        EXPECT_EQ(waiting["device_flow"]["message"],
                  "Still waiting for approval. Visit the URL, enter the code, then call vantrel_login again.");
    }
    json signed_in = mcp.document("vantrel_login", {{"use_device_flow", true}});
    EXPECT_EQ(signed_in["success"], true);
    EXPECT_EQ(signed_in["next_step"], "ready");
    EXPECT_EQ(mcp.before, (std::vector<std::string>{kListChanged}));  // the notice came before the result
    // Sign-in must persist the token, which stored_access_token reads back.
    EXPECT_EQ(mcp.stored_access_token(), "opaque-token");

    status = mcp.document("vantrel_status");
    EXPECT_EQ(status["next_step"], "ready");
    // The workspace marked is_active in the list is the one resolved, and its tier comes from the
    // ws-2 detail route.
    EXPECT_EQ(status["active_workspace"], (json{{"id", "ws-2"}, {"name", "Globex"}, {"subscription_tier", "team"}}));
    // Once signed in with an active workspace, the listing must hold the base and workspace tools
    // together.
    EXPECT_EQ(mcp.listed_tools(), listed_names_of({build_base_tool_router(), build_workspace_tool_router()}));

    // Logout is the other change of live tools, so the notice must precede its result as well.
    EXPECT_EQ(mcp.document("vantrel_logout")["success"], true);
    EXPECT_EQ(mcp.before, (std::vector<std::string>{kListChanged}));
    // After logout only the base tools remain, the stored token is gone, and status points back to
    // login.
    EXPECT_EQ(mcp.listed_tools(), listed_names_of({build_base_tool_router()}));
    EXPECT_EQ(mcp.stored_access_token(), std::nullopt);
    EXPECT_EQ(mcp.document("vantrel_status")["next_step"], "login");
}

// Password sign-in that lands on no active workspace, followed by an explicit switch that
// activates one.
TEST(SignInOverStdio, PasswordSignInThenSwitchingWorkspaceBringsBackAllTools) {
    testing::FakeBackend backend;
    StdioSession mcp(backend.base_url());
    backend.on("POST", "/auth/login", FakeReply::json(R"({"access_token":"tok","refresh_token":"r"})"));
    serve_workspaces(backend, R"([{"id":"ws-1","name":"Acme"},{"id":"ws-2","name":"Globex"}])");
    backend.on("POST", "/api/workspaces/ws-2/switch",
               FakeReply::json(R"({"id":"ws-2","name":"Globex","subscription_tier":"team"})"));

    json answer = mcp.document("vantrel_login", {{"username", "ada"}, {"password", "pw"}});
    // No workspace in this list is active, so login stops at select_workspace; the live tools do
    // not change, so no notice is sent.
    EXPECT_EQ(answer["next_step"], "select_workspace");
    EXPECT_TRUE(mcp.before.empty());
    EXPECT_EQ(mcp.document("vantrel_logout")["success"], true);
    const auto base = listed_names_of({build_base_tool_router()});
    EXPECT_EQ(mcp.listed_tools(), base);

    // Signed in again without an active workspace: no activation, so still the base tools.
    EXPECT_EQ(mcp.document("vantrel_login", {{"username", "ada"}, {"password", "pw"}})["next_step"],
              "select_workspace");
    // A second sign-in without an active workspace still lists only the base tools.
    EXPECT_EQ(mcp.listed_tools(), base);
    json status = mcp.document("vantrel_status");
    EXPECT_EQ(status["next_step"], "select_workspace");
    // Status lists the available workspaces exactly as the backend sent them, so the agent can
    // pick one.
    EXPECT_EQ(status["available_workspaces"],
              json::parse(R"([{"id":"ws-1","name":"Acme"},{"id":"ws-2","name":"Globex"}])"));

    // Switching activates ws-2. The answer reports a cleared context and a null error, the notice
    // comes first, and the workspace tools return.
    json switched = mcp.document("switch_workspace", {{"workspace_id", "ws-2"}});
    EXPECT_EQ(switched, (json{{"workspace_name", "Globex"},
                              {"subscription_tier", "team"},
                              {"context_cleared", true},
                              {"error", nullptr}}));
    EXPECT_EQ(mcp.before, (std::vector<std::string>{kListChanged}));
    EXPECT_EQ(mcp.listed_tools(), listed_names_of({build_base_tool_router(), build_workspace_tool_router()}));
}

TEST(SignInOverStdio, WrongArgumentsAreProtocolErrorsAndABackendThatIsDownIsEachToolsOwnForm) {
    // Points the session at an address where every backend call is expected to fail as a network
    // error, as the checks below require.
    StdioSession mcp("http://127.0.0.1:1");

    // Each entry has a wrong type or a missing required member, which must fail as JSON-RPC
    // invalid params (-32602) before the tool runs.
    const std::pair<const char*, json> wrong[] = {
        {"vantrel_login", {{"use_device_flow", "yes"}}},
        {"vantrel_login", {{"username", 5}, {"password", "pw"}}},
        {"switch_workspace", {{"workspace_id", 5}}},
        {"switch_workspace", json::object()},
    };
    for (const auto& [tool, arguments] : wrong) {
        // call returns the whole response, so the protocol-level error member is visible here;
        // document, used below, gives the tool's own answer.
        json answer = mcp.call(tool, arguments);
        ASSERT_TRUE(answer.contains("error")) << tool << " " << arguments.dump();
        EXPECT_EQ(answer["error"]["code"], -32602);
        EXPECT_EQ(answer["error"]["message"].get<std::string>().rfind("failed to deserialize parameters: ", 0), 0u);
    }
    // The missing-field message names the member in backquotes.
    EXPECT_EQ(mcp.call("switch_workspace", json::object())["error"]["message"],
              "failed to deserialize parameters: missing field `workspace_id`");

    // With the backend unreachable, each tool still answers in its own shape: login as success
    // false with a Network error prefix, the device flow with its own prefix in front of that, and
    // status as unreachable with login next.
    json login = mcp.document("vantrel_login", {{"username", "ada"}, {"password", "pw"}});
    EXPECT_EQ(login["success"], false);
    EXPECT_EQ(login["error"].get<std::string>().rfind("Network error: ", 0), 0u);
    json device = mcp.document("vantrel_login", {{"use_device_flow", true}});
    EXPECT_EQ(device["error"].get<std::string>().rfind("device authorization failed: Network error: ", 0), 0u);
    json status = mcp.document("vantrel_status");
    EXPECT_EQ(status["api_reachable"], false);
    EXPECT_EQ(status["next_step"], "login");
    // switch_workspace refuses on the missing token instead of reporting a network error.
    EXPECT_EQ(mcp.document("switch_workspace", {{"workspace_id", "ws-1"}})["error"],
              "Not authenticated — run vantrel_login first");
    EXPECT_EQ(mcp.document("vantrel_complete_onboarding")["success"], false);
    // Logout succeeds even when the backend is down and leaves no stored token.
    EXPECT_EQ(mcp.document("vantrel_logout")["success"], true);
    EXPECT_EQ(mcp.stored_access_token(), std::nullopt);
}

}  // namespace
}  // namespace vantrel::tools
