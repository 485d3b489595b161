// A channel's connect waits no longer than the work that asked for it: once a cancel flag in force
// on the calling thread turns true (the tool call's own, or an outer one such as the stop's), the
// connect fails with the client's message, however long the connect bound.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "api/http.hpp"
#include "core/error.hpp"
#include "platform/runtime.hpp"
#include "realtime/agent_session_channel.hpp"
#include "realtime/artifact_events.hpp"
#include "realtime/workspace_channel.hpp"
#include "socketio_client/socket_client.hpp"
#include "state_fixture.hpp"
#include "support/fake_backend.hpp"

namespace vantrel::realtime {
namespace {

using namespace std::chrono_literals;
using socketio_client::ClientOptions;
using ChannelConnect = std::function<void(platform::Runtime&, const std::shared_ptr<state::AppState>&, const ClientOptions&)>;

TEST(ChannelConnect, StopsWaitingOnceACancelFlagOfTheCallingThreadTurns) {
    struct Case {
        std::string channel;
        ChannelConnect connect;
        bool outer;  // which of the two scopes in force turns: the outer one or the inner one
    };
    const ChannelConnect workspace = [](platform::Runtime& runtime, const std::shared_ptr<state::AppState>& state,
                                        const ClientOptions& options) {
        connect_workspace_socket(runtime, state, "ws-1", backend_broadcast_services(), options);
    };
    const ChannelConnect agent_session = [](platform::Runtime&, const std::shared_ptr<state::AppState>& state,
                                            const ClientOptions& options) {
        connect_agent_session_socket(state, "local-1", "cloud-1", "tok", std::string("ws-1"), options);
    };
    for (const auto& c : std::vector<Case>{{"workspace", workspace, true},
                                           {"workspace", workspace, false},
                                           {"agent session", agent_session, true},
                                           {"agent session", agent_session, false}}) {
        SCOPED_TRACE(c.channel + (c.outer ? ", outer flag" : ", inner flag"));
        // A backend that never answers the handshake.
        testing::FakeBackend backend;
        testing::FakeReply never;
        never.held = true;
        backend.on("GET", "/socket.io/", never);
        platform::Runtime runtime;
        auto state = testing::bare_state(backend.base_url());
        state->runtime = &runtime;
        // Only a cancel can end this connect: its bound is far beyond the test's life.
        ClientOptions options;
        options.connect_timeout = 1h;

        std::atomic<bool> stop{false}, call{false};
        std::thread canceller([&] {
            if (backend.wait_for_held(1)) (c.outer ? stop : call) = true;
        });
        {
            api::CancelScope stopping(&stop);
            api::CancelScope cancelled(&call);
            try {
                c.connect(runtime, state, options);
                ADD_FAILURE() << "connected";
            } catch (const Error& e) {
                EXPECT_EQ(e.message(), "stopped waiting for the Socket.IO server at 127.0.0.1:" +
                                           std::to_string(backend.port()) + ": the connect was cancelled");
            }
        }
        canceller.join();
        // The handshake is still unanswered: the connect ended on the cancel, not on an answer.
        EXPECT_EQ(backend.held_count(), 1u);
        backend.release_held();
        state->runtime = nullptr;
    }
}

}  // namespace
}  // namespace vantrel::realtime
