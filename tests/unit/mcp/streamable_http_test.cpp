// The streamable-HTTP transport in process, behind the real HTTP server, driven by a plain
// HTTP client.

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <nlohmann/json.hpp>

#include <future>
#include <thread>

#include "fake_handler.hpp"
#include "http_server/server.hpp"
#include "mcp/streamable_http.hpp"
#include "platform/blocking_pool.hpp"
#include "platform/runtime.hpp"
#include "support/http_client.hpp"

namespace vantrel::mcp {
namespace {

using nlohmann::json;
using testing::HttpCall;
using testing::HttpStream;

// The initialize request carries no session header, and each post of it opens a new session.
const std::string kInit = R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})";

// Runs a StreamableHttpService behind a real HttpServer on a free port. The factory returns the
// same FakeHandler for every session, so tests read one handler's counters. Members start in
// declaration order, so runtime exists before server uses its io and blocking pool.
class HttpHarness {
public:
    explicit HttpHarness(StreamableHttpSettings settings = {})
        : service([this] { return handler; }, settings),
          server(runtime.io(), [this](std::function<void()> work) { boost::asio::post(runtime.blocking(), std::move(work)); }) {
        server.bind(0);
        server.start(service.handler());
    }
    // Cancelling the service first ends open streams and waiting requests, so server.wait() is not
    // held up by them.
    ~HttpHarness() {
        service.cancel();
        server.stop();
        server.wait();
    }

    testing::HttpReply post(const std::string& body, const std::string& session = {}, testing::Headers extra = {}) {
        // The Accept header lists both types, because an answer may come back as JSON or as an
        // event stream.
        HttpCall call{"POST", "/mcp", {{"Content-Type", "application/json"}, {"Accept", "application/json, text/event-stream"}}, body};
        if (!session.empty()) call.headers.emplace_back("Mcp-Session-Id", session);
        for (auto& h : extra) call.headers.push_back(h);
        return testing::http(server.port(), call);
    }

    std::string open_session() {
        auto reply = post(kInit);
        EXPECT_EQ(reply.status, 200u);
        // A missing header yields "", which later calls treat as having no session header.
        return reply.header("mcp-session-id").value_or("");
    }

    HttpCall get_call(const std::string& session) {
        return HttpCall{"GET", "/mcp", {{"Accept", "text/event-stream"}, {"Mcp-Session-Id", session}}, ""};
    }

    std::shared_ptr<test::FakeHandler> handler = std::make_shared<test::FakeHandler>();
    platform::Runtime runtime;
    StreamableHttpService service;
    http_server::HttpServer server;
};

// Builds a one-line JSON-RPC request; params defaults to an empty object.
std::string request(int id, const std::string& method, const json& params = json::object()) {
    return json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump();
}

TEST(StreamableHttp, InitializeOpensASessionAnsweredWithJson) {
    HttpHarness h;
    auto reply = h.post(kInit);
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.header("content-type"), "application/json");
    auto id = reply.header("mcp-session-id");
    ASSERT_TRUE(id);
    EXPECT_EQ(id->size(), 36u);
    // The session id must be 36 characters, each a visible ASCII character (0x21 to 0x7E).
    for (char c : *id) EXPECT_TRUE(c >= 0x21 && c <= 0x7E);
    EXPECT_EQ(json::parse(reply.body)["result"]["protocolVersion"], "2025-06-18");
    EXPECT_NE(h.open_session(), *id) << "each initialize opens its own session";
    // Both initialize posts left a live session behind.
    EXPECT_EQ(h.service.session_count(), 2u);
}

TEST(StreamableHttp, SessionRules) {
    HttpHarness h;
    std::string session = h.open_session();
    struct Case {
        const char* name;
        std::string body;
        std::string session;
        testing::Headers extra;
        unsigned status;
    };
    // Without a session header the reply is 400, and an unknown session gets 404 with
    // kSessionNotFoundBody. A protocol version header is accepted only when supported.
    // Notifications and client responses get 202 with an empty body. Invalid JSON and an empty
    // batch get 400.
    const Case cases[] = {
        {"no session header", request(2, "ping"), "", {}, 400},
        {"unknown session", request(2, "ping"), "not-a-session", {}, 404},
        {"known session", request(2, "ping"), session, {}, 200},
        {"supported version", request(2, "ping"), session, {{"MCP-Protocol-Version", "2025-06-18"}}, 200},
        {"unsupported version", request(2, "ping"), session, {{"MCP-Protocol-Version", "1999-01-01"}}, 400},
        {"notification", R"({"jsonrpc":"2.0","method":"notifications/initialized"})", session, {}, 202},
        {"response from the client", R"({"jsonrpc":"2.0","id":9,"result":{}})", session, {}, 202},
        {"invalid JSON", "{", session, {}, 400},
        {"batch", "[]", session, {}, 400},
    };
    for (const auto& c : cases) {
        auto reply = h.post(c.body, c.session, c.extra);
        EXPECT_EQ(reply.status, c.status) << c.name << ": " << reply.body;
        if (c.status == 404) {
            EXPECT_EQ(reply.body, kSessionNotFoundBody) << c.name;
        }
        if (c.status == 202) {
            EXPECT_EQ(reply.body, "") << c.name;
        }
    }
}

TEST(StreamableHttp, DeleteEndsTheSession) {
    HttpHarness h;
    std::string session = h.open_session();
    // After DELETE the session is gone from the count, and later posts to it get 404.
    auto gone = testing::http(h.server.port(), HttpCall{"DELETE", "/mcp", {{"Mcp-Session-Id", session}}, ""});
    EXPECT_EQ(gone.status, 200u);
    EXPECT_EQ(h.service.session_count(), 0u);
    auto after = h.post(request(2, "ping"), session);
    EXPECT_EQ(after.status, 404u);
    EXPECT_EQ(after.body, kSessionNotFoundBody);
    auto other = testing::http(h.server.port(), HttpCall{"PUT", "/mcp", {}, ""});
    // Methods other than GET, POST and DELETE on /mcp get 405.
    EXPECT_EQ(other.status, 405u);
}

TEST(StreamableHttp, ConcurrentRequestsOfOneSessionRunTogether) {
    HttpHarness h;
    std::string session = h.open_session();
    // Each post runs on its own thread. rendezvous answers only once all three are running, so the
    // replies prove the session's requests run together.
    std::vector<std::future<testing::HttpReply>> replies;
    for (int i = 0; i < 3; ++i) {
        replies.push_back(std::async(std::launch::async, [&, i] {
            return h.post(request(10 + i, "rendezvous", {{"count", 3}}), session);
        }));
    }
    for (auto& r : replies) EXPECT_EQ(json::parse(r.get().body)["result"]["met"], true);
}

// A notification sent before the answer switches the reply to an event stream. The stream opens
// with a retry line, and the note comes before the answer.
TEST(StreamableHttp, ANotificationBeforeTheAnswerTurnsTheAnswerIntoAnEventStream) {
    HttpHarness h;
    std::string session = h.open_session();
    auto reply = h.post(request(3, "notify_then_answer"), session);
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.header("content-type"), "text/event-stream");
    std::string note = "event: message\ndata: {\"jsonrpc\":\"2.0\",\"method\":\"notifications/test\",\"params\":{\"n\":1}}\n\n";
    std::string answer = "event: message\ndata: {\"jsonrpc\":\"2.0\",\"id\":3,\"result\":{\"sent\":true}}\n\n";
    auto at_note = reply.body.find(note);
    auto at_answer = reply.body.find(answer);
    ASSERT_NE(at_note, std::string::npos) << reply.body;
    ASSERT_NE(at_answer, std::string::npos) << reply.body;
    EXPECT_LT(at_note, at_answer);
    EXPECT_EQ(reply.body.find("retry: 3000\n\n"), 0u);
}

TEST(StreamableHttp, SessionStreamCarriesQueuedMessagesUpToTheQueueSize) {
    HttpHarness h;
    std::string session = h.open_session();
    // remember_peer stores the session's peer. notify_remembered later sends through it while no
    // GET stream is open, so those messages queue up.
    h.post(request(2, "remember_peer"), session);
    for (int i = 0; i < 16; ++i) {
        auto sent = json::parse(h.post(request(100 + i, "notify_remembered", {{"i", i}}), session).body);
        EXPECT_EQ(sent["result"]["sent"], true) << i;
    }
    // Sixteen queued messages fit, and the seventeenth send reports an error inside its result.
    auto full = json::parse(h.post(request(200, "notify_remembered", {{"i", 16}}), session).body);
    EXPECT_TRUE(full["result"].contains("error")) << full.dump();

    HttpStream stream(h.server.port(), h.get_call(session));
    EXPECT_EQ(stream.status(), 200u);
    EXPECT_EQ(stream.header("content-type"), "text/event-stream");
    // The new stream replays the queue up to i=15, after the opening retry line, and never carries
    // i=16.
    EXPECT_TRUE(stream.read_until("\"params\":{\"i\":15}"));
    EXPECT_EQ(stream.body().find("retry: 3000\n\n"), 0u);
    EXPECT_EQ(stream.body().find("\"i\":16"), std::string::npos);

    // Once the stream is open, messages go straight to it.
    h.post(request(300, "notify_remembered", {{"i", 99}}), session);
    EXPECT_TRUE(stream.read_until("\"params\":{\"i\":99}"));

    // A second GET on the same session while the first is open gets 409, and a GET without the
    // event-stream Accept gets 406.
    HttpStream second(h.server.port(), h.get_call(session));
    EXPECT_EQ(second.status(), 409u);
    auto no_accept = testing::http(h.server.port(), HttpCall{"GET", "/mcp", {{"Mcp-Session-Id", session}}, ""});
    EXPECT_EQ(no_accept.status, 406u);
}

TEST(StreamableHttp, QuietStreamsGetKeepAlivePings) {
    StreamableHttpSettings settings;
    // With a 20 ms keep-alive, a quiet stream shows two ping comments in a row.
    settings.keep_alive = std::chrono::milliseconds(20);
    HttpHarness h(settings);
    std::string session = h.open_session();
    HttpStream stream(h.server.port(), h.get_call(session));
    EXPECT_TRUE(stream.read_until(": ping\n\n: ping\n\n"));
}

TEST(StreamableHttp, CancellationNotificationStopsTheRequest) {
    HttpHarness h;
    std::string session = h.open_session();
    auto slow = std::async(std::launch::async, [&] { return h.post(request(7, "slow"), session); });
    ASSERT_TRUE(h.handler->wait_for_slow());
    // The cancellation arrives as its own post on the same session and is accepted with 202.
    EXPECT_EQ(h.post(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":7}})", session).status, 202u);
    auto reply = slow.get();
    EXPECT_EQ(h.handler->cancelled_seen.load(), 1);
    // The slow post then ends with 202 and an empty body instead of a JSON-RPC answer.
    EXPECT_EQ(reply.status, 202u) << "a cancelled request gets no JSON-RPC answer";
    EXPECT_EQ(reply.body, "");
}

TEST(StreamableHttp, CancellingTheServiceEndsStreamsAndPendingRequests) {
    HttpHarness h;
    std::string session = h.open_session();
    HttpStream stream(h.server.port(), h.get_call(session));
    ASSERT_TRUE(stream.read_until("retry"));
    auto slow = std::async(std::launch::async, [&] { return h.post(request(7, "slow"), session); });
    ASSERT_TRUE(h.handler->wait_for_slow());
    // After cancel, the waiting post gets 503, the open stream reaches its end, and even a new
    // initialize is refused with 503.
    h.service.cancel();
    EXPECT_EQ(slow.get().status, 503u);
    EXPECT_TRUE(stream.read_to_end());
    EXPECT_EQ(h.post(kInit).status, 503u);
}

TEST(StreamableHttp, HandlersSeeTheHttpHeaders) {
    HttpHarness h;
    std::string session = h.open_session();
    // The header handler returns the named request header. It is looked up in lower case while the
    // request sends mixed case, so matching ignores case.
    auto reply = h.post(request(4, "header", {{"name", "x-claude-session-id"}}), session, {{"X-Claude-Session-Id", "abc"}});
    EXPECT_EQ(json::parse(reply.body)["result"], "abc");
}

}  // namespace
}  // namespace vantrel::mcp
