// The agent-session tools through the built program, over standard input and output and over
// streamable HTTP, against the fake backend: registration with its retry, its answer and what it
// keeps, and sessions of other connections left alone.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <cstdlib>
#include <regex>

#include "db/agent_activity.hpp"
#include "db/auth_store.hpp"
#include "db/schema.hpp"
#include "support/child.hpp"
#include "support/fake_backend.hpp"
#include "support/http_client.hpp"
#include "support/http_mcp_server.hpp"
#include "support/mcp_driver.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::tools {
namespace {

using nlohmann::json;
using testing::FakeReply;

// The registration route for effort e1 and stage s2, the ids that kRegister names.
const std::string kRegisterPath = "/api/efforts/e1/stages/s2/agent-sessions";

// A signed-in data folder and a backend that refuses the first registration as a transient
// conflict and then accepts it with one pending hand-off.
struct Backstage {
    // The data folder the child gets as APPDATA. Its state.db under vantrel-tool is shared with
    // the test, which reads the activity table from it.
    testing::TempDir dir;
    testing::FakeBackend backend;
    // Counts registration POSTs so the handler can refuse only the first one.
    int registrations = 0;

    Backstage() {
        // Saved before any child starts, so the child runs signed in and its activity row records
        // workspace ws-1.
        auto connection = db::open_database(dir.str() + "/vantrel-tool/state.db");
        db::save_auth_tokens(connection, db::StoredAuthTokens{"tok-1", "refresh-1", 4'000'000'000, "ada@example.com", "u-1"},
                             std::string("ws-1"));
        backend.on("POST", kRegisterPath, [this](const testing::RecordedRequest&) {
            // The first attempt gets a 409 with the session_conflict code, which the tool treats
            // as transient and retries once. expect_registered checks that the two bodies sent are
            // identical.
            if (++registrations == 1) {
                FakeReply conflict = FakeReply::text("busy", 409);
                conflict.headers.emplace_back("x-vantrel-error-code", "session_conflict");
                return conflict;
            }
            // The accepted reply carries one pending hand-off whose branch yields the resume
            // command that expect_registered checks.
            json reply = {{"id", "cloud-1"}, {"stage_id", "s2"}, {"status", "active"}, {"client_session_id", "tab-1"},
                          {"expires_at", "2030-01-01T01:00:00Z"}, {"session_label", "builder"},
                          {"pending_context", {{{"id", "h1"}, {"message", "continue the parser"},
                                                {"entire_checkpoint_id", "cp-7"}, {"entire_branch", "feature/parser"},
                                                {"sent_at", "2029-12-31T00:00:00Z"}}}}};
            return FakeReply::json(reply.dump(), 201);
        });
        backend.on("GET", "/api/efforts/e1/stages",
                   FakeReply::json(R"([{"id":"s1","stage_order":1},{"id":"s2","stage_order":2}])"));
        // Its expires_at differs from the registration's, so a heartbeat answer shows it came from
        // this route.
        backend.on("PUT", "/api/efforts/agent-sessions/cloud-1/heartbeat",
                   FakeReply::json(R"({"id":"cloud-1","stage_id":"s2","status":"active","expires_at":"2030-01-01T02:00:00Z"})"));
    }
    // The child's environment: its data folder and API base point at this fixture.
    std::map<std::string, std::string> env() const {
        return {{"APPDATA", dir.str()},
                {"NO_COLOR", "1"},
                {"VANTREL_POSTHOG_API_KEY", ""},
                {"VANTREL_API_BASE_URL", backend.base_url()},
                {"PATH", "/usr/bin:/bin"}};
    }
    std::vector<db::AgentActivityRow> activity() const {
        // Opened read-only, so checking the table does not write to the child's database.
        auto connection = db::Connection::open(dir.str() + "/vantrel-tool/state.db", SQLITE_OPEN_READONLY);
        return db::query_agent_activity(connection);
    }
    // Counts the recorded requests whose path equals path exactly.
    std::size_t requests_to(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& r : backend.requests())
            if (r.path == path) ++n;
        return n;
    }

    // What both transports must show after the registration of `answer` (the tool's text).
    void expect_registered(const std::string& answer) {
        // The local session id is random, so only its shape is checked: a version-4 UUID in
        // lower-case hex. It is then erased so the rest of the answer compares exactly.
        json result = json::parse(answer);
        EXPECT_TRUE(std::regex_match(result["session_id"].get<std::string>(),
                                     std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
        result.erase("session_id");
        // The answer renames the backend's id to cloud_session_id and fills the hand-off's absent
        // from_* and artifact fields with null. It derives resume_command from entire_branch:
        // feature/parser gives entire resume -- feature/parser.
        EXPECT_EQ(result, json::parse(R"({"cloud_session_id":"cloud-1","stage_id":"s2","status":"active",
            "expires_at":"2030-01-01T01:00:00Z","session_label":"builder","pending_context":[{"id":"h1",
            "message":"continue the parser","from_stage_id":null,"from_session_id":null,"from_effort_id":null,
            "artifact_id":null,"entire_checkpoint_id":"cp-7","entire_branch":"feature/parser",
            "sent_at":"2029-12-31T00:00:00Z","resume_command":"entire resume -- feature/parser"}]})"));
        // Both attempts of the retry sent the same body. client_session_id comes from the _meta of
        // kInitialize, and force defaults to false.
        std::vector<std::string> bodies;
        for (const auto& r : backend.requests())
            if (r.path == kRegisterPath) bodies.push_back(r.body);
        ASSERT_EQ(bodies.size(), 2u);
        EXPECT_EQ(bodies[0], R"({"client_session_id":"tab-1","session_label":"builder","ttl_seconds":120,"force":false})");
        EXPECT_EQ(bodies[1], bodies[0]);
        // One activity row although two requests were made: only the accepted attempt is kept.
        auto rows = activity();
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].activity.workspace_id, "ws-1");
        EXPECT_EQ(rows[0].activity.effort_id, "e1");
        EXPECT_EQ(rows[0].activity.stage_id, "s2");
        EXPECT_EQ(rows[0].activity.cloud_session_id, "cloud-1");
    }
};

const json kRegister = {{"effort_id", "e1"}, {"stage_id", "s2"}, {"session_label", "builder"}, {"ttl_seconds", 120}};
// The _meta client_session_id tab-1 is what registration sends as client_session_id.
const json kInitialize = {{"protocolVersion", "2025-06-18"},
                          {"capabilities", json::object()},
                          {"clientInfo", {{"name", "t"}, {"version", "1"}}},
                          {"_meta", {{"client_session_id", "tab-1"}}}};

// Returns the first content text of a tool result. A JSON-RPC error has no result, so the whole
// answer is dumped and a failing comparison shows it.
std::string text_of(const json& answer) {
    if (!answer.contains("result")) return answer.dump();
    return answer["result"]["content"][0]["text"].get<std::string>();
}

TEST(AgentSessionsOverStdio, RegisterKeepsTheSessionForTheSessionTools) {
    Backstage stage;
    testing::McpStdioDriver driver(stage.env(), VANTREL_TOOL_BINARY);
    // The initialize request and then the initialized notification must come before any
    // tools/call.
    driver.request("initialize", kInitialize);
    driver.send_notification("notifications/initialized");
    auto call = [&](const std::string& tool, const json& arguments) {
        return text_of(driver.request("tools/call", {{"name", tool}, {"arguments", arguments}}));
    };

    std::string answer = call("register_agent_session", kRegister);
    stage.expect_registered(answer);
    // The local id that the other session tools take.
    std::string id = json::parse(answer)["session_id"];

    // The stored record: the heartbeat finds the backend's session under the local id.
    EXPECT_EQ(json::parse(call("heartbeat_agent_session", {{"session_id", id}}))["expires_at"], "2030-01-01T02:00:00Z");
    // The heartbeat went to cloud-1's route, so the stored record maps the local id to the
    // backend's session.
    EXPECT_EQ(stage.requests_to("/api/efforts/agent-sessions/cloud-1/heartbeat"), 1u);
    json polled = json::parse(call("poll_session_events", {{"session_id", id}}));
    EXPECT_EQ(polled["session_status"], "disconnected");  // the fake backend speaks no Socket.IO
    // Nothing has been buffered yet, so the sequence is still 0.
    EXPECT_EQ(polled["next_sequence"], 0);

    // A protocol error for a number of the wrong type, a tool text for one out of range.
    json wrong = driver.request("tools/call", {{"name", "heartbeat_agent_session"},
                                               {"arguments", {{"session_id", id}, {"ttl_seconds", "60"}}}});
    // -32602 is JSON-RPC's invalid-params code. A string for ttl_seconds fails before the tool
    // runs, while 0 reaches the tool's range check, which answers with text.
    EXPECT_EQ(wrong["error"]["code"], -32602);
    EXPECT_EQ(call("heartbeat_agent_session", {{"session_id", id}, {"ttl_seconds", 0}}),
              R"({"error": "ttl_seconds must be between 1 and 604800 (7 days), got 0"})");
}

// A streamable-HTTP server of the built program whose sessions initialize with a client
// session id.
class HttpServer {
public:
    explicit HttpServer(const std::map<std::string, std::string>& env) : server_(env, VANTREL_TOOL_BINARY) {}
    // Initializes a connection and returns its mcp-session-id header, or empty when the header is
    // absent. The initialized notification and later calls carry that id.
    std::string open_session() {
        auto reply = server_.post({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", kInitialize}});
        std::string id = reply.header("mcp-session-id").value_or("");
        server_.post({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}, id);
        return id;
    }
    std::string call(const std::string& session, const std::string& tool, const json& arguments) {
        return text_of(server_.call_tool(session, tool, arguments));
    }
    // The panel's session stream, open.
    std::unique_ptr<testing::HttpStream> session_stream() {
        // The session stream is opened with the server's local secret in its header.
        return std::make_unique<testing::HttpStream>(
            server_.port, testing::HttpCall{"GET", "/sessions/events", {{"x-vantrel-local-secret", server_.secret()}}, ""});
    }

private:
    testing::HttpMcpServer server_;
};

TEST(AgentSessionsOverHttp, EachConnectionReachesOnlyItsOwnSession) {
    Backstage stage;
    HttpServer server(stage.env());
    auto panel = server.session_stream();
    // The empty snapshot shows no session existed when the stream opened, so the events read below
    // come from this test's connections.
    ASSERT_TRUE(panel->read_until("event: session_snapshot\ndata: []\n\n")) << panel->body();
    std::string a = server.open_session();
    // Connection a registers, then b tries to reach a's session by its id.
    std::string b = server.open_session();

    std::string answer = server.call(a, "register_agent_session", kRegister);
    stage.expect_registered(answer);
    std::string id = json::parse(answer)["session_id"];
    // The panel saw the connection arrive and then take its backend session.
    ASSERT_TRUE(panel->read_until("event: session_registered\ndata: {\"type\":\"session_registered\",\"session_id\":\"" + id +
                                  "\",\"mcp_connected\":true,\"cloud_session_id\":null,"))
        << panel->body();
    // The update after registration carries cloud-1 and the effort.
    ASSERT_TRUE(panel->read_until("event: session_updated\ndata: {\"type\":\"session_updated\",\"session_id\":\"" + id +
                                  "\",\"mcp_connected\":true,\"cloud_session_id\":\"cloud-1\",\"effort_id\":\"e1\","))
        << panel->body();

    // None of b's calls below may reach the backend.
    std::size_t before = stage.backend.request_count();
    EXPECT_EQ(server.call(b, "heartbeat_agent_session", {{"session_id", id}}),
              R"({"error": "No cloud session found for session_id )" + id + R"(. Call register_agent_session first."})");
    EXPECT_EQ(server.call(b, "poll_session_events", {{"session_id", id}}),
              R"({"error": "No active session found for session_id )" + id + R"(. Call register_agent_session first."})");
    // Deregistering an id this connection does not own still answers with the id, but removes
    // nothing of a's, as the calls on a below show.
    EXPECT_EQ(server.call(b, "deregister_agent_session", {{"session_id", id}}), "{\n  \"session_id\": \"" + id + "\"\n}");
    EXPECT_EQ(stage.backend.request_count(), before);

    // Its own connection still has it.
    EXPECT_EQ(json::parse(server.call(a, "poll_session_events", {{"session_id", id}}))["session_id"], id);
    EXPECT_EQ(json::parse(server.call(a, "heartbeat_agent_session", {{"session_id", id}}))["status"], "active");
}

}  // namespace
}  // namespace vantrel::tools
