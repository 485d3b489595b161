// Where a connection's handler is let go of. Its release may block (a session's clean-up waits
// for its realtime connection to close), so it goes to the release executor, whichever reference
// to the connection goes last: never on a pool thread that has said it is finishing (work posted
// then waits for that thread), never on an event-loop thread.

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <nlohmann/json.hpp>

#include <future>
#include <thread>

#include "fake_handler.hpp"
#include "http_server/server.hpp"
#include "mcp/dispatcher.hpp"
#include "mcp/streamable_http.hpp"
#include "platform/blocking_pool.hpp"
#include "support/http_client.hpp"

namespace vantrel::mcp {
namespace {

using nlohmann::json;

// Bounds a wait that a fault would make endless; never reached otherwise, even in a loaded
// sanitizer run.
constexpr auto kPatience = std::chrono::seconds(60);

// Opens once; waiting for it after that returns at once.
class Gate {
public:
    void open() { opened_.set_value(); }
    void wait() { opened_future_.wait(); }

private:
    std::promise<void> opened_;
    std::shared_future<void> opened_future_ = opened_.get_future().share();
};

// Where a handler was let go of.
struct Released {
    platform::BlockingPool* pool = nullptr;  // the pool whose thread it was, if any
    bool on_loop = false;                    // a thread of the event loop
};

// A handler whose release is a session's clean-up: it says where it runs, then waits until the
// test lets it finish, as closing the session's realtime connection waits for the peer. "hold"
// waits for its own gate; the handler says it never waits, so a transport that has an event
// loop answers it there.
class SessionHandler final : public test::FakeHandler {
public:
    SessionHandler(boost::asio::io_context* loop, Gate& cleanup) : loop_(loop), cleanup_(cleanup) {}
    ~SessionHandler() override {
        released.set_value(Released{platform::BlockingPool::current(),
                                    loop_ != nullptr && loop_->get_executor().running_in_this_thread()});
        cleanup_.wait();
    }

    ResultJson handle_request(const std::string& method, const nlohmann::json& params, RequestContext& context) override {
        if (method != "hold") return FakeHandler::handle_request(method, params, context);
        holding.set_value();
        hold.wait();
        return "{}";
    }
    bool blocks(const std::string& method, const nlohmann::json&) const override { return method == "slow"; }

    std::promise<void> holding;
    Gate hold;
    std::promise<Released> released;

private:
    boost::asio::io_context* loop_;
    Gate& cleanup_;
};

// An event loop of two threads: one may be held by a request while the other answers.
struct EventLoop {
    EventLoop() {
        for (int i = 0; i < 2; ++i) threads.emplace_back([this] { io.run(); });
    }
    ~EventLoop() {
        work.reset();
        for (auto& t : threads) t.join();
    }
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
    std::vector<std::thread> threads;
};

mcp::Executor on(platform::BlockingPool& pool) {
    return [&pool](std::function<void()> work) { pool.post(std::move(work)); };
}

std::future<json> ask(Dispatcher& dispatcher, const std::string& id, const std::string& method) {
    auto answer = std::make_shared<std::promise<json>>();
    auto future = answer->get_future();
    dispatcher.dispatch(
        IncomingRequest{id, method, json::object()}, nullptr, nullptr,
        [answer](JsonPieces pieces) { answer->set_value(json::parse(joined(pieces))); },
        [answer] { answer->set_value(nullptr); });
    return future;
}

// A session ends while its call runs, so the call's work holds the last reference. Once it has
// its answer it says it is finishing, and work posted from then on may wait for its thread: the
// clean-up must not run there, or the next call of another session waits behind it.
TEST(HandlerRelease, TheLastCallOfAnEndedSessionLeavesItsThreadFreeForTheNext) {
    Gate cleanup;  // outlives the pools, whose threads may still be returning from it
    platform::BlockingPool pool({.max_threads = 8, .keep_alive = std::chrono::seconds(60)});
    platform::BlockingPool release({.max_threads = 2, .keep_alive = std::chrono::seconds(60)});
    auto handler = std::make_shared<SessionHandler>(nullptr, cleanup);
    std::future<void> holding = handler->holding.get_future();
    std::future<Released> released = handler->released.get_future();
    SessionHandler& session = *handler;
    auto ended = std::make_shared<Dispatcher>(std::move(handler), on(pool), Executor(), on(release));
    auto other = std::make_shared<Dispatcher>(std::make_shared<test::FakeHandler>(), on(pool), Executor(), on(release));

    std::future<json> held = ask(*ended, "1", "hold");
    holding.wait();
    ended.reset();  // the session ends; its running call holds the dispatcher now
    session.hold.open();
    EXPECT_EQ(held.get()["result"], json::object());
    ASSERT_EQ(released.wait_for(kPatience), std::future_status::ready);

    // The clean-up waits; a call of another session is answered all the same.
    std::future<json> next = ask(*other, "2", "ping");
    EXPECT_EQ(next.wait_for(kPatience), std::future_status::ready) << "the next call waits behind the clean-up";
    cleanup.open();
    EXPECT_EQ(next.get()["result"], json::object());
    EXPECT_EQ(released.get().pool, &release);
    other->wait_idle();
}

// A quick request is answered on the event-loop thread that read it and holds the session while
// it runs; a DELETE that ends the session meanwhile leaves that request with the last reference.
TEST(HandlerRelease, ASessionEndedWhileTheLoopAnswersItIsLetGoOfOffTheLoop) {
    EventLoop event_loop;
    boost::asio::io_context& loop = event_loop.io;
    Gate cleanup;  // outlives the pools, whose threads may still be returning from it
    platform::BlockingPool pool({.max_threads = 8, .keep_alive = std::chrono::seconds(60)});
    platform::BlockingPool release({.max_threads = 2, .keep_alive = std::chrono::seconds(60)});
    auto handler = std::make_shared<SessionHandler>(&loop, cleanup);
    std::future<void> holding = handler->holding.get_future();
    std::future<Released> released = handler->released.get_future();
    SessionHandler& session = *handler;
    {
        StreamableHttpService service([handler = std::move(handler)]() mutable { return std::move(handler); }, {},
                                      on(pool), on(release));
        http_server::HttpServer server(loop, [](std::function<void()> run) { run(); });
        server.bind(0);
        server.start(service.handler());
        auto post = [&](const std::string& body, const std::string& id) {
            testing::HttpCall call{
                "POST", "/mcp", {{"Content-Type", "application/json"}, {"Accept", "application/json, text/event-stream"}}, body};
            if (!id.empty()) call.headers.emplace_back("Mcp-Session-Id", id);
            return testing::http(server.port(), call, kPatience);
        };
        auto opened = post(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})", "");
        ASSERT_EQ(opened.status, 200u);
        const std::string id = opened.header("mcp-session-id").value_or("");

        auto held = std::async(std::launch::async, [&] { return post(R"({"jsonrpc":"2.0","id":2,"method":"hold"})", id); });
        holding.wait();
        auto gone = testing::http(server.port(), testing::HttpCall{"DELETE", "/mcp", {{"Mcp-Session-Id", id}}}, kPatience);
        EXPECT_EQ(gone.status, 200u);
        session.hold.open();
        held.get();
        ASSERT_EQ(released.wait_for(kPatience), std::future_status::ready);
        Released where = released.get();
        EXPECT_FALSE(where.on_loop) << "the session's clean-up ran on the event loop";
        EXPECT_EQ(where.pool, &release);
        cleanup.open();
        server.stop();
        server.wait();
    }
}

}  // namespace
}  // namespace vantrel::mcp
