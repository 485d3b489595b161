// What the event loop answers never waits. Other work holds, across a wait, each lock that work
// may hold that way: the database mutex (through SQLite's wait for a lock another process has),
// the stored sign-in (through a token refresh), the workspace channel's slot (through a channel
// switch) and a session's context (through a stage move). Meanwhile every request the loop
// answers is answered on a loop of one thread, and a tool call that waits on one of those locks
// runs elsewhere, answered once the lock is let go.

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "mcp/dispatcher.hpp"
#include "mcp/peer.hpp"
#include "platform/blocking_pool.hpp"
#include "server/instances.hpp"
#include "server/vantrel_server.hpp"
#include "support/app_state.hpp"
#include "support/temp_dir.hpp"
#include "tools/routers.hpp"

namespace vantrel::server {

using state::SessionGuard;
using state::VantrelServer;

namespace {

using nlohmann::json;

// Bounds a wait that a fault would make endless; never reached otherwise, even in a loaded
// sanitizer run.
constexpr auto kPatience = std::chrono::seconds(60);

class SilentPeer final : public mcp::Peer {
public:
    std::optional<std::string> notify(std::string_view, std::string_view) override { return std::nullopt; }
};

// Threads that each take one lock and hold it until the gate opens (at the latest when the
// holder goes).
class LockHolders {
public:
    ~LockHolders() { open(); }

    template <class Take>
    void hold(Take take) {
        threads_.emplace_back([this, take] {
            take([this] {
                std::unique_lock lock(mutex_);
                ++held_;
                changed_.notify_all();
                changed_.wait(lock, [&] { return open_; });
            });
        });
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return held_ == threads_.size(); });
    }

    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
            changed_.notify_all();
        }
        for (auto& t : threads_)
            if (t.joinable()) t.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t held_ = 0;
    bool open_ = false;
    std::vector<std::thread> threads_;
};

// A loop of one thread: one request that waits there stalls every other.
class OneThreadLoop {
public:
    OneThreadLoop() : thread_([this] { io_.run(); }) {}
    ~OneThreadLoop() {
        guard_.reset();
        thread_.join();
    }
    mcp::Executor executor() {
        return [this](std::function<void()> work) {
            ++posted;
            boost::asio::post(io_, std::move(work));
        };
    }
    std::atomic<int> posted{0};

private:
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_{io_.get_executor()};
    std::thread thread_;
};

TEST(EventLoop, AnswersOnTheLoopNeverWaitOnLocksHeldAcrossAWait) {
    testing::TempDir dir;
    state::SharedState state = testing::make_app_state(dir);
    state->tool_router.write([](state::ToolTable& table) {
        table = tools::build_base_tool_router();
        const state::ToolTable workspace = tools::build_workspace_tool_router();
        for (const state::ToolEntry* entry : workspace.entries()) state::insert_route(table, *entry);
    });
    VantrelServer server = make_server_instance(state);
    std::shared_ptr<SessionGuard> guard = server.session_guard;

    platform::BlockingPool pool;
    OneThreadLoop loop;
    auto dispatcher = std::make_shared<mcp::Dispatcher>(
        make_request_handler(std::move(server)), [&pool](std::function<void()> work) { pool.post(std::move(work)); },
        loop.executor());
    auto peer = std::make_shared<SilentPeer>();
    int next_id = 0;
    auto ask = [&](const std::string& method, json params) {
        auto answer = std::make_shared<std::promise<json>>();
        std::future<json> future = answer->get_future();
        dispatcher->dispatch(
            mcp::IncomingRequest{std::to_string(++next_id), method, std::move(params)}, peer, nullptr,
            [answer](mcp::JsonPieces pieces) { answer->set_value(json::parse(mcp::joined(pieces))); },
            [answer] { answer->set_value(nullptr); });
        return future;
    };

    LockHolders holders;
    holders.hold([&](auto wait) { state->db.lock([&](db::Connection&) { wait(); }); });
    holders.hold([&](auto wait) { state->auth_tokens.write([&](std::optional<db::StoredAuthTokens>&) { wait(); }); });
    holders.hold([&](auto wait) {
        state->socket_client.lock([&](state::WorkspaceSocketSlot&) { wait(); });
    });
    holders.hold([&](auto wait) {
        std::lock_guard moving(guard->context_move);
        wait();
    });

    // Reads the database: it waits for the holder, where waiting work runs.
    std::future<json> metrics = ask("tools/call", {{"name", "get_task_metrics"}, {"arguments", {{"task_id", "t-1"}}}});

    struct Local {
        std::string method;
        json params;
    };
    std::vector<Local> local = {
        {"initialize", {{"protocolVersion", "2025-06-18"}, {"_meta", {{"client_session_id", "c-1"}}}}},
        {"ping", json::object()},
        {"tools/list", json::object()},
    };
    state->tool_router.read([&](const state::ToolTable& table) {
        for (const state::ToolEntry* entry : table.entries())
            if (!entry->may_wait()) local.push_back({"tools/call", {{"name", entry->name()}, {"arguments", json::object()}}});
    });
    const int posted_before = loop.posted.load();
    for (const Local& request : local) {
        SCOPED_TRACE(request.method + " " + request.params.dump());
        std::future<json> answer = ask(request.method, request.params);
        ASSERT_EQ(answer.wait_for(kPatience), std::future_status::ready) << "the loop waits on a held lock";
        EXPECT_TRUE(answer.get().contains("result"));
    }
    EXPECT_EQ(loop.posted.load() - posted_before, static_cast<int>(local.size())) << "each of them is answered on the loop";

    holders.open();
    ASSERT_EQ(metrics.wait_for(kPatience), std::future_status::ready);
    EXPECT_NE(metrics.get()["result"]["content"][0]["text"].get<std::string>().find("\"rows\""), std::string::npos);
    dispatcher->wait_idle();
}

}  // namespace
}  // namespace vantrel::server
