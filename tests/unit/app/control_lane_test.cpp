// What keeps the HTTP mode in control never queues behind tool bodies, nor behind panel routes
// that wait on the backend, and a session's release never runs on an event-loop thread. Every
// thread of the pool for blocking work is held by a tool call that waits on nothing the stop
// ends: a DELETE of another session and a panel route are answered, and SIGTERM removes the
// secret file and cancels the held calls while they are still held. Panel routes queued behind a
// token refresh that the backend never answers hold neither the control lane nor the stop.

#include <gtest/gtest.h>

#include <signal.h>

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <regex>
#include <system_error>
#include <thread>

#include "api/client.hpp"
#include "app/transports.hpp"
#include "db/auth_store.hpp"
#include "panel/local_secret.hpp"
#include "platform/runtime.hpp"
#include "support/app_state.hpp"
#include "support/fake_backend.hpp"
#include "support/http_client.hpp"
#include "support/log_capture.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "toolkit/tool_call.hpp"

namespace vantrel::app {

using state::SharedState;

namespace {

using nlohmann::json;
using testing::HttpCall;

// Bounds a wait that a fault would make endless; never reached otherwise, even in a loaded
// sanitizer run.
constexpr auto kPatience = std::chrono::seconds(60);

// Waits until `done` holds, looking again every few milliseconds; false when `kPatience` passes.
template <class Done>
bool eventually(Done done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A tool whose calls hold their thread until the test lets them go, whatever else happens; each
// notes when it starts and when it sees its cancellation.
class HeldCalls {
public:
    state::ToolEntry tool() {
        return toolkit::raw_tool("hold", "Holds its thread until the test lets it go.",
                                 std::make_shared<const json>(json{{"type", "object"}}),
                                 [this](toolkit::ToolCall& call, const json&) {
                                     std::unique_lock lock(mutex_);
                                     ++started_;
                                     changed_.notify_all();
                                     bool seen = false;
                                     // The cancellation flag is looked at every few milliseconds.
                                     while (!changed_.wait_for(lock, std::chrono::milliseconds(2), [&] { return released_; })) {
                                         if (!seen && call.cancelled()) {
                                             seen = true;
                                             ++cancelled_;
                                             changed_.notify_all();
                                         }
                                     }
                                     return state::ToolResult::text("released");
                                 });
    }

    bool wait_started(int count) { return wait([&] { return started_ >= count; }); }
    bool wait_cancelled(int count) { return wait([&] { return cancelled_ >= count; }); }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    template <class Done>
    bool wait(Done done) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, done);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    int started_ = 0;
    int cancelled_ = 0;
    bool released_ = false;
};

// The shutdown watcher has taken the signal over from the default action.
bool watched(int signal_number) {
    struct sigaction current {};
    return ::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler != SIG_DFL;
}

// The port serve_http listens on, from its log line; 0 when it never comes.
std::uint16_t listening_port(const testing::LogCapture& logs) {
    std::uint16_t port = 0;
    eventually([&] {
        for (const std::string& line : logs.lines()) {
            std::smatch m;
            if (std::regex_search(line, m, std::regex("HTTP MCP server listening on 127\\.0\\.0\\.1:([0-9]+)"))) {
                port = static_cast<std::uint16_t>(std::stoi(m[1]));
                return true;
            }
        }
        return false;
    });
    return port;
}

// A new MCP session on the HTTP mode at `port`; its id.
std::string open_session(std::uint16_t port) {
    HttpCall call{"POST", "/mcp", {{"Content-Type", "application/json"}, {"Accept", "application/json, text/event-stream"}},
                  json{{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", json::object()}}.dump()};
    auto reply = testing::http(port, call, kPatience);
    EXPECT_EQ(reply.status, 200u);
    return reply.header("mcp-session-id").value_or("");
}

// Waits for a session's removal to be announced: its release has run to its end.
bool wait_deregistered(state::SessionEventChannel::Receiver& events) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        auto item = events.recv_for(std::chrono::milliseconds(100));
        if (!item) continue;
        if (auto* event = std::get_if<state::SessionEvent>(&*item)) {
            if (std::holds_alternative<state::SessionDeregistered>(*event)) return true;
        }
    }
    return false;
}

TEST(ControlLane, TheStopSessionReleasesAndPanelRoutesDoNotQueueBehindToolBodies) {
    testing::TempDir dir;
    testing::ScopedEnv appdata("APPDATA", dir.str().c_str());
    testing::LogCapture logs("info");
    HeldCalls held;
    platform::Runtime runtime({.blocking_threads = 2});
    SharedState state = testing::make_app_state(dir);
    state->runtime = &runtime;
    state->tool_router.write([&](state::ToolTable& table) { table.add_entry(held.tool()); });

    std::future<void> served = std::async(std::launch::async, [&] { serve_http(state, 0, runtime); });
    const std::uint16_t port = listening_port(logs);
    ASSERT_NE(port, 0);
    const std::string secret_file = panel::local_secret_path(port);
    auto post = [&](const json& body, const std::string& session) {
        HttpCall call{"POST", "/mcp", {{"Content-Type", "application/json"}, {"Accept", "application/json, text/event-stream"}},
                      body.dump()};
        if (!session.empty()) call.headers.emplace_back("Mcp-Session-Id", session);
        return testing::http(port, call, kPatience);
    };
    auto open_session = [&] {
        auto reply = post({{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", json::object()}}, "");
        EXPECT_EQ(reply.status, 200u);
        return reply.header("mcp-session-id").value_or("");
    };
    const std::string busy = open_session();
    const std::string other = open_session();

    // Two calls take both threads of the pool: any more work posted there waits.
    std::vector<std::future<testing::HttpReply>> calls;
    for (int id = 1; id <= 2; ++id) {
        calls.push_back(std::async(std::launch::async, [&, id] {
            return post({{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", {{"name", "hold"}}}}, busy);
        }));
    }
    ASSERT_TRUE(held.wait_started(2));

    auto gone = testing::http(port, HttpCall{"DELETE", "/mcp", {{"Mcp-Session-Id", other}}}, kPatience);
    EXPECT_EQ(gone.status, 200u) << "DELETE waited behind the tool calls";
    auto status = testing::http(port, HttpCall{"GET", "/auth/status"}, kPatience);
    EXPECT_EQ(status.status, 200u) << "the panel route waited behind the tool calls";

    EXPECT_TRUE(std::filesystem::exists(secret_file));
    ASSERT_TRUE(eventually([] { return watched(SIGTERM); }));
    ::raise(SIGTERM);
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(secret_file); })) << "the stop waited behind the tool calls";
    EXPECT_TRUE(held.wait_cancelled(2)) << "the held calls were not cancelled";

    held.release();
    ASSERT_EQ(served.wait_for(kPatience), std::future_status::ready);
    served.get();
    for (auto& call : calls) EXPECT_EQ(call.get().status, 503u) << "a call of the stopped session was answered otherwise";
}

// More GET /auth/status than the control lane has threads wait behind a token refresh that the
// backend never answers. The control lane still answers a guarded route and runs a DELETE's
// release meanwhile; SIGTERM then answers every one of them at once, without any of them taking
// its turn at a refresh of its own, and serving ends without the backend ever answering.
TEST(ControlLane, PanelRoutesWaitingForATokenHoldNeitherTheControlLaneNorTheStop) {
    testing::TempDir dir;
    testing::ScopedEnv appdata("APPDATA", dir.str().c_str());
    testing::LogCapture logs("info");
    testing::FakeBackend backend;
    testing::FakeReply refresh = testing::FakeReply::json(R"({"access_token":"new","refresh_token":"r2","expires_in":3600})");
    refresh.held = true;
    backend.on("POST", "/auth/refresh", refresh);
    platform::Runtime runtime({.control_threads = 2});
    SharedState state = testing::make_app_state(dir);
    state->runtime = &runtime;
    // Only code that lets the calls wait their turns waits for this time-out.
    state->api_client = api::new_api_client(backend.base_url(), 10, "");
    state->auth_tokens.set(db::StoredAuthTokens{"old-access", "old-refresh", 0, "ada@example.com", "u-1"});
    auto events = state->session_events->subscribe();

    std::future<void> served = std::async(std::launch::async, [&] { serve_http(state, 0, runtime); });
    const std::uint16_t port = listening_port(logs);
    ASSERT_NE(port, 0);
    const std::string session = open_session(port);

    constexpr std::size_t kStatusCalls = 4;
    std::vector<std::future<testing::HttpReply>> statuses;
    for (std::size_t i = 0; i < kStatusCalls; ++i)
        statuses.push_back(std::async(std::launch::async, [&] { return testing::http(port, HttpCall{"GET", "/auth/status"}, kPatience); }));
    // One of them refreshes the token; the others wait for the stored tokens behind it. (Checked
    // without ending the test: serving goes on until the stop below.)
    EXPECT_TRUE(backend.wait_for_held(1));
    EXPECT_TRUE(eventually([&] { return state->auth_tokens.waiting() == kStatusCalls - 1; }))
        << state->auth_tokens.waiting() << " calls wait for the token";

    auto sessions = testing::http(port, HttpCall{"GET", "/sessions", {{"x-vantrel-local-secret", state->local_secret}}}, kPatience);
    EXPECT_EQ(sessions.status, 200u) << "the guarded route waited behind the token waits";
    auto gone = testing::http(port, HttpCall{"DELETE", "/mcp", {{"Mcp-Session-Id", session}}}, kPatience);
    EXPECT_EQ(gone.status, 200u);
    EXPECT_TRUE(wait_deregistered(events)) << "the release waited behind the token waits";
    for (auto& status : statuses)
        EXPECT_EQ(status.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "a call ended before the stop";

    ASSERT_TRUE(eventually([] { return watched(SIGTERM); }));
    ::raise(SIGTERM);
    for (auto& status : statuses) {
        testing::HttpReply reply = status.get();
        EXPECT_EQ(reply.status, 200u);
        EXPECT_TRUE(json::parse(reply.body, nullptr, false)["authenticated"].is_boolean()) << reply.body;
    }
    ASSERT_EQ(served.wait_for(kPatience), std::future_status::ready);
    served.get();
    EXPECT_EQ(backend.request_count(), 1u) << "a call waited its turn and refreshed on its own";
    EXPECT_EQ(backend.held_count(), 1u);
}

// With a control lane that can start no thread, a session's release goes to the runtime's spare
// thread, never to the event-loop thread that answers its DELETE: the release is held up here
// (its clean-up needs the session registry, which the test holds), and the DELETE is answered
// all the same; once let go, the release runs to its end.
TEST(ControlLane, ASessionReleaseNeverRunsOnTheEventLoop) {
    testing::TempDir dir;
    testing::ScopedEnv appdata("APPDATA", dir.str().c_str());
    testing::LogCapture logs("info");
    platform::Runtime runtime({.start_control_thread = [](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }});
    SharedState state = testing::make_app_state(dir);
    state->runtime = &runtime;
    auto events = state->session_events->subscribe();

    std::future<void> served = std::async(std::launch::async, [&] { serve_http(state, 0, runtime); });
    const std::uint16_t port = listening_port(logs);
    ASSERT_NE(port, 0);
    const std::string session = open_session(port);

    std::promise<void> holding;
    std::promise<void> let_go;
    std::thread holder([&] {
        state->sessions.lock([&](state::SessionRegistry&) {
            holding.set_value();
            let_go.get_future().wait();
        });
    });
    holding.get_future().wait();
    auto gone = testing::http(port, HttpCall{"DELETE", "/mcp", {{"Mcp-Session-Id", session}}}, kPatience);
    EXPECT_EQ(gone.status, 200u) << "the release ran on the thread that answers the DELETE";
    let_go.set_value();
    holder.join();
    EXPECT_TRUE(wait_deregistered(events)) << "the release never ran";
    // A route of the lane is refused at once, never left queued.
    auto refused = testing::http(port, HttpCall{"GET", "/sessions", {{"x-vantrel-local-secret", state->local_secret}}}, kPatience);
    EXPECT_EQ(refused.status, 503u);
    EXPECT_EQ(refused.body, "Service Unavailable: no thread could be started for the request");

    ASSERT_TRUE(eventually([] { return watched(SIGTERM); }));
    ::raise(SIGTERM);
    ASSERT_EQ(served.wait_for(kPatience), std::future_status::ready);
    served.get();
}

}  // namespace
}  // namespace vantrel::app
