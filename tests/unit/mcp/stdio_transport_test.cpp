// The standard-input transport in process: lines in, lines out, through pipes.

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <set>
#include <system_error>

#include "core/error.hpp"
#include "fake_handler.hpp"
#include "mcp/stdio_transport.hpp"
#include "platform/blocking_pool.hpp"
#include "support/log_capture.hpp"

namespace vantrel::mcp {
namespace {

using nlohmann::json;

// Connects a StdioService to two pipes. The test writes to in_[1] and the service reads in_[0];
// the service writes to out_[1] and next() reads out_[0].
class StdioHarness {
public:
    // Requests run on a pool of eight threads, or on `executor` when one is given.
    explicit StdioHarness(Executor executor = {}) : handler(std::make_shared<test::FakeHandler>()) {
        EXPECT_EQ(::pipe(in_), 0);
        EXPECT_EQ(::pipe(out_), 0);
        // Without a given executor, each request is posted to pool_. pool_ is already built here
        // because the constructor body runs after every member is initialized.
        if (!executor) executor = [this](std::function<void()> work) { boost::asio::post(pool_, std::move(work)); };
        service = std::make_unique<StdioService>(handler, std::move(executor), StdioOptions{in_[0], out_[1]});
    }
    // The order matters. Closing the input lets the service's reader see end of input. The service
    // is destroyed before pool_ is joined, and the remaining pipe ends are closed last.
    ~StdioHarness() {
        close_input();
        service.reset();
        pool_.join();
        // in_[1] is missing from this list because close_input has already closed it.
        for (int fd : {in_[0], out_[0], out_[1]}) ::close(fd);
    }

    void write(const std::string& text) { ASSERT_EQ(::write(in_[1], text.data(), text.size()), static_cast<ssize_t>(text.size())); }
    void line(const std::string& text) { write(text + "\n"); }
    void close_input() {
        if (in_[1] >= 0) ::close(in_[1]);
        // Setting -1 makes a second call, from a test and then from the destructor, do nothing.
        in_[1] = -1;
    }

    // The next output line, parsed; null JSON when none comes within `limit` (a short limit shows
    // that nothing was written; the default only bounds a hang, even in a sanitizer build).
    json next(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
        // Returns the first complete line already in buffer_, keeping the bytes after its newline
        // for the next call. Otherwise it polls for the time left and appends what arrives. For
        // example, a buffer holding "{a}\n{b" yields {a} and keeps "{b".
        auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string text = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return json::parse(text);
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return nullptr;
            pollfd p{out_[0], POLLIN, 0};
            // A timeout or interrupted poll loops back, so the deadline check above decides when
            // to give up.
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[65536];
            ssize_t n = ::read(out_[0], chunk, sizeof chunk);
            // End of file or a read error means no further line can come.
            if (n <= 0) return nullptr;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    // The request uses id 0. wait_for_handshake returns after the initialize answer alone; the
    // first test sends its initialized notification only afterwards.
    void initialize() {
        line(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})");
        EXPECT_EQ(next()["id"], 0);
        service->wait_for_handshake();
    }

    std::shared_ptr<test::FakeHandler> handler;
    std::unique_ptr<StdioService> service;

private:
    // -1 marks an end that is closed or not yet opened.
    int in_[2] = {-1, -1};
    int out_[2] = {-1, -1};
    boost::asio::thread_pool pool_{8};
    std::string buffer_;
};

// The callback passed to start has run by the time initialize() returns. The initialized
// notification is passed to the handler exactly once.
TEST(StdioTransport, HandshakeThenRequestsAndCleanClose) {
    StdioHarness h;
    bool called = false;
    h.service->start([&] { called = true; });
    h.initialize();
    EXPECT_TRUE(called);
    h.line(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    h.line(R"({"jsonrpc":"2.0","id":"p","method":"ping"})");
    EXPECT_EQ(h.next(), json::parse(R"({"jsonrpc":"2.0","id":"p","result":{}})"));
    h.close_input();
    EXPECT_EQ(h.service->wait(), QuitReason::Closed);
    EXPECT_EQ(h.handler->notifications.load(), 1);
}

// Before the handshake, ping is answered and bad JSON gets kParseError. The blank line gives no
// output, or initialize() would read the wrong line. The early initialized notification never
// reaches the handler, so the count stays 0.
TEST(StdioTransport, BeforeTheHandshakePingIsAnsweredAndBadLinesGetErrors) {
    StdioHarness h;
    h.service->start();
    h.line(R"({"jsonrpc":"2.0","id":1,"method":"ping"})");
    EXPECT_EQ(h.next()["result"], json::object());
    h.line("not json");
    EXPECT_EQ(h.next()["error"]["code"], kParseError);
    h.line("");  // a blank line is no message
    h.line(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");  // ignored before the handshake
    h.initialize();
    EXPECT_EQ(h.handler->notifications.load(), 0);
}

// A non-initialize request first is answered with kInvalidRequest under its own id.
// wait_for_handshake then throws Error naming the method in quotes.
TEST(StdioTransport, AnotherRequestFirstIsAnsweredAndFailsTheHandshake) {
    StdioHarness h;
    h.service->start();
    h.line(R"({"jsonrpc":"2.0","id":9,"method":"tools/list"})");
    json answer = h.next();
    EXPECT_EQ(answer["id"], 9);
    EXPECT_EQ(answer["error"]["code"], kInvalidRequest);
    try {
        h.service->wait_for_handshake();
        FAIL() << "the handshake should have failed";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "MCP handshake failed: expected an initialize request, received \"tools/list\"");
    }
}

TEST(StdioTransport, InputEndingBeforeInitializeFailsTheHandshake) {
    StdioHarness h;
    h.service->start();
    h.close_input();
    // End of input before any initialize also makes the handshake wait throw.
    EXPECT_THROW(h.service->wait_for_handshake(), Error);
}

// Each rendezvous call with count 3 blocks until three are running at once. A service that ran
// requests one at a time would never answer, and next() would return null after its 60-second
// limit.
TEST(StdioTransport, RequestsRunConcurrently) {
    StdioHarness h;
    h.service->start();
    h.initialize();
    // Each call returns only when all three are running at once.
    for (int id = 1; id <= 3; ++id) h.line(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"rendezvous","params":{"count":3}})");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(h.next()["result"]["met"], true);
}

// The handler's notification and its answer must come out in that order on the one output pipe.
TEST(StdioTransport, ANotificationSentByAHandlerPrecedesItsAnswer) {
    StdioHarness h;
    h.service->start();
    h.initialize();
    h.line(R"({"jsonrpc":"2.0","id":5,"method":"notify_then_answer"})");
    json first = h.next();
    json second = h.next();
    EXPECT_EQ(first, json::parse(R"({"jsonrpc":"2.0","method":"notifications/test","params":{"n":1}})"));
    EXPECT_EQ(second["id"], 5);
    EXPECT_EQ(second["result"]["sent"], true);
}

// The slow handler blocks until it is cancelled; wait_for_slow confirms it started. The ping
// answer after the cancellation shows the reader went on. The handler sees its cancellation once,
// and no line follows within 200 ms.
TEST(StdioTransport, ACancelledRequestStopsAndGetsNoAnswer) {
    StdioHarness h;
    h.service->start();
    h.initialize();
    h.line(R"({"jsonrpc":"2.0","id":"slow-1","method":"slow"})");
    ASSERT_TRUE(h.handler->wait_for_slow());
    h.line(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"slow-1","reason":"user"}})");
    h.line(R"({"jsonrpc":"2.0","id":2,"method":"ping"})");
    EXPECT_EQ(h.next()["id"], 2);
    h.close_input();
    EXPECT_EQ(h.service->wait(), QuitReason::Closed);
    EXPECT_EQ(h.handler->cancelled_seen.load(), 1);
    EXPECT_TRUE(h.next(std::chrono::milliseconds(200)).is_null()) << "a cancelled request was answered";
}

TEST(StdioTransport, BadInputIsAnsweredAndServingGoesOn) {
    StdioHarness h;
    h.service->start();
    h.initialize();
    std::string huge = R"({"jsonrpc":"2.0","id":"big","method":"echo","params":{"text":")" + std::string(10 * 1024 * 1024, 'x') + "\"}}";
    // Each case gives the input line, the id the answer must carry and the expected error code.
    struct Case {
        std::string line;
        json expected_id;
        int code;  // 0: a result
    };
    // A 300-level nesting and the out-of-range number -1e400 are refused as parse errors with a
    // null id. boom answers with kInternalError. The ten-megabyte echo must come back with all of
    // its text.
    const Case cases[] = {
        {"{not json", nullptr, kParseError},
        {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", nullptr, kInvalidRequest},
        {R"({"jsonrpc":"2.0","id":3,"method":"no/such"})", 3, kMethodNotFound},
        {R"({"jsonrpc":"2.0","id":4,"method":"notifications/initialized"})", 4, kMethodNotFound},
        {R"({"jsonrpc":"2.0","id":5,"method":"boom"})", 5, kInternalError},
        {std::string(300, '[') + std::string(300, ']'), nullptr, kParseError},
        {R"({"jsonrpc":"2.0","id":6,"method":"echo","params":{"n":-1e400}})", nullptr, kParseError},
        {huge, "big", 0},
    };
    for (const auto& c : cases) {
        h.line(c.line);
        json answer = h.next();
        EXPECT_EQ(answer["id"], c.expected_id) << c.line.substr(0, 60);
        if (c.code == 0) {
            // The test checks only the length, which still fails on any shortening of the 10 MiB
            // text.
            EXPECT_EQ(answer["result"]["text"].get<std::string>().size(), 10u * 1024 * 1024);
        } else {
            EXPECT_EQ(answer["error"]["code"], c.code) << c.line.substr(0, 60);
        }
    }
    // After every bad line the service still answers normally.
    h.line(R"({"jsonrpc":"2.0","id":"after","method":"ping"})");
    EXPECT_EQ(h.next()["id"], "after");
}

// The second line has no newline, yet end of input still hands it to the handler. Both answers are
// written by the time wait returns, in either order, so the ids are compared as a set.
TEST(StdioTransport, RequestsStillRunningWhenTheInputEndsAreAnswered) {
    StdioHarness h;
    h.service->start();
    h.initialize();
    h.write(R"({"jsonrpc":"2.0","id":1,"method":"echo","params":{"a":1}})" "\n"
            R"({"jsonrpc":"2.0","id":2,"method":"echo","params":{"b":2}})");  // the last line has no newline
    h.close_input();
    EXPECT_EQ(h.service->wait(), QuitReason::Closed);
    std::set<int> ids;
    for (int i = 0; i < 2; ++i) ids.insert(h.next()["id"].get<int>());
    EXPECT_EQ(ids, (std::set<int>{1, 2}));
}

// The client has gone: a request still waiting is cut short (it sees its cancellation) and
// answered, and the service ends without waiting for what the request waited on.
TEST(StdioTransport, ARequestStillWaitingWhenTheInputEndsIsCutShortAndAnswered) {
    StdioHarness h;
    h.service->start();
    h.initialize();
    h.line(R"({"jsonrpc":"2.0","id":"slow-1","method":"slow"})");
    ASSERT_TRUE(h.handler->wait_for_slow());
    h.close_input();
    EXPECT_EQ(h.service->wait(), QuitReason::Closed);
    json answer = h.next();
    EXPECT_EQ(answer["id"], "slow-1");
    // The result comes from the handler itself, which reports that it saw the cancellation instead
    // of running to its normal end.
    EXPECT_EQ(answer["result"]["cancelled"], true) << answer;
}

// What a request waits on beyond its cancellation flag (a lock another process holds, say) is
// ended by the end hook, which runs before the service waits for the requests still running.
TEST(StdioTransport, TheEndHookRunsBeforeTheRequestsStillRunningAreWaitedFor) {
    StdioHarness h;
    int ends = 0;
    // The second argument to start is the end hook. It counts its runs and releases the held
    // handler by setting let_go.
    h.service->start({}, [&] {
        ++ends;
        h.handler->let_go.store(true);
    });
    h.initialize();
    h.line(R"({"jsonrpc":"2.0","id":"held-1","method":"held"})");
    // Polls up to 5000 times at 2 ms (about 10 seconds) until the held handler has started, so the
    // input ends while it is still waiting.
    for (int i = 0; i < 5000 && h.handler->held_started.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(h.handler->held_started.load(), 1);
    h.close_input();
    EXPECT_EQ(h.service->wait(), QuitReason::Closed);
    EXPECT_EQ(ends, 1);
    json answer = h.next();
    EXPECT_EQ(answer["id"], "held-1");
    // let_go reads true only if the hook ran before the held request finished.
    EXPECT_EQ(answer["result"]["let_go"], true) << "the service waited for the request before the hook ran";
}

// No thread can be started for a request: it is answered at once with an internal error, the
// failure is logged, and the end of the input does not wait for it.
TEST(StdioTransport, ARequestNoThreadCanRunIsAnsweredWithAnErrorAtOnce) {
    // start_thread always throws EAGAIN, so any post that needs a new thread fails. pool is
    // declared before h, so it outlives the harness and the service that posts to it.
    platform::BlockingPool pool({.max_threads = 8,
                                 .keep_alive = std::chrono::seconds(60),
                                 .start_thread = [](std::function<void()>) -> std::thread {
                                     throw std::system_error(EAGAIN, std::generic_category(), "no thread");
                                 }});
    // Captures log messages at error level for the check below.
    testing::LogCapture logs("error");
    // Every request goes through the failing pool instead of the harness's thread pool.
    StdioHarness h([&pool](std::function<void()> work) { pool.post(std::move(work)); });
    h.service->start();
    h.initialize();
    h.line(R"({"jsonrpc":"2.0","id":7,"method":"echo","params":{"a":1}})");
    json answer = h.next();
    EXPECT_EQ(answer["id"], 7);
    EXPECT_EQ(answer["error"]["code"], kInternalError) << answer;
    EXPECT_EQ(answer["error"]["message"], "Internal error: no thread could be started for the request");
    EXPECT_TRUE(logs.contains("request dropped unrun: no thread could be started for it method=echo request_id=7"))
        << ::testing::PrintToString(logs.messages());
    h.close_input();
    EXPECT_EQ(h.service->wait(), QuitReason::Closed);
}

// cancel ends the service while its input is still open, and wait reports Cancelled instead of
// Closed.
TEST(StdioTransport, CancellingEndsTheServiceWithReasonCancelled) {
    StdioHarness h;
    h.service->start();
    h.initialize();
    h.service->cancel();
    EXPECT_EQ(h.service->wait(), QuitReason::Cancelled);
}

TEST(StdioTransport, ThePeerFailsOnceTheOutputIsClosed) {
    StdioHarness h;
    h.service->start();
    h.initialize();
    h.close_input();
    h.service->wait();
    // Once the service has ended, notify through its peer returns an error value instead of
    // writing.
    auto error = h.service->peer()->notify("notifications/tools/list_changed");
    ASSERT_TRUE(error.has_value());
}

}  // namespace
}  // namespace vantrel::mcp
