// The agent-session channel against a real Socket.IO server, read back through
// poll_session_events: its authentication, every event buffered in order, the buffer's bound,
// paging by sequence, the session's status, the explanation of hand-offs, and the token a
// reconnection presents.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <thread>

#include "platform/runtime.hpp"
#include "realtime/agent_session_channel.hpp"
#include "scene.hpp"
#include "state/local_sessions.hpp"
#include "state/tool_table.hpp"
#include "support/log_capture.hpp"
#include "support/node_peer.hpp"
#include "support/path_scripts.hpp"
#include "tools/routers.hpp"
#include "tools/signin/checkpoint_cli.hpp"

namespace vantrel::tools {

using state::ToolTable;

namespace {

using nlohmann::json;
using testing::NodePeer;
using namespace std::chrono_literals;

// Each test starts a NodePeer server and points the API client at its URL. It then signs in to
// workspace "ws-1" and stores a registration tying the local session id to cloud session
// "cloud-1", which is the id the socket later authenticates with.
class AgentChannel : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        // The test is skipped, not failed, when NodePeer cannot run; `why` carries the reason into
        // the test output.
        if (!NodePeer::available(why)) GTEST_SKIP() << why;
        peer = std::make_unique<NodePeer>();
        scene.state->api_client = api::new_api_client(peer->url(), 30, "");
        scene.state->runtime = &runtime;
        scene.sign_in("ws-1");
        state::store_registration(*scene.state, own(), testing::registered_as("cloud-1"));
    }
    void TearDown() override {
        // take_local_session removes the session record from state, and its socket, if one was
        // attached, is disconnected before the fixture's members are destroyed.
        if (auto taken = state::take_local_session(*scene.state, own()); taken && taken->socket) taken->socket->disconnect();
    }
    std::string own() const { return scene.server.session_id; }

    void open() {
        // The socket is attached to the local session record, and open() then blocks until the
        // peer reports a connection, so commands sent afterwards reach a connected client.
        auto socket = realtime::connect_agent_session_socket(scene.state, own(), "cloud-1", "tok-1", "ws-1");
        state::attach_session_socket(*scene.state, own(), std::move(socket));
        peer->wait_for(NodePeer::event("connection"));
    }
    // The local session id is always written into the arguments, overwriting any given one, and
    // the tool's text result is parsed as JSON.
    json poll(json arguments = json::object()) {
        arguments["session_id"] = own();
        return json::parse(scene.call(table, "poll_session_events", arguments));
    }
    // Polls until the session's buffer has reached `count` events in total.
    json poll_until(std::uint64_t count) {
        // Up to 750 checks 20 ms apart (about 15 s) of sequence_counter, read under the sessions
        // lock. Afterwards it polls anyway, so a timeout shows up as failed expectations rather
        // than a hang.
        for (int i = 0; i < 750; ++i) {
            auto counter = scene.state->sessions.lock([&](state::SessionRegistry& r) { return r.at(own()).sequence_counter; });
            if (counter >= count) break;
            std::this_thread::sleep_for(20ms);
        }
        return poll({{"max_events", 200}});
    }

    testing::AgentScene scene;
    platform::Runtime runtime;
    std::unique_ptr<NodePeer> peer;
    ToolTable table = build_workspace_tool_router();
};

// The `entire` script answers `--version` with success and prints "  why <id> " for `explain`.
// Clearing the cached installed answer before and after the test makes this script decide here and
// keeps it from leaking into later tests.
TEST_F(AgentChannel, AuthenticatesWithTheBareTokenAndBuffersEveryEventInOrder) {
    testing::PathScripts path;
    path.add("entire", "#!/bin/sh\n[ \"$1\" = --version ] && exit 0\n[ \"$1\" = explain ] && echo \"  why $3 \"\n");
    forget_entire_installed_answer();
    open();
    auto connection = peer->wait_for(NodePeer::event("connection"));
    EXPECT_EQ(connection["auth"], json({{"session_id", "cloud-1"}, {"token", "tok-1"}, {"workspace_id", "ws-1"}}));
    auto packet = peer->wait_for([](const json& r) {
        // This matches the raw Socket.IO CONNECT packet (type 0), whose JSON body carries the auth
        // object.
        return r.value("event", "") == "packet" && r["data"].is_string() && r["data"].get<std::string>().rfind("0", 0) == 0;
    });
    EXPECT_EQ(packet["data"], R"(0{"session_id":"cloud-1","token":"tok-1","workspace_id":"ws-1"})");

    // With two arguments only the first becomes the payload. No arguments give a null payload, and
    // a bare string is kept as is. The event with a binary attachment is buffered with a null
    // payload. Only the context.received row gets a summary, trimmed to "why cp-1". Sequences run
    // 0 to 3, so next_sequence is 4.
    peer->command({{"cmd", "emit"}, {"name", "context.received"}, {"args", {{{"entire_checkpoint_id", "cp-1"}}, "second"}}});
    peer->command({{"cmd", "emit"}, {"name", "session:waiting_for_prompt"}, {"args", json::array()}});
    peer->command({{"cmd", "emit"}, {"name", "message"}, {"args", {"plain"}}});
    peer->command({{"cmd", "emit"}, {"name", "stage.unblocked"}, {"args", {{{"$binary", "AAEC"}}}}});
    json got = poll_until(4);
    EXPECT_EQ(got["session_status"], "active");
    EXPECT_EQ(got["next_sequence"], 4);
    json expected = json::array({
        {{"sequence", 0}, {"event_type", "context.received"}, {"payload", {{"entire_checkpoint_id", "cp-1"}}},
         {"prior_reasoning_summary", "why cp-1"}},
        {{"sequence", 1}, {"event_type", "session:waiting_for_prompt"}, {"payload", nullptr}, {"prior_reasoning_summary", nullptr}},
        {{"sequence", 2}, {"event_type", "message"}, {"payload", "plain"}, {"prior_reasoning_summary", nullptr}},
        {{"sequence", 3}, {"event_type", "stage.unblocked"}, {"payload", nullptr}, {"prior_reasoning_summary", nullptr}},
    });
    EXPECT_EQ(got["events"], expected);
    forget_entire_installed_answer();
}

TEST_F(AgentChannel, KeepsTheNewestThousandAndPagesWithoutGapsOrRepeats) {
    open();
    // 1100 events exceed the buffer's 1000, so sequences 0 to 99 are dropped. The first poll
    // without since_sequence starts at 100, and the payload of this peer's sequence equals its
    // number. 200 rows give 100 to 299 and next_sequence 300.
    peer->command({{"cmd", "emit_sequence"}, {"name", "tick"}, {"count", 1100}});
    json first = poll_until(1100);
    ASSERT_EQ(first["events"].size(), 200u);
    EXPECT_EQ(first["events"][0]["sequence"], 100);
    EXPECT_EQ(first["events"][0]["payload"], 100);
    EXPECT_EQ(first["next_sequence"], 300);

    // Paging from 0, older than anything kept, starts at 100 and follows next_sequence until an
    // empty page. That yields exactly 100 through 1099, contiguous, and leaves next at 1100.
    std::uint64_t next = 0;
    std::vector<std::uint64_t> seen;
    for (;;) {
        json page = poll({{"since_sequence", next}, {"max_events", 200}});
        for (const auto& e : page["events"]) seen.push_back(e["sequence"].get<std::uint64_t>());
        if (page["events"].empty()) break;
        next = page["next_sequence"].get<std::uint64_t>();
    }
    ASSERT_EQ(seen.size(), 1000u);
    for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], 100 + i);
    EXPECT_EQ(next, 1100u);
}

// After a server-side disconnect the status reads "disconnected" while the one buffered event
// remains readable.
TEST_F(AgentChannel, AServerDisconnectShowsAsDisconnectedWithTheEventsKept) {
    testing::LogCapture logs("warn");
    open();
    peer->command({{"cmd", "emit"}, {"name", "integrity_gate.ready"}, {"args", {{{"gate", 1}}}}});
    poll_until(1);
    peer->command({{"cmd", "disconnect"}});
    // The record is marked before the warning is written: wait for both.
    for (int i = 0; i < 750 && (state::session_connected(*scene.state, own()) != false ||
                                !logs.contains("agent session socket closed or errored"));
         ++i)
        std::this_thread::sleep_for(20ms);
    json got = poll();
    EXPECT_EQ(got["session_status"], "disconnected");
    EXPECT_EQ(got["events"].size(), 1u);
    EXPECT_TRUE(logs.contains("agent session socket closed or errored"));
}

TEST_F(AgentChannel, AReconnectionPresentsTheTokenAsItIsThenAndCountsAsConnected) {
    testing::LogCapture logs("warn");
    open();
    // Tokens are renewed in state after open(). The reconnection after `drop` must present
    // "tok-2", read at reconnection time, not the "tok-1" given when opening.
    db::StoredAuthTokens renewed{"tok-2", "refresh-2", 4'000'000'000, "ada@example.com", "user-1"};
    scene.state->auth_tokens.set(renewed);
    peer->command({{"cmd", "drop"}});
    auto connections = peer->wait_for_count(NodePeer::event("connection"), 2);
    EXPECT_EQ(connections[1]["auth"], json({{"session_id", "cloud-1"}, {"token", "tok-2"}, {"workspace_id", "ws-1"}}));
    // Connected again after the loss was noted.
    for (int i = 0; i < 750 && !logs.contains("agent session socket closed or errored"); ++i) std::this_thread::sleep_for(20ms);
    // The warning wait comes first, so the true state seen here follows the reconnection rather
    // than preceding the loss.
    for (int i = 0; i < 750 && state::session_connected(*scene.state, own()) != true; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(poll()["session_status"], "active");
}

}  // namespace
}  // namespace vantrel::tools
