// The workspace channel of the built program in the HTTP mode, where every MCP session has a
// working context of its own, against a real Socket.IO server that passes the program's REST
// calls on to the fake backend: what a broadcast and a stage-input notice do to the sessions.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <regex>

#include "db/auth_store.hpp"
#include "db/schema.hpp"
#include "support/fake_backend.hpp"
#include "support/http_client.hpp"
#include "support/http_mcp_server.hpp"
#include "support/node_peer.hpp"
#include "support/temp_dir.hpp"
#include "unit/tools/sessions/scene.hpp"

namespace vantrel::realtime {
namespace {

using nlohmann::json;
using testing::FakeReply;
using testing::NodePeer;
using testing::RecordedRequest;

// Effort e1 is on stage s1 "Design" until the backend moves it to s2 "Build"; effort e2 is on t1
// "Review". Sessions register on either, with no tasks and no inputs.
struct Backend {
    testing::FakeBackend fake;
    std::atomic<bool> moved{false};
    std::atomic<int> registered{0};

    Backend() {
        fake.on("GET", "/api/efforts/e1", FakeReply::json(R"({"id":"e1","name":"Login fix"})"));
        fake.on("GET", "/api/efforts/e2", FakeReply::json(R"({"id":"e2","name":"Billing"})"));
        fake.on("GET", "/api/efforts/e1/stages", [this](const RecordedRequest&) {
            return FakeReply::json(moved ? R"([{"id":"s1","stage_name":"Design","status":"done"},
                                               {"id":"s2","stage_name":"Build","status":"active"}])"
                                         : R"([{"id":"s1","stage_name":"Design","status":"active"},
                                               {"id":"s2","stage_name":"Build","status":"pending"}])");
        });
        fake.on("GET", "/api/efforts/e2/stages", FakeReply::json(R"([{"id":"t1","stage_name":"Review","status":"active"}])"));
        fake.on("POST", "/api/efforts/e[12]/stages/[st]1/agent-sessions", [this](const RecordedRequest& r) {
            std::smatch m;
            std::regex_search(r.path, m, std::regex("/stages/([st]1)/"));
            return FakeReply::json(testing::agent_session_reply("cloud-" + std::to_string(++registered), m[1].str()).dump(), 201);
        });
        fake.on("GET", "/api/stages/[st]1/tasks", FakeReply::json("[]"));
        fake.on("GET", "/api/efforts/e[12]/stages/[st]1/inputs", FakeReply::json(R"({"stage_id":"s1","inputs":[]})"));
    }
    std::size_t requests_to(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& r : fake.requests())
            if (r.method == "GET" && r.path == path) ++n;
        return n;
    }
};

json text_of(const json& answer) { return json::parse(answer["result"]["content"][0]["text"].get<std::string>()); }

TEST(WorkspaceChannelOverHttp, ABroadcastMovesEverySessionOnTheEffortOnce) {
    std::string why;
    if (!NodePeer::available(why)) GTEST_SKIP() << why;
    Backend backend;
    NodePeer peer(json{{"backend", backend.fake.base_url()}});
    testing::TempDir dir;
    {
        auto connection = db::open_database(dir.str() + "/vantrel-tool/state.db");
        db::save_auth_tokens(connection, db::StoredAuthTokens{"tok", "refresh", 4'000'000'000, "ada@example.com", "u1"},
                             std::string("ws-1"));
    }
    testing::HttpMcpServer server(
        {{"APPDATA", dir.str()}, {"NO_COLOR", "1"}, {"VANTREL_POSTHOG_API_KEY", ""}, {"VANTREL_API_BASE_URL", peer.url()}});
    // The workspace channel (its payload is the workspace id alone) has reached the server.
    peer.wait_for([](const json& r) {
        return r.value("event", "") == "connection" && r["auth"] == json{{"workspace_id", "ws-1"}};
    });
    testing::HttpStream artifacts(server.port,
                                  testing::HttpCall{"GET", "/artifacts/events", {{"x-vantrel-local-secret", server.secret()}}});
    ASSERT_EQ(artifacts.status(), 200u);

    // Two sessions on e1 (one with an artifact pinned), one on e2 with an artifact pinned.
    const std::string first = server.open_session(), second = server.open_session(), third = server.open_session();
    std::map<std::string, std::string> local_ids;  // MCP session -> the id of its agent-session buffer
    for (const auto& [session, effort] : {std::pair{first, "e1"}, std::pair{second, "e1"}, std::pair{third, "e2"}}) {
        json entered = text_of(server.call_tool(session, "set_active_effort", {{"effort_id", effort}}));
        ASSERT_TRUE(entered["session_id"].is_string()) << entered.dump();
        local_ids[session] = entered["session_id"];
    }
    server.call_tool(first, "set_active_artifact", {{"artifact_id", "a-1"}});
    server.call_tool(third, "set_active_artifact", {{"artifact_id", "a-3"}});
    const json third_before = text_of(server.call_tool(third, "get_context"));
    EXPECT_EQ(third_before["active_stage_id"], "t1");
    const std::size_t e1_lists = backend.requests_to("/api/efforts/e1/stages");
    const std::size_t e2_lists = backend.requests_to("/api/efforts/e2/stages");

    backend.moved = true;
    peer.command({{"cmd", "emit"}, {"name", "artifact:broadcasted"}, {"args", {{{"effort_id", "e1"}, {"artifact_id", "a-9"}}}}});
    peer.command({{"cmd", "emit"}, {"name", "stage:input:seeded"}, {"args", {{{"stage_id", "s2"}}}}});
    peer.command({{"cmd", "emit"}, {"name", "stage:input:updated"}, {"args", {{{"stage_id", "s2"}}}}});
    // The channel hands its events over one at a time: once this one is out, the others are done.
    peer.command({{"cmd", "emit"}, {"name", "artifact:created"}, {"args", {{{"artifact_id", "last"}}}}});
    ASSERT_TRUE(artifacts.read_until("\"artifact_id\":\"last\"")) << artifacts.body();

    const std::string broadcasted =
        "event: artifact_broadcasted\ndata: {\"event_type\":\"artifact_broadcasted\",\"artifact_id\":\"a-9\","
        "\"effort_id\":\"e1\",\"stage_id\":\"s2\",\"name\":null,\"artifact_kind\":null,\"updated_at\":null}\n\n";
    EXPECT_EQ(artifacts.body().find(broadcasted), artifacts.body().rfind(broadcasted)) << artifacts.body();
    EXPECT_NE(artifacts.body().find(broadcasted), std::string::npos) << artifacts.body();
    EXPECT_EQ(backend.requests_to("/api/efforts/e1/stages"), e1_lists + 1);
    EXPECT_EQ(backend.requests_to("/api/efforts/e2/stages"), e2_lists);

    for (const std::string& session : {first, second}) {
        json context = text_of(server.call_tool(session, "get_context"));
        EXPECT_EQ(context["active_effort_id"], "e1");
        EXPECT_EQ(context["active_stage_id"], "s2");
        EXPECT_EQ(context["active_stage_name"], "Build");
        EXPECT_EQ(context["active_artifact_id"], nullptr);
    }
    EXPECT_EQ(text_of(server.call_tool(third, "get_context")), third_before);

    // Every agent-session buffer, whatever its effort, holds the one notice.
    for (const auto& [session, local_id] : local_ids) {
        json polled = text_of(server.call_tool(session, "poll_session_events", {{"session_id", local_id}, {"max_events", 200}}));
        std::vector<json> notices;
        for (const auto& e : polled["events"])
            if (e["event_type"] == "stage:advanced") notices.push_back(e["payload"]);
        EXPECT_EQ(notices, std::vector<json>{json({{"effort_id", "e1"}, {"stage_id", "s2"}, {"stage_name", "Build"}})})
            << polled.dump();
    }

    // Two sessions on stage s2, one line per notice. The updated line is written after the seeded
    // one, so once it has been read every seeded line is in.
    ASSERT_TRUE(server.child.wait_for_err("socketio: stage input updated")) << server.child.err();
    const std::string err = server.child.err();
    std::size_t seeded = 0;
    for (auto at = err.find("socketio: stage input seeded"); at != std::string::npos;
         at = err.find("socketio: stage input seeded", at + 1))
        ++seeded;
    EXPECT_EQ(seeded, 1u) << err;
}

}  // namespace
}  // namespace vantrel::realtime
