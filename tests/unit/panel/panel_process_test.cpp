// The panel of the built program in the HTTP mode: event streams read by a real client while MCP
// sessions come and go, the keep-alive, the end of the streams on Ctrl-C, many open streams
// beside tool calls over /mcp, and the stop of a route that the backend never answers.

#include <gtest/gtest.h>

#include <signal.h>

#include <nlohmann/json.hpp>

#include <future>
#include <thread>

#include "db/auth_store.hpp"
#include "db/schema.hpp"
#include "support/fake_backend.hpp"
#include "support/http_mcp_server.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::panel_test {
namespace {

using nlohmann::json;
using testing::FakeReply;
using testing::HttpCall;

struct SignedIn {
    testing::TempDir dir;
    testing::FakeBackend backend;
    SignedIn() {
        auto connection = db::open_database(dir.str() + "/vantrel-tool/state.db");
        db::save_auth_tokens(connection, db::StoredAuthTokens{"tok-1", "refresh-1", 4'000'000'000, "ada@example.com", "u-1"},
                             std::nullopt);
    }
    std::map<std::string, std::string> env() const {
        return {{"APPDATA", dir.str()},
                {"NO_COLOR", "1"},
                {"VANTREL_POSTHOG_API_KEY", ""},
                {"VANTREL_API_BASE_URL", backend.base_url()},
                {"PATH", "/usr/bin:/bin"}};
    }
};

HttpCall panel_call(const testing::HttpMcpServer& server, std::string method, std::string target, std::string body = {}) {
    HttpCall call{std::move(method), std::move(target), {{"x-vantrel-local-secret", server.secret()}}, std::move(body)};
    if (!call.body.empty()) call.headers.emplace_back("Content-Type", "application/json");
    return call;
}

TEST(PanelProcess, StreamsFollowAnMcpSessionUntilCtrlC) {
    SignedIn home;
    home.backend.on("GET", "/api/efforts/e1", FakeReply::json(R"({"id":"e1","name":"Parser"})"));
    testing::HttpMcpServer server(home.env());
    testing::HttpStream sessions(server.port, panel_call(server, "GET", "/sessions/events"));
    testing::HttpStream artifacts(server.port, panel_call(server, "GET", "/artifacts/events"));
    ASSERT_EQ(sessions.status(), 200u);
    ASSERT_EQ(artifacts.status(), 200u);
    ASSERT_TRUE(sessions.read_until("event: session_snapshot\ndata: []\n\n"));

    ASSERT_FALSE(server.open_session().empty());
    ASSERT_TRUE(sessions.read_until("event: session_registered\ndata: {\"type\":\"session_registered\",\"session_id\":\""))
        << sessions.body();
    ASSERT_TRUE(sessions.read_until("\"waiting_for_prompt\":false}\n\n"));
    // The registry's id of the MCP session, as the panel learns it.
    const std::string marker = "\"session_registered\",\"session_id\":\"";
    const std::string id = sessions.body().substr(sessions.body().find(marker) + marker.size(), 36);
    EXPECT_NE(sessions.body().find("\"session_id\":\"" + id + "\",\"mcp_connected\":true,\"cloud_session_id\":null,"
                                   "\"effort_id\":null"),
              std::string::npos)
        << sessions.body();

    auto linked = testing::http(server.port, panel_call(server, "POST", "/sessions/" + id + "/set-effort", R"({"effort_id":"e1"})"));
    EXPECT_EQ(linked.status, 200u) << linked.body;
    EXPECT_EQ(linked.body, R"({"ok":true})");
    ASSERT_TRUE(sessions.read_until("event: session_updated\ndata: {\"type\":\"session_updated\",\"session_id\":\"" + id +
                                    "\",\"mcp_connected\":true,\"cloud_session_id\":null,\"effort_id\":\"e1\",\"effort_name\":\"Parser\","))
        << sessions.body();

    auto listed = json::parse(testing::http(server.port, panel_call(server, "GET", "/sessions")).body);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], id);
    EXPECT_EQ(listed[0]["effort_id"], "e1");

    // Nothing happens for 15 seconds: both streams get the keep-alive comment.
    ASSERT_TRUE(artifacts.read_until(": ping\n\n", std::chrono::seconds(25))) << artifacts.body();
    EXPECT_EQ(artifacts.body(), ": ping\n\n");
    ASSERT_TRUE(sessions.read_until(": ping\n\n", std::chrono::seconds(25)));

    server.child.signal(SIGINT);
    EXPECT_TRUE(sessions.read_to_end());
    EXPECT_TRUE(artifacts.read_to_end());
    EXPECT_EQ(server.child.wait(), 0) << server.child.err();
}

TEST(PanelProcess, FiftyOpenStreamsHoldNoWorkerOfTheToolCalls) {
    testing::TempDir dir;
    testing::HttpMcpServer server({{"APPDATA", dir.str()}, {"NO_COLOR", "1"}, {"VANTREL_POSTHOG_API_KEY", ""}});
    std::vector<std::unique_ptr<testing::HttpStream>> streams;
    for (int i = 0; i < 50; ++i) {
        const char* target = i % 2 ? "/artifacts/events" : "/sessions/events";
        streams.push_back(std::make_unique<testing::HttpStream>(server.port, panel_call(server, "GET", target)));
        ASSERT_EQ(streams.back()->status(), 200u) << i;
    }
    std::string session = server.open_session();

    // 60 calls that answer only once all 60 run at the same time: with 50 streams open, they meet
    // only if no stream keeps a thread of the tool calls' pool.
    std::vector<std::future<json>> calls;
    for (int i = 0; i < 60; ++i) {
        calls.push_back(std::async(std::launch::async, [&] {
            return server.call_tool(session, "rendezvous", {{"group", "beside-streams"}, {"count", 60}});
        }));
    }
    for (auto& call : calls) EXPECT_EQ(call.get()["result"]["content"][0]["text"], "met");

    // The streams are still there and still follow the registry.
    for (std::size_t i = 0; i < streams.size(); i += 2) EXPECT_TRUE(streams[i]->read_until("event: session_registered")) << i;
    EXPECT_EQ(testing::http(server.port, HttpCall{"DELETE", "/mcp", {{"Mcp-Session-Id", session}}}).status, 200u);
    for (std::size_t i = 0; i < streams.size(); i += 2) EXPECT_TRUE(streams[i]->read_until("event: session_deregistered")) << i;

    server.child.signal(SIGINT);
    for (auto& s : streams) EXPECT_TRUE(s->read_to_end());
    EXPECT_EQ(server.child.wait(), 0);
}

// SIGTERM stops a guarded route's backend read at once: the route answers as it does for any
// request so stopped, and the program ends, while the backend still holds the read unanswered.
TEST(PanelProcess, SigtermEndsARouteWhoseBackendReadHangs) {
    SignedIn home;
    FakeReply hung = FakeReply::json("[]");
    hung.held = true;
    home.backend.on("GET", "/api/efforts", hung);
    auto env = home.env();
    // Only a program that lets the read run its course waits for this time-out.
    env["VANTREL_REQUEST_TIMEOUT_SECONDS"] = "15";
    testing::HttpMcpServer server(env);

    auto read = std::async(std::launch::async, [&] {
        return testing::http(server.port, panel_call(server, "GET", "/efforts"), std::chrono::seconds(60));
    });
    ASSERT_TRUE(home.backend.wait_for_held(1));
    server.child.signal(SIGTERM);
    testing::HttpReply reply = read.get();
    EXPECT_EQ(reply.status, 500u);
    EXPECT_EQ(reply.body, "{\"error\":\"Network error: request stopped for url (" + home.backend.base_url() + "/api/efforts)\"}");
    EXPECT_EQ(server.child.wait(), 0) << server.child.err();
    EXPECT_EQ(home.backend.held_count(), 1u) << "the backend answered the read";
}

}  // namespace
}  // namespace vantrel::panel_test
