// Workspace activation: the stored row, memory, the working context, the live tools, the notice
// to the client and the workspace event channel, in that order; a failed update changes nothing.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "api/http.hpp"
#include "app/transports.hpp"
#include "platform/runtime.hpp"
#include "realtime/workspace_channel.hpp"
#include "signin_fixture.hpp"
#include "socketio_client/socket_client.hpp"
#include "support/log_capture.hpp"
#include "support/node_peer.hpp"
#include "tools/routers.hpp"
#include "tools/signin/activation.hpp"
#include "tools/signin/logout.hpp"

namespace vantrel::tools {

using state::ToolTable;

namespace {

using namespace std::chrono_literals;
using testing::FakeReply;
using testing::RecordedRequest;
using testing::SignInScene;

state::UserContext busy_context() {
    state::UserContext c;
    c.selection_candidates.push_back({"e0", "Old"});
    c.active_effort_id = "e1";
    c.active_effort_name = "Checkout";
    c.active_stage_id = "s1";
    c.active_stage_name = "Design";
    c.active_artifact_id = "a1";
    c.active_artifact_name = "Spec";
    c.active_session_id = "sess-1";
    c.installation_id = "inst-1";
    c.client_session_id = "client-7";
    c.selection_confidence = 0.8f;
    return c;
}

TEST(WorkspaceActivation, StoresTheWorkspaceEmptiesTheContextMergesToolsAndNotifies) {
    testing::LogCapture logs("info");
    SignInScene scene;
    scene.sign_in("tok", "ada@example.com", "ws-old");
    scene.context.set(busy_context());
    // A live route under a workspace tool's name, and one of no router at all: both stay as they are.
    scene.state->tool_router.write([](ToolTable& t) {
        t.add_entry(testing::marker_tool("list_workspaces", "already live"));
        t.add_entry(testing::marker_tool("vantrel_status", "base"));
    });

    activate_workspace(scene.state, scene.context, "ws-new");

    EXPECT_EQ(scene.row()->active_workspace_id, "ws-new");
    EXPECT_EQ(scene.state->active_workspace_id.get(), "ws-new");
    state::UserContext expected_context;
    expected_context.client_session_id = "client-7";  // belongs to the connection
    EXPECT_EQ(scene.context.get(), expected_context);

    std::vector<std::string> expected_tools = testing::names_of(build_workspace_tool_router());
    expected_tools.push_back("list_workspaces");
    expected_tools.push_back("vantrel_status");
    std::sort(expected_tools.begin(), expected_tools.end());
    expected_tools.erase(std::unique(expected_tools.begin(), expected_tools.end()), expected_tools.end());
    EXPECT_EQ(scene.live_tool_names(), expected_tools);
    scene.state->tool_router.read([](const ToolTable& t) {
        EXPECT_EQ(t.get("list_workspaces")->definition().description, "already live");
        EXPECT_EQ(t.get("vantrel_status")->definition().description, "base");
    });

    EXPECT_EQ(scene.peer->methods(), (std::vector<std::string>{"notifications/tools/list_changed"}));
    // No runtime here, so the channel cannot open: a warning, and activation succeeds anyway.
    EXPECT_TRUE(logs.contains(
        "WARN vantrel_tool::tools::onboarding: Socket.IO client failed to connect (non-fatal): no runtime to run the "
        "workspace channel on"));
    EXPECT_EQ(scene.state->socket_client.lock([](auto& slot) { return slot.channel; }), nullptr);
}

TEST(WorkspaceActivation, RepeatsEveryStepForTheActiveWorkspaceAndWithoutARow) {
    SignInScene scene;
    // No stored row: only memory holds the choice.
    scene.context.set(busy_context());
    activate_workspace(scene.state, scene.context, "ws-1");
    EXPECT_FALSE(scene.row().has_value());
    EXPECT_EQ(scene.state->active_workspace_id.get(), "ws-1");

    scene.context.set(busy_context());
    activate_workspace(scene.state, scene.context, "ws-1");
    EXPECT_EQ(scene.context.get().active_effort_id, std::nullopt);
    EXPECT_EQ(scene.peer->methods().size(), 2u);

    // Any text is used as it comes, the empty one too.
    activate_workspace(scene.state, scene.context, "");
    EXPECT_EQ(scene.state->active_workspace_id.get(), "");
}

TEST(WorkspaceActivation, AFailedUpdateChangesNothing) {
    SignInScene scene;
    scene.sign_in("tok", "ada@example.com", "ws-old");
    scene.sql("CREATE TRIGGER refuse BEFORE UPDATE ON auth_tokens BEGIN SELECT RAISE(ABORT, 'read-only'); END;");
    scene.context.set(busy_context());
    scene.state->tool_router.write([](ToolTable& t) { t.add_entry(testing::marker_tool("vantrel_status", "base")); });

    try {
        activate_workspace(scene.state, scene.context, "ws-new");
        FAIL() << "activation succeeded";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "updating active_workspace_id in database");
        EXPECT_EQ(e.causes(), (std::vector<std::string>{"read-only"}));
    }
    EXPECT_EQ(scene.row()->active_workspace_id, "ws-old");
    EXPECT_EQ(scene.state->active_workspace_id.get(), "ws-old");
    EXPECT_EQ(scene.context.get(), busy_context());
    EXPECT_EQ(scene.live_tool_names(), (std::vector<std::string>{"vantrel_status"}));
    EXPECT_TRUE(scene.peer->methods().empty());
}

// A signed-out scene whose backend address, and so its workspace channel, is a real Socket.IO
// server; the channels run on the scene's own runtime.
struct ChannelScene {
    testing::LogCapture logs{"info"};
    testing::NodePeer server;
    SignInScene scene;
    platform::Runtime runtime;

    ChannelScene() {
        scene.state->runtime = &runtime;
        scene.state->config.api_base_url = server.url();
        scene.state->api_client = api::new_api_client(server.url(), 30, "");
    }
    ~ChannelScene() { scene.state->runtime = nullptr; }

    std::shared_ptr<socketio_client::SocketClient> stored() {
        return scene.state->socket_client.lock([](auto& slot) { return slot.channel; });
    }
    // What logout does: the stored channel is disconnected and the slot emptied.
    void close_stored() {
        scene.state->socket_client.lock([](auto& slot) {
            if (slot.channel) slot.channel->disconnect();
            slot.channel.reset();
        });
    }
    // The server's report of the connect packet whose payload names `workspace`.
    nlohmann::json connect_packet_for(const std::string& workspace) {
        const std::string data = "0" + nlohmann::json{{"workspace_id", workspace}}.dump();
        return server.wait_for(
            [&](const nlohmann::json& r) { return r.value("event", "") == "packet" && r["data"] == data; });
    }
    // The server's report of the disconnect packet that the client sent on the connection of
    // `connect_packet` (a client that disconnects at once may be gone before the server's
    // connection event, so the packets are what shows it).
    nlohmann::json disconnect_packet_after(const nlohmann::json& connect_packet) {
        return server.wait_for([&](const nlohmann::json& r) {
            return r.value("event", "") == "packet" && r.value("id", "") == connect_packet.value("id", "") && r["data"] == "1";
        });
    }
    // The server's report of the end of `connection`.
    nlohmann::json end_of(const nlohmann::json& connection) {
        return server.wait_for([&](const nlohmann::json& r) {
            return r.value("event", "") == "disconnect" && r.value("id", "") == connection.value("id", "");
        });
    }
};

TEST(WorkspaceActivation, ReplacesTheWorkspaceChannel) {
    std::string why;
    if (!testing::NodePeer::available(why)) GTEST_SKIP() << why;
    ChannelScene c;

    activate_workspace(c.scene.state, c.scene.context, "ws-1");
    auto first = c.server.wait_for(testing::NodePeer::event("connection"));
    EXPECT_EQ(first["auth"], (nlohmann::json{{"workspace_id", "ws-1"}}));
    auto first_client = c.stored();
    ASSERT_NE(first_client, nullptr);
    EXPECT_TRUE(
        c.logs.contains("INFO vantrel_tool::tools::onboarding: Socket.IO client connected after workspace activation"));

    activate_workspace(c.scene.state, c.scene.context, "ws-2");
    // The old channel is closed before the new one opens.
    EXPECT_FALSE(c.end_of(first).is_null());
    auto connections = c.server.wait_for_count(testing::NodePeer::event("connection"), 2);
    ASSERT_EQ(connections.size(), 2u);
    EXPECT_EQ(connections[1]["auth"], (nlohmann::json{{"workspace_id", "ws-2"}}));
    auto second_client = c.stored();
    ASSERT_NE(second_client, nullptr);
    EXPECT_NE(second_client, first_client);

    c.close_stored();
}

// Tool calls are served while start-up connects the stored workspace's channel: an activation
// that stores its channel in the meantime keeps it, and start-up's channel is disconnected.
TEST(WorkspaceActivation, StartUpYieldsTheSlotToAnActivationThatStoredItsChannelMeanwhile) {
    std::string why;
    if (!testing::NodePeer::available(why)) GTEST_SKIP() << why;
    ChannelScene c;
    c.scene.sign_in("tok", "ada@example.com", "ws-1");

    // Start-up's connect: the activation runs to its end first, then start-up's own channel opens.
    std::shared_ptr<socketio_client::SocketClient> startup_channel;
    app::connect_socket_at_startup(c.scene.state, [&](const std::string& workspace_id) {
        activate_workspace(c.scene.state, c.scene.context, "ws-2");
        startup_channel = realtime::connect_workspace_socket(c.runtime, c.scene.state, workspace_id);
        return startup_channel;
    });

    ASSERT_NE(startup_channel, nullptr);
    auto kept = c.stored();
    ASSERT_NE(kept, nullptr);
    EXPECT_NE(kept, startup_channel);
    auto activation_packet = c.connect_packet_for("ws-2");
    c.disconnect_packet_after(c.connect_packet_for("ws-1"));
    EXPECT_TRUE(c.logs.contains("Socket.IO client connected after workspace activation"));
    EXPECT_TRUE(c.logs.contains("Socket.IO client connected at startup"));

    // The slot holds the activation's channel, which a logout can still close.
    kept.reset();
    c.close_stored();
    c.disconnect_packet_after(activation_packet);
}

// A signed-out scene whose fake backend is also the Socket.IO server, over long-polling only:
// the n-th handshake opens Engine.IO session "sid-<n>" and waits for release_held() when
// `held(n)` says so; the client's packets are taken; its polls are never answered, so a
// channel lives until it is disconnected. The channels run on the scene's own runtime.
struct PollingScene {
    testing::LogCapture logs{"info"};
    SignInScene scene;
    platform::Runtime runtime;
    std::atomic<int> handshakes{0};

    explicit PollingScene(std::function<bool(int)> held) {
        scene.state->runtime = &runtime;
        scene.backend.on("GET", "/socket.io/", [this, held](const RecordedRequest& r) {
            if (r.query.find("sid=") != std::string::npos) {
                FakeReply poll = FakeReply::text("", 200);
                poll.delay = 1h;  // cut short when the backend ends
                return poll;
            }
            const int n = ++handshakes;
            const nlohmann::json open = {{"sid", "sid-" + std::to_string(n)}, {"upgrades", nlohmann::json::array()},
                                         {"pingInterval", 25000},                 {"pingTimeout", 20000},
                                         {"maxPayload", 1000000}};
            FakeReply reply = FakeReply::text("0" + open.dump(), 200);
            reply.held = held(n);
            return reply;
        });
        scene.backend.on("POST", "/socket.io/", FakeReply::text("ok", 200));
    }
    // The channel left in the slot goes before the runtime it runs on, as at the program's end.
    ~PollingScene() {
        app::release_socket_at_exit(*scene.state);
        scene.state->runtime = nullptr;
    }

    std::shared_ptr<socketio_client::SocketClient> stored() {
        return scene.state->socket_client.lock([](auto& slot) { return slot.channel; });
    }
    // Whether the client sent `body` in Engine.IO session `sid`.
    bool posted(const std::string& sid, const std::string& body) {
        for (const auto& r : scene.backend.requests())
            if (r.method == "POST" && r.query.find("sid=" + sid) != std::string::npos && r.body == body) return true;
        return false;
    }
    std::string cancelled_connect_warning() {
        return "WARN vantrel_tool::tools::onboarding: Socket.IO client failed to connect (non-fatal): stopped waiting "
               "for the Socket.IO server at 127.0.0.1:" +
               std::to_string(scene.backend.port()) + ": the connect was cancelled";
    }
};

// While an activation waits for a Socket.IO server that does not answer, the slot stays free:
// the end of the program takes it at once, and the activation's wait ends with its call's cancel.
TEST(WorkspaceActivation, HoldsNoLockWhileItsChannelConnects) {
    PollingScene c([](int) { return true; });
    std::atomic<bool> cancelled{false};
    std::thread activation([&] {
        api::CancelScope call(&cancelled);
        activate_workspace(c.scene.state, c.scene.context, "ws-1");
    });
    EXPECT_TRUE(c.scene.backend.wait_for_held(1));

    app::release_socket_at_exit(*c.scene.state);
    // Taken while the connect still waits: its outcome is not logged yet.
    EXPECT_FALSE(c.logs.contains("Socket.IO client failed to connect"));

    cancelled = true;
    activation.join();
    EXPECT_TRUE(c.logs.contains(c.cancelled_connect_warning()));
    EXPECT_EQ(c.stored(), nullptr);
    EXPECT_EQ(c.scene.backend.held_count(), 1u);  // the handshake was never answered
    c.scene.backend.release_held();
}

// A change of the channel that begins while an earlier activation is still connecting wins:
// the earlier activation's channel, once connected, is disconnected instead of stored.
TEST(WorkspaceActivation, OverlappingChangesEndWithTheLastOnesChannel) {
    struct Case {
        std::string second;  // what begins while the first activation connects
        bool keeps_a_channel;
    };
    for (const auto& c : std::vector<Case>{{"activation", true}, {"logout", false}}) {
        SCOPED_TRACE(c.second);
        PollingScene s([](int n) { return n == 1; });  // only the first handshake waits
        std::thread first([&] { activate_workspace(s.scene.state, s.scene.context, "ws-1"); });
        EXPECT_TRUE(s.scene.backend.wait_for_held(1));

        if (c.second == "activation") {
            activate_workspace(s.scene.state, s.scene.context, "ws-2");
        } else {
            state::UserContextCell context;
            logout_text(*s.scene.state, context);
        }
        auto kept = s.stored();
        EXPECT_EQ(kept != nullptr, c.keeps_a_channel);

        s.scene.backend.release_held();
        first.join();
        // The first channel did connect, then yielded and was disconnected.
        EXPECT_TRUE(s.posted("sid-1", R"(40{"workspace_id":"ws-1"})"));
        EXPECT_TRUE(s.posted("sid-1", "41"));
        EXPECT_EQ(s.stored(), kept);
        if (kept) {
            EXPECT_TRUE(s.posted("sid-2", R"(40{"workspace_id":"ws-2"})"));
            EXPECT_FALSE(s.posted("sid-2", "41"));
            kept->disconnect();
            EXPECT_TRUE(s.posted("sid-2", "41"));
        }
    }
}

// A logout while start-up connects the stored workspace's channel: start-up's channel is
// disconnected, and the slot stays empty as the logout left it.
TEST(WorkspaceActivation, StartUpYieldsTheSlotToALogoutMeanwhile) {
    PollingScene s([](int) { return false; });
    s.scene.sign_in("tok", "ada@example.com", "ws-1");

    app::connect_socket_at_startup(s.scene.state, [&](const std::string& workspace_id) {
        state::UserContextCell context;
        logout_text(*s.scene.state, context);
        return realtime::connect_workspace_socket(s.runtime, s.scene.state, workspace_id);
    });

    EXPECT_EQ(s.stored(), nullptr);
    EXPECT_TRUE(s.posted("sid-1", R"(40{"workspace_id":"ws-1"})"));
    EXPECT_TRUE(s.posted("sid-1", "41"));
}

}  // namespace
}  // namespace vantrel::tools
