// What keeps the HTTP mode in control never queues behind tool bodies. Every thread of the pool
// for blocking work is held by a tool call that waits on nothing the stop ends: a DELETE of
// another session and a panel route are answered, and SIGTERM removes the secret file and cancels
// the held calls while they are still held.

#include <gtest/gtest.h>

#include <signal.h>

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

#include "app/transports.hpp"
#include "panel/local_secret.hpp"
#include "platform/runtime.hpp"
#include "support/app_state.hpp"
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
    std::uint16_t port = 0;
    ASSERT_TRUE(eventually([&] {
        for (const std::string& line : logs.lines()) {
            std::smatch m;
            if (std::regex_search(line, m, std::regex("HTTP MCP server listening on 127\\.0\\.0\\.1:([0-9]+)"))) {
                port = static_cast<std::uint16_t>(std::stoi(m[1]));
                return true;
            }
        }
        return false;
    }));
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

}  // namespace
}  // namespace vantrel::app
