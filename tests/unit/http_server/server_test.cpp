// The HTTP server itself: bodies, streamed answers, limits, and the graceful stop.

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "http_server/router.hpp"
#include "http_server/server.hpp"
#include "platform/blocking_pool.hpp"
#include "platform/runtime.hpp"
#include "support/http_client.hpp"

namespace vantrel::http_server {
namespace {

using testing::HttpCall;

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
