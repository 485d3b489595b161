// The working-context tools through MCP: the built program against the fake backend, over
// standard input and output (where the tool-list notice comes before the answer) and over HTTP
// (where each session has a context of its own).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>

#include "db/auth_store.hpp"
#include "db/schema.hpp"
#include "support/fake_backend.hpp"
#include "support/http_mcp_server.hpp"
#include "support/mcp_driver.hpp"
#include "support/temp_dir.hpp"
#include "unit/tools/sessions/scene.hpp"

namespace vantrel::tools {
namespace {

using nlohmann::json;
using testing::FakeReply;

// Runs the built tool program as an MCP server against a fake backend and drives the
// working-context tools through it. Over standard input and output, each case starts from a
// temporary folder with a stored sign-in or none. It calls the tools in order and checks each
// reply together with the notifications that arrived before it. Over HTTP, two sessions on one
// server are shown to keep separate contexts. Tool replies are JSON text in the first content item
// of the result, so both drivers parse that text.
const char* kListChanged = "notifications/tools/list_changed";

// A backend with effort e1, its active stage s1 "Build", and sessions that register.
void serve_effort(testing::FakeBackend& backend) {
    // Only the paths registered here answer. The session-registration reply names cloud-1, which
    // is the id the delete route expects.
    backend.on("GET", "/api/efforts/e1", FakeReply::json(R"({"id":"e1","name":"Login fix"})"));
    backend.on("GET", "/api/efforts/e1/stages", FakeReply::json(R"([{"id":"s1","stage_name":"Build","status":"active"}])"));
    backend.on("POST", "/api/efforts/e1/stages/s1/agent-sessions",
               FakeReply::json(testing::agent_session_reply("cloud-1", "s1").dump()));
    backend.on("DELETE", "/api/efforts/agent-sessions/cloud-1", FakeReply::json("{}"));
    backend.on("GET", "/api/stages/s1/tasks", FakeReply::json("[]"));
    backend.on("GET", "/api/efforts/e1/stages/s1/inputs", FakeReply::json(R"({"stage_id":"s1","inputs":[]})"));
}

// The program's folder with a stored sign-in (and active workspace, when given).
std::map<std::string, std::string> environment(const testing::TempDir& dir, const testing::FakeBackend& backend,
                                               std::optional<std::string> signed_in_workspace, bool signed_in) {
    // The sign-in is written to dir/vantrel-tool/state.db, under the same folder passed as
    // APPDATA. When signed_in is false nothing is written and the program starts signed out.
    if (signed_in) {
        auto connection = db::open_database(dir.str() + "/vantrel-tool/state.db");
        db::save_auth_tokens(connection, db::StoredAuthTokens{"tok", "refresh", 4'000'000'000, "ada@example.com", "u1"},
                             signed_in_workspace);
    }
    // The analytics key is set empty and the API base URL points at the fake backend, so the
    // program's requests land there. PATH is passed through from the test's own environment.
    return {{"APPDATA", dir.str()},
            {"NO_COLOR", "1"},
            {"VANTREL_POSTHOG_API_KEY", ""},
            {"VANTREL_API_BASE_URL", backend.base_url()},
            {"PATH", std::getenv("PATH")}};
}

struct Stdio {
    testing::McpStdioDriver driver;
    std::vector<std::string> before;  // the notifications that came before the last answer

    // Starts the program over stdio and performs the MCP initialize handshake before any tool
    // call.
    explicit Stdio(const std::map<std::string, std::string>& env) : driver(env, VANTREL_TOOL_BINARY) { driver.initialize(); }

    // Clears the driver's record of other messages first, so before holds only the method names of
    // notifications received during this one call, in arrival order.
    json call(const std::string& tool, const json& arguments = json::object()) {
        driver.others().clear();
        json answer = driver.request("tools/call", {{"name", tool}, {"arguments", arguments}});
        before.clear();
        for (const auto& m : driver.others())
            if (m.contains("method")) before.push_back(m["method"].get<std::string>());
        return json::parse(answer["result"]["content"][0]["text"].get<std::string>());
    }
};

TEST(ContextOverStdio, EachSignInStateAndTheNoticeWhereTheToolsSendIt) {
    // Three starting states: no stored sign-in, a sign-in with no active workspace, and a sign-in
    // with workspace ws-1.
    const struct {
        const char* what;
        bool signed_in;
        std::optional<std::string> workspace;
    } states[] = {{"signed out", false, std::nullopt},
                  {"signed in without a workspace", true, std::nullopt},
                  {"ready", true, "ws-1"}};
    for (const auto& s : states) {
        SCOPED_TRACE(s.what);
        testing::TempDir dir;
        testing::FakeBackend backend;
        serve_effort(backend);
        Stdio mcp(environment(dir, backend, s.workspace, s.signed_in));

        json effort = mcp.call("set_active_effort", {{"effort_id", "e1"}});
        // set_active_effort sends the tool-list notice before its answer in every state, while
        // get_context sends none.
        EXPECT_EQ(mcp.before, (std::vector<std::string>{kListChanged}));
        json context = mcp.call("get_context");
        EXPECT_TRUE(mcp.before.empty());
        EXPECT_EQ(context["active_effort_id"], "e1");
        if (s.signed_in) {
            EXPECT_EQ(effort["effort_name"], "Login fix");
            EXPECT_EQ(effort["stage_name"], "Build");
            EXPECT_TRUE(effort["session_id"].is_string());
            EXPECT_EQ(effort["error"], nullptr);
            EXPECT_EQ(context["active_stage_name"], "Build");
            // Every API request must carry x-workspace-id equal to the stored workspace; in the
            // row without a workspace that expected value is empty.
            for (const auto& r : backend.requests())
                if (r.path.rfind("/api/", 0) == 0) EXPECT_EQ(r.header("x-workspace-id"), s.workspace) << r.target;
        } else {
            // When signed out, the effort is still set in the context, but no stage or session is
            // found and no request reaches the backend.
            EXPECT_EQ(effort["session_id"], nullptr);
            EXPECT_EQ(context["active_stage_id"], nullptr);
            EXPECT_EQ(backend.request_count(), 0u);
        }

        json stage = mcp.call("set_active_stage", {{"stage_id", "s1"}});
        // set_active_stage also sends the notice even when signed out. There, session registration
        // fails and the failure comes back in the error field rather than as a failed call.
        EXPECT_EQ(mcp.before, (std::vector<std::string>{kListChanged}));
        if (!s.signed_in) {
            EXPECT_EQ(stage["error"],
                      "Session registration failed for an unrecognised reason: Not authenticated — run vantrel_login "
                      "first. Class-routed tasks (waiting_for_agent) will not appear until a session is active. "
                      "Retrying set_active_stage once is safe; if it persists, pick a different active stage "
                      "(list_effort_stages) rather than retrying the same one.");
        }
        EXPECT_EQ(mcp.call("set_active_artifact", {{"artifact_id", "a1"}})["active_artifact_id"], "a1");
        // Setting the artifact sends no notice.
        EXPECT_TRUE(mcp.before.empty());
        EXPECT_EQ(mcp.call("get_context")["active_artifact_id"], "a1");

        json activated = mcp.call("activate_effort", {{"effort_id", "e1"}});
        // activate_effort needs no confirmation here and sends no notice. It leaves one selection
        // candidate in the context.
        EXPECT_TRUE(mcp.before.empty());
        EXPECT_EQ(activated["requires_confirmation"], false);
        EXPECT_EQ(mcp.call("get_context")["selection_candidates"].size(), 1u);

        json found = mcp.call("find_or_create_effort", {{"query", "login"}});
        json bootstrap = mcp.call("bootstrap_stage");
        // When signed out, find_or_create_effort answers with only an error object and
        // bootstrap_stage with an error field. When signed in, bootstrap_stage returns the active
        // stage s1.
        if (!s.signed_in) {
            EXPECT_EQ(found, (json{{"error", "Not authenticated — run vantrel_login first"}}));
            EXPECT_EQ(bootstrap["error"], "Not authenticated — run vantrel_login first");
        } else {
            EXPECT_EQ(bootstrap["stage_id"], "s1");
        }

        EXPECT_EQ(mcp.call("clear_context"), (json{{"cleared", true}}));
        // clear_context sends the notice and removes the active effort.
        EXPECT_EQ(mcp.before, (std::vector<std::string>{kListChanged}));
        EXPECT_EQ(mcp.call("get_context")["active_effort_id"], nullptr);
    }
}

TEST(ContextOverHttp, EachSessionHasAContextOfItsOwn) {
    testing::TempDir dir;
    testing::FakeBackend backend;
    serve_effort(backend);
    testing::HttpMcpServer server(environment(dir, backend, "ws-1", true), VANTREL_TOOL_BINARY);
    const std::string first = server.open_session();
    const std::string second = server.open_session();
    // Two sessions opened on one server must get distinct ids.
    ASSERT_NE(first, second);

    auto text = [&](const std::string& session, const std::string& tool, const json& arguments = json::object()) {
        json answer = server.call_tool(session, tool, arguments);
        return json::parse(answer["result"]["content"][0]["text"].get<std::string>());
    };
    // Setting the effort in the first session fills that session's stage. The second session still
    // has no effort, and an artifact set there stays out of the first session's context.
    json effort = text(first, "set_active_effort", {{"effort_id", "e1"}});
    EXPECT_EQ(effort["stage_name"], "Build");
    EXPECT_EQ(text(first, "get_context")["active_stage_id"], "s1");
    EXPECT_EQ(text(second, "get_context")["active_effort_id"], nullptr);
    text(second, "set_active_artifact", {{"artifact_id", "a2"}});
    EXPECT_EQ(text(first, "get_context")["active_artifact_id"], nullptr);
    EXPECT_EQ(text(second, "get_context")["active_artifact_id"], "a2");
}

}  // namespace
}  // namespace vantrel::tools
