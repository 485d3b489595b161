// The HTTP server itself: bodies, streamed answers, limits, and the graceful stop.

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <mutex>
#include <thread>

#include "http_server/router.hpp"
#include "http_server/server.hpp"
#include "platform/blocking_pool.hpp"
#include "platform/runtime.hpp"
#include "support/http_client.hpp"
#include "support/log_capture.hpp"

namespace vantrel::http_server {
namespace {

using testing::HttpCall;

// A raw client connection, for requests sent in pieces and answers read by hand.
class Client {
public:
    // Connects at once unless told to wait for connect().
    explicit Client(std::uint16_t port, bool now = true) : fd_(::socket(AF_INET, SOCK_STREAM, 0)), port_(port) {
        if (now) connect();
    }
    void connect() {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port_);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    }
    ~Client() { close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return connected_; }
    void send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return;
            sent += static_cast<std::size_t>(n);
        }
    }
    // Reads until `text` has arrived (true) or the server closes, or `limit` passes (false).
    bool read_until(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (got_.find(text) == std::string::npos) {
            if (!read_some(deadline)) return false;
        }
        return true;
    }
    // True when the server closes the connection before `limit` passes.
    bool closed_by_server(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (read_some(deadline)) {
        }
        return eof_;
    }
    // True when something arrived, waiting at most `limit`.
    bool answered_within(std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        return !got_.empty() || read_some(deadline);
    }
    const std::string& got() const { return got_; }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    bool read_some(std::chrono::steady_clock::time_point deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || eof_) return false;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char chunk[4096];
        ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n <= 0) {
            eof_ = true;
            return false;
        }
        got_.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    int fd_;
    std::uint16_t port_;
    bool connected_ = false;
    bool eof_ = false;
    std::string got_;
};

std::string head(const std::string& method, const std::string& extra = "") {
    return method + " / HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra + "\r\n";
}

class Served : public ::testing::Test {
protected:
    void start(Handler app, ServerLimits limits = {}) {
        server = std::make_unique<HttpServer>(
            runtime.io(), [this](std::function<void()> work) { boost::asio::post(runtime.blocking(), std::move(work)); },
            limits);
        server->bind(0);
        server->start(std::move(app));
    }
    void TearDown() override {
        if (server) {
            server->stop();
            server->wait();
        }
    }
    std::uint16_t port() const { return server->port(); }

    platform::Runtime runtime;
    std::unique_ptr<HttpServer> server;
};

TEST_F(Served, EchoesBodiesAndHeadersAndKeepsTheConnectionOpen) {
    start([](Request r, Responder respond) {
        Response answer = Response::text(200, r.method + " " + r.path + " " + r.query + " " + r.body);
        answer.headers.emplace_back("x-seen", std::string(r.header("x-test").value_or("-")));
        respond(std::move(answer));
    });
    auto reply = testing::http(port(), HttpCall{"POST", "/a/b?c=d", {{"X-Test", "yes"}}, "payload"});
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, "POST /a/b c=d payload");
    EXPECT_EQ(reply.header("x-seen"), "yes");
    EXPECT_NE(reply.header("connection"), "close");
}

// A body in pieces is sent as the pieces one after another, with their whole length; a piece
// shared by several answers (larger than one write) arrives whole in each.
TEST_F(Served, ABodyInPiecesArrivesWholeInEveryAnswerThatSharesAPiece) {
    std::string big(300 * 1024, 'x');
    for (std::size_t i = 0; i < big.size(); i += 997) big[i] = static_cast<char>('a' + i % 26);
    auto shared = std::make_shared<const std::string>(big);
    start([shared](Request r, Responder respond) {
        respond(Response::json(200, BodyPieces{std::make_shared<const std::string>("[" + r.path + ","), shared,
                                               std::make_shared<const std::string>("]")}));
    });
    for (const std::string path : {"/one", "/two"}) {
        auto reply = testing::http(port(), HttpCall{"GET", path, {}, ""});
        EXPECT_EQ(reply.status, 200u);
        EXPECT_EQ(reply.header("content-type"), "application/json");
        EXPECT_EQ(reply.header("content-length"), std::to_string(big.size() + path.size() + 3));
        EXPECT_TRUE(reply.body == "[" + path + "," + big + "]") << path << ": " << reply.body.size() << " bytes";
    }
}

TEST_F(Served, AClientWaitingForContinueIsToldToGoOn) {
    start([](Request r, Responder respond) { respond(Response::text(200, r.body)); });
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::string head = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n";
    ::send(fd, head.data(), head.size(), 0);
    std::string got;
    char chunk[512];
    while (got.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        ASSERT_GT(n, 0);
        got.append(chunk, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, "HTTP/1.1 100 Continue\r\n\r\n");
    ::send(fd, "body", 4, 0);
    got.clear();
    while (got.find("body") == std::string::npos) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        ASSERT_GT(n, 0);
        got.append(chunk, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got.rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
    ::close(fd);
}

TEST_F(Served, ABodyOverTheLimitIsRefused) {
    ServerLimits limits;
    limits.body_limit = 1024;
    start([](Request, Responder respond) { respond(Response::empty(204)); }, limits);
    EXPECT_EQ(testing::http(port(), HttpCall{"POST", "/", {}, std::string(1024, 'x')}).status, 204u);
    EXPECT_EQ(testing::http(port(), HttpCall{"POST", "/", {}, std::string(1025, 'x')}).status, 413u);
}

TEST_F(Served, AHandlerThatNeverAnswersGets500) {
    start([](Request, Responder) {});
    EXPECT_EQ(testing::http(port(), HttpCall{"GET", "/"}).status, 500u);
}

TEST_F(Served, StreamsFlowAsProducedAndEndWhenTheClientLeaves) {
    auto stream = std::make_shared<BodyStream>();
    std::atomic<bool> ended{false};
    stream->on_end([&] { ended = true; });
    start([stream](Request, Responder respond) { respond(Response::event_stream(stream)); });
    {
        testing::HttpStream client(port(), HttpCall{"GET", "/events"});
        EXPECT_EQ(client.status(), 200u);
        EXPECT_EQ(client.header("content-type"), "text/event-stream");
        EXPECT_EQ(client.header("cache-control"), "no-cache");
        stream->send("data: one\n\n");
        EXPECT_TRUE(client.read_until("data: one\n\n"));
        stream->send("data: two\n\n");
        EXPECT_TRUE(client.read_until("data: two\n\n"));
    }
    for (int i = 0; i < 2000 && !ended; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(ended.load());
    EXPECT_FALSE(stream->send("late"));
}

TEST_F(Served, StopEndsStreamsAndIdleConnectionsAndRefusesNewOnes) {
    auto stream = std::make_shared<BodyStream>();
    start([stream](Request r, Responder respond) {
        if (r.path == "/events") return respond(Response::event_stream(stream));
        respond(Response::text(200, "ok"));
    });
    testing::HttpStream events(port(), HttpCall{"GET", "/events"});
    ASSERT_EQ(events.status(), 200u);
    // A keep-alive connection, idle after one answer.
    int idle = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(idle, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ASSERT_EQ(::send(idle, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    std::string answer;
    char chunk[512];
    while (answer.find("ok") == std::string::npos) {
        ssize_t n = ::recv(idle, chunk, sizeof chunk, 0);
        ASSERT_GT(n, 0);
        answer.append(chunk, static_cast<std::size_t>(n));
    }
    std::uint16_t was = port();

    server->stop();
    EXPECT_TRUE(events.read_to_end(std::chrono::seconds(5)));
    server->wait();
    char byte;
    EXPECT_EQ(::recv(idle, &byte, 1, 0), 0) << "the idle connection was closed";
    ::close(idle);
    EXPECT_EQ(testing::http(was, HttpCall{"GET", "/"}, std::chrono::seconds(2)).status, 0u);
}

// A client that holds a connection without finishing a request loses it after the idle time:
// whether it sent nothing, part of a head, part of a body, or nothing after an answer.
TEST_F(Served, AConnectionThatStopsSendingIsClosedAfterTheIdleTime) {
    ServerLimits limits;
    limits.idle_timeout = std::chrono::seconds(1);
    start([](Request r, Responder respond) { respond(Response::text(200, "seen " + r.body)); }, limits);
    struct Case {
        const char* name;
        std::string sent;
    };
    const Case cases[] = {
        {"nothing sent", ""},
        {"a head that never ends", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: "},
        {"a body that stops", head("POST", "Content-Length: 10\r\n") + "abc"},
        {"a chunked body that stops", head("POST", "Transfer-Encoding: chunked\r\n") + "3\r\nabc\r\n"},
        {"idle after an answer", head("GET")},
    };
    for (const auto& c : cases) {
        Client client(port());
        ASSERT_TRUE(client.connected()) << c.name;
        client.send(c.sent);
        EXPECT_TRUE(client.closed_by_server(std::chrono::seconds(10))) << c.name;
    }
    // A request that keeps coming within the idle time is read whole.
    Client slow(port());
    slow.send(head("POST", "Content-Length: 6\r\n"));
    for (const char* piece : {"ab", "cd", "ef"}) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        slow.send(piece);
    }
    EXPECT_TRUE(slow.read_until("seen abcdef")) << slow.got();
}

// The idle time bounds what the client sends, never how long the answer takes.
TEST_F(Served, AnAnswerSlowerThanTheIdleTimeStillArrives) {
    ServerLimits limits;
    limits.idle_timeout = std::chrono::milliseconds(100);
    start([](Request, Responder respond) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        respond(Response::text(200, "late"));
    }, limits);
    EXPECT_EQ(testing::http(port(), HttpCall{"GET", "/"}).body, "late");
}

// Bodies take their room from one budget before they are read; a body that would pass it is
// answered 503 without being read, and the room comes back once a request is answered.
TEST_F(Served, BodiesBeyondTheBudgetAreRefusedBeforeTheyAreRead) {
    ServerLimits limits;
    limits.body_limit = 1000;
    limits.body_budget = 1500;
    start([](Request r, Responder respond) { respond(Response::text(200, std::to_string(r.body.size()))); }, limits);

    // The 100 Continue says the server has taken the room for this body.
    Client holding(port());
    holding.send(head("POST", "Content-Length: 1000\r\nExpect: 100-continue\r\n"));
    ASSERT_TRUE(holding.read_until("100 Continue"));
    holding.send(std::string(400, 'x'));

    Client declared(port());
    declared.send(head("POST", "Content-Length: 600\r\nExpect: 100-continue\r\n"));
    ASSERT_TRUE(declared.read_until("\r\n\r\n"));
    EXPECT_EQ(declared.got().rfind("HTTP/1.1 503", 0), 0u) << declared.got();
    EXPECT_TRUE(declared.closed_by_server());

    Client chunked(port());
    chunked.send(head("POST", "Transfer-Encoding: chunked\r\n") + "258\r\n" + std::string(600, 'y') + "\r\n");
    ASSERT_TRUE(chunked.read_until("\r\n\r\n"));
    EXPECT_EQ(chunked.got().rfind("HTTP/1.1 503", 0), 0u) << chunked.got();

    // What fits is read as usual, and an answered body gives its room back.
    EXPECT_EQ(testing::http(port(), HttpCall{"POST", "/", {}, std::string(500, 'z')}).body, "500");
    holding.send(std::string(600, 'x'));
    ASSERT_TRUE(holding.read_until("1000"));
    EXPECT_EQ(testing::http(port(), HttpCall{"POST", "/", {}, std::string(1000, 'z')}).body, "1000");
}

// What a chunked request holds beside its body (its chunk-size lines with their extensions, its
// trailer) is bounded as a head is: a line or trailer that never ends is answered 400 and the
// connection closed once it passes the head limit, instead of being read without end. The idle
// time is short, so a server that kept reading would close the connection without an answer.
TEST_F(Served, ChunkLinesAndTrailersAreBoundedAsAHeadIs) {
    ServerLimits limits;
    limits.idle_timeout = std::chrono::seconds(2);
    start([](Request r, Responder respond) { respond(Response::text(200, "seen " + r.body)); }, limits);
    const std::string chunked = head("POST", "Transfer-Encoding: chunked\r\n");
    const std::string endless(1024 * 1024, 'a');
    struct Case {
        const char* name;
        std::string sent;
    };
    const Case cases[] = {
        {"a chunk extension", chunked + "3;ext=" + endless},
        {"the zeros of a chunk size", chunked + std::string(endless.size(), '0')},
        {"a trailer field", chunked + "3\r\nabc\r\n0\r\nX-Trailer: " + endless},
        {"many trailer fields", [&] {
             std::string fields = chunked + "0\r\n";
             while (fields.size() < endless.size()) fields += "X-T: v\r\n";
             return fields;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Client client(port());
        client.send(c.sent);
        EXPECT_TRUE(client.read_until("\r\n\r\n")) << client.got();
        EXPECT_EQ(client.got().rfind("HTTP/1.1 400", 0), 0u) << client.got();
        EXPECT_TRUE(client.closed_by_server());
    }

    // Lines and trailers within the limit are read as before.
    const std::string long_text(60 * 1024, 'b');
    Client within(port());
    within.send(chunked + "3;ext=" + long_text + "\r\nabc\r\n" + std::string(40, '0') + "\r\nX-Trailer: " + long_text +
                "\r\n\r\n");
    EXPECT_TRUE(within.read_until("seen abc")) << within.got().substr(0, 200);
}

// Beyond the cap a new connection waits to be accepted until an open one closes.
TEST_F(Served, ConnectionsBeyondTheCapWaitUntilOneCloses) {
    ServerLimits limits;
    limits.max_connections = 2;
    start([](Request r, Responder respond) { respond(Response::text(200, "answer " + r.path)); }, limits);
    Client first(port());
    Client second(port());
    Client third(port());
    third.send("GET /third HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    first.send("GET /first HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    second.send("GET /second HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(first.read_until("answer /first"));
    ASSERT_TRUE(second.read_until("answer /second"));
    EXPECT_FALSE(third.answered_within(std::chrono::milliseconds(300))) << third.got();
    first.close();
    EXPECT_TRUE(third.read_until("answer /third")) << third.got();
}

// With every file of the process in use, accepting waits instead of failing again and again,
// and says so once; once files are there again the waiting connection is taken. Nothing is
// checked while no file is left.
TEST_F(Served, AcceptingWithoutFilesWaitsInsteadOfTryingAgainAndAgain) {
#ifdef VANTREL_TYPE_CHECKS_NEED_FILES
    GTEST_SKIP() << "the undefined-behaviour sanitizer's type checks need files of their own";
#endif
    ServerLimits limits;
    limits.max_connections = 100;
    start([](Request, Responder respond) { respond(Response::text(200, "here")); }, limits);
    Client waiting(port(), false);  // its socket is made while files remain

    testing::LogCapture log("warn");
    rlimit was{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
    rlimit lowered = was;
    lowered.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    std::vector<int> taken;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
    waiting.connect();
    waiting.send(head("GET"));
    // Long enough for a server that tries again and again to have said so several times.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    bool answered_without_a_file = waiting.answered_within(std::chrono::milliseconds(1));
    std::size_t said = log.count("failed to accept a connection");
    for (int fd : taken) ::close(fd);
    ::setrlimit(RLIMIT_NOFILE, &was);

    EXPECT_FALSE(answered_without_a_file);
    EXPECT_EQ(said, 1u);
    EXPECT_TRUE(waiting.read_until("here")) << waiting.got();
}

// The stop waits for answers being written and handled only for its grace; then whatever is
// still open is closed and the wait ends.
TEST_F(Served, TheStopClosesWhatIsStillOpenWhenItsGraceEnds) {
    ServerLimits limits;
    limits.stop_grace = std::chrono::milliseconds(300);
    std::mutex mutex;
    std::vector<Responder> held;
    std::promise<void> holding;
    start([&](Request r, Responder respond) {
        if (r.path == "/big") return respond(Response::text(200, std::string(32 * 1024 * 1024, 'b')));
        std::lock_guard lock(mutex);
        held.push_back(respond);
        holding.set_value();
    }, limits);
    // A client that reads the start of a large answer and then stops reading.
    Client reader(port());
    reader.send("GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(reader.read_until("bbbb"));
    // A request whose handler has not answered.
    Client waiting(port());
    waiting.send("GET /held HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    holding.get_future().wait();

    server->stop();
    auto stopped = std::async(std::launch::async, [this] { server->wait(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_TRUE(waiting.closed_by_server(std::chrono::seconds(5)));

    // A late answer goes nowhere.
    reader.close();
    std::lock_guard lock(mutex);
    for (auto& respond : held) respond(Response::text(200, "late"));
    stopped.wait();
}

TEST_F(Served, BindingAPortInUseFailsWithTheSystemsMessage) {
    start([](Request, Responder respond) { respond(Response::empty(204)); });
    HttpServer second(runtime.io(), [](std::function<void()> work) { work(); });
    try {
        second.bind(port());
        FAIL() << "the second bind should fail";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "Address already in use");
    }
}

}  // namespace
}  // namespace vantrel::http_server
