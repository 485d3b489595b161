// The panel's event streams: what a client reading GET /sessions/events and GET /artifacts/events
// receives, the dropping of registrations a snapshot already showed, a subscriber that falls
// behind, the keep-alive, and the end of the streams when the server stops.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>

#include "http_server/body_stream_impl.hpp"
#include "panel/event_streams.hpp"
#include "panel_server.hpp"
#include "state/local_sessions.hpp"
#include "state/session_tasks.hpp"
#include "support/log_capture.hpp"

namespace vantrel::panel_test {
namespace {

using state::LocalSession;
using state::SessionEvent;
using state::ArtifactEvent;

// Builds the expected JSON for one session's snapshot. `extra` goes right after session_id, and
// every other field is null or false, as for a default LocalSession. Callers use substr(1) to drop
// the opening brace and put a "type" field in front.
std::string snapshot_json(const std::string& id, const std::string& extra = R"("mcp_connected":false)") {
    return R"({"session_id":")" + id + R"(",)" + extra +
           R"(,"cloud_session_id":null,"effort_id":null,"effort_name":null,"stage_id":null,"stage_name":null,)"
           R"("stage_index":null,"stage_total":null,"connected":false,"expires_at":null,"tab_nonce":null,)"
           R"("has_socket_events":false,"waiting_for_prompt":false})";
}

// A registration event carrying the snapshot of a default session with the given id.
SessionEvent registered(const std::string& id) {
    return SessionEvent{state::SessionRegistered{state::snapshot_of(id, LocalSession{})}};
}

// An artifact event with stage "s1", kind "doc" and no updated_at. The id, effort and name are
// what the tests vary.
ArtifactEvent artifact(std::string type, std::string id, std::string effort, std::optional<std::string> name = {}) {
    return ArtifactEvent{std::move(type), std::move(id), std::move(effort), "s1", std::move(name), "doc", std::nullopt};
}

testing::HttpCall stream_call(const std::string& target) {
    // A GET that carries the local-secret header the panel's stream routes require.
    return testing::HttpCall{"GET", target, {{"x-vantrel-local-secret", kSecret}}};
}

TEST(SessionStream, SnapshotThenTheRegistrysChangesAsTheyHappen) {
    PanelServer panel;
    testing::HttpStream stream(panel.port, stream_call("/sessions/events"));
    ASSERT_EQ(stream.status(), 200u);
    EXPECT_EQ(stream.header("content-type"), "text/event-stream");
    EXPECT_EQ(stream.header("cache-control"), "no-cache");
    // The snapshot always comes first; here it is empty because nothing is registered yet.
    ASSERT_TRUE(stream.read_until("event: session_snapshot\ndata: []\n\n"));

    // Registration, stored values, an update and cleanup each publish one event. They arrive in
    // that order after the snapshot.
    state::register_mcp_session("m1", *panel.state, std::chrono::system_clock::from_time_t(0));
    state::store_registration(*panel.state, "m1", state::RegistrationValues{.effort_id = "e1"});
    state::publish_session_update(*panel.state, "m1");
    state::cleanup_mcp_session("m1", *panel.state);
    const std::string expected =
        "event: session_snapshot\ndata: []\n\n"
        "event: session_registered\ndata: {\"type\":\"session_registered\",\"session_id\":\"m1\",\"mcp_connected\":true,"
        "\"cloud_session_id\":null,\"effort_id\":null,\"effort_name\":null,\"stage_id\":null,\"stage_name\":null,"
        "\"stage_index\":null,\"stage_total\":null,\"connected\":false,\"expires_at\":\"1970-01-01T02:00:00+00:00\","
        "\"tab_nonce\":null,\"has_socket_events\":false,\"waiting_for_prompt\":false}\n\n";
    // Reads up to the deregistration, the last event. The checks below then look at what came
    // before it.
    ASSERT_TRUE(stream.read_until("event: session_deregistered\ndata: {\"type\":\"session_deregistered\",\"session_id\":\"m1\"}\n\n"))
        << stream.body();
    // rfind(expected, 0) == 0 tests that the body starts with the snapshot followed by the
    // registration.
    EXPECT_EQ(stream.body().rfind(expected, 0), 0u) << stream.body();
    EXPECT_NE(stream.body().find("event: session_updated\ndata: {\"type\":\"session_updated\",\"session_id\":\"m1\","
                                 "\"mcp_connected\":true,\"cloud_session_id\":null,\"effort_id\":\"e1\""),
              std::string::npos)
        << stream.body();
}

TEST(SessionStream, TheFirstSnapshotShowsWhatIsThere) {
    PanelServer panel;
    // Writes to the registry directly, without an event, so only the snapshot can show this
    // session.
    panel.state->sessions.lock([](auto& r) { r["a"] = LocalSession{}; });
    testing::HttpStream stream(panel.port, stream_call("/sessions/events"));
    // One SSE frame ends at its blank line.
    ASSERT_TRUE(stream.read_until("\n\n"));
    EXPECT_EQ(stream.body(), "event: session_snapshot\ndata: [" + snapshot_json("a") + "]\n\n");
}

TEST(SessionStream, ARegistrationTheSnapshotShowedIsDroppedOnce) {
    testing::TempDir dir;
    auto state = testing::make_app_state(dir);
    // The renderer gets the ids the snapshot showed. The first registration of s1 is dropped
    // because the client already has it. The second is written, so the drop happens once per id.
    panel::SessionEventRenderer render(state, {"s1"});
    auto written = [&](SessionEvent event) { return render(state::SessionEventChannel::Received{std::move(event)}); };
    EXPECT_EQ(written(registered("s1")), std::nullopt);
    EXPECT_EQ(written(registered("s1")),
              "event: session_registered\ndata: {\"type\":\"session_registered\"," + snapshot_json("s1").substr(1) + "\n\n");
    // Updates, and deregistrations of ids never seen, are written as usual; only registrations are
    // filtered.
    EXPECT_TRUE(written(SessionEvent{state::SessionUpdated{state::snapshot_of("s9", LocalSession{})}}));
    EXPECT_EQ(written(SessionEvent{state::SessionDeregistered{"never-seen"}}),
              "event: session_deregistered\ndata: {\"type\":\"session_deregistered\",\"session_id\":\"never-seen\"}\n\n");
}

// A stream body driven the way a connection drives it, one written chunk at a time, so a test can
// stop reading and read again.
class Reader {
public:
    // A no-op wake callback is attached; the test pulls chunks itself instead of being woken.
    explicit Reader(http_server::Response response) : body_(std::move(response.stream)) {
        body_->impl().attach([] {});
    }
    // Finishing on destruction ends the body when the test is done with it.
    ~Reader() { body_->impl().finish(); }
    // What the body has queued; when nothing, it is told that everything was written first.
    std::vector<std::string> next() {
        // Drains what is queued. If nothing is queued, it calls the writable callback as a
        // connection would after a flush, so the stream pulls more off the channel, then drains
        // again. An empty result means the channel had nothing more.
        std::deque<std::string> out;
        body_->impl().take(out);
        if (out.empty()) {
            if (auto ready = body_->impl().writable_callback()) ready();
            body_->impl().take(out);
        }
        return {out.begin(), out.end()};
    }

private:
    std::shared_ptr<http_server::BodyStream> body_;
};

// The handler must answer before returning; `answer` is dereferenced without a check.
http_server::Response answer_of(const std::function<void(http_server::Responder)>& handler) {
    std::optional<http_server::Response> answer;
    handler(http_server::Responder([&](http_server::Response r) { answer = std::move(r); }));
    return std::move(*answer);
}

TEST(SessionStream, AReaderThatFellBehindGetsAFreshSnapshotThenWhatTheChannelStillHolds) {
    testing::TempDir dir;
    auto state = testing::make_app_state(dir);
    // An empty id list means the renderer drops no registrations.
    Reader reader(answer_of([&](http_server::Responder r) { panel::sessions_sse(state, {}, std::move(r)); }));
    EXPECT_EQ(reader.next(), (std::vector<std::string>{"event: session_snapshot\ndata: []\n\n"}));

    // 300 registrations while the reader reads nothing; the registry then holds s299 only.
    for (int i = 0; i < 300; ++i) state->session_events->send(registered("s" + std::to_string(i)));
    // The registry is changed after the sends, so the fresh snapshot shows s299 alone.
    state->sessions.lock([](auto& r) { r["s299"] = LocalSession{}; });
    // The capture starts after the sends; the lag warning is logged inside the next pull.
    testing::LogCapture logs("warn");
    EXPECT_EQ(reader.next(), (std::vector<std::string>{"event: session_snapshot\ndata: [" + snapshot_json("s299") + "]\n\n"}));
    EXPECT_TRUE(logs.contains("WARN vantrel_tool::http_server: SSE subscriber lagged by 44 events; sending re-snapshot"));

    std::vector<std::string> rest;
    // Pulls until a call returns nothing. That collects everything the channel still held after
    // the snapshot.
    for (auto chunk = reader.next(); !chunk.empty(); chunk = reader.next()) rest.insert(rest.end(), chunk.begin(), chunk.end());
    // The 256 held events are s44 to s299. s299 is dropped because the snapshot showed it, which
    // leaves 255.
    ASSERT_EQ(rest.size(), 255u);  // s44 … s298; s299 was in the snapshot
    EXPECT_NE(rest.front().find("\"session_id\":\"s44\""), std::string::npos);
    EXPECT_NE(rest.back().find("\"session_id\":\"s298\""), std::string::npos);
}

TEST(ArtifactStream, AReaderThatFellBehindIsToldAndGoesOn) {
    testing::TempDir dir;
    auto state = testing::make_app_state(dir);
    http_server::Request request;
    request.query = "effort_id=e1";
    // The query's effort_id=e1 is the filter; only e1 events are written.
    Reader reader(answer_of([&](http_server::Responder r) { panel::artifacts_sse(state, request, std::move(r)); }));
    // Odd i go to e1. After the 44 lost, a44 to a299 are held, half of them odd, which is 128. The
    // first of them is a45.
    for (int i = 0; i < 300; ++i) state->artifact_events->send(artifact("artifact_updated", "a" + std::to_string(i), i % 2 ? "e1" : "e2"));
    testing::LogCapture logs("warn");
    std::vector<std::string> got;
    for (auto chunk = reader.next(); !chunk.empty(); chunk = reader.next()) got.insert(got.end(), chunk.begin(), chunk.end());
    // For artifacts, a lag is only warned about. No snapshot is sent, and the stream goes on with
    // the held events.
    EXPECT_EQ(logs.count("WARN vantrel_tool::http_server: artifact SSE subscriber lagged by 44 events"), 1u);
    ASSERT_EQ(got.size(), 128u);  // the e1 events among the 256 still held
    EXPECT_EQ(got.front(),
              "event: artifact_updated\ndata: {\"event_type\":\"artifact_updated\",\"artifact_id\":\"a45\",\"effort_id\":\"e1\","
              "\"stage_id\":\"s1\",\"name\":null,\"artifact_kind\":\"doc\",\"updated_at\":null}\n\n");
}

TEST(ArtifactStream, EachClientGetsTheEventsOfItsFilter) {
    PanelServer panel;
    struct Client {
        const char* query;
        std::vector<std::string> ids;
    };
    // Query filters: a missing or empty effort_id means no filter, and other parameters are
    // ignored. With two effort_id values, only the E1 artifact matches, so the later value applies
    // and the match is case-sensitive. "+" decodes to a space, matching "e 1".
    const Client clients[] = {
        {"", {"a1", "a2", "a3", "a4"}},
        {"?effort_id=", {"a1", "a2", "a3", "a4"}},
        {"?effort_id=e1&x=1", {"a1", "a4"}},
        {"?effort_id=x&effort_id=E1", {"a3"}},
        {"?effort_id=e+1", {"a2"}},
    };
    std::vector<std::unique_ptr<testing::HttpStream>> streams;
    for (const auto& c : clients) {
        // Every client is opened before any event is sent, so all of them see all five.
        streams.push_back(std::make_unique<testing::HttpStream>(panel.port, stream_call(std::string("/artifacts/events") + c.query)));
        ASSERT_EQ(streams.back()->status(), 200u);
    }
    // Every stream has subscribed once its head arrived.
    panel.state->artifact_events->send(artifact("artifact_created", "a1", "e1", "Plan \"v1\"\nnext"));
    panel.state->artifact_events->send(artifact("artifact_updated", "a2", "e 1"));
    panel.state->artifact_events->send(artifact("artifact_broadcasted", "a3", "E1"));
    panel.state->artifact_events->send(artifact("artifact_updated", "a4", "e1"));
    // "end" has effort "all", which only unfiltered clients get. Filtered clients read until their
    // last expected id instead.
    panel.state->artifact_events->send(artifact("artifact_updated", "end", "all"));
    for (std::size_t i = 0; i < streams.size(); ++i) {
        auto& s = *streams[i];
        // True only for the unfiltered rows: no query, or an effort_id with an empty value.
        const bool sees_end = std::string(clients[i].query).find("effort_id=e") == std::string::npos &&
                              std::string(clients[i].query).find("effort_id=x") == std::string::npos;
        ASSERT_TRUE(s.read_until(sees_end ? "\"artifact_id\":\"end\"" : "\"artifact_id\":\"" + clients[i].ids.back() + "\""))
            << clients[i].query;
        // Each id must appear in a client's body exactly when that client's filter selects it.
        for (const char* id : {"a1", "a2", "a3", "a4"}) {
            bool wanted = std::find(clients[i].ids.begin(), clients[i].ids.end(), id) != clients[i].ids.end();
            EXPECT_EQ(s.body().find("\"artifact_id\":\"" + std::string(id) + "\"") != std::string::npos, wanted)
                << clients[i].query << " " << id;
        }
    }
    // The quote and newline in the name are escaped inside the JSON, so the event stays on one
    // data line.
    EXPECT_EQ(streams[0]->body().rfind(
                  "event: artifact_created\ndata: {\"event_type\":\"artifact_created\",\"artifact_id\":\"a1\",\"effort_id\":\"e1\","
                  "\"stage_id\":\"s1\",\"name\":\"Plan \\\"v1\\\"\\nnext\",\"artifact_kind\":\"doc\",\"updated_at\":null}\n\n",
                  0),
              0u)
        << streams[0]->body();
}

TEST(EventStreams, KeepAliveWhileIdleAndTheEndWhenTheServerStops) {
    http_server::Router quick;
    state::SharedState* state_ref = nullptr;
    // A separate router runs both streams with a 50 ms keep-alive, so pings arrive quickly while
    // idle.
    quick.route("GET", "/quick/sessions", [&state_ref](http_server::Request r, http_server::Responder respond) {
        panel::sessions_sse(*state_ref, r, std::move(respond), std::chrono::milliseconds(50));
    });
    quick.route("GET", "/quick/artifacts", [&state_ref](http_server::Request r, http_server::Responder respond) {
        panel::artifacts_sse(*state_ref, r, std::move(respond), std::chrono::milliseconds(50));
    });
    PanelServer panel(std::move(quick));
    // Set once the server has built its state, before any request can reach these routes.
    state_ref = &panel.state;
    testing::HttpStream sessions(panel.port, testing::HttpCall{"GET", "/quick/sessions"});
    testing::HttpStream artifacts(panel.port, testing::HttpCall{"GET", "/quick/artifacts?effort_id=e1"});
    // After the snapshot, two ": ping" comment lines arrive while nothing happens.
    ASSERT_TRUE(sessions.read_until("event: session_snapshot\ndata: []\n\n: ping\n\n: ping\n\n")) << sessions.body();
    ASSERT_TRUE(artifacts.read_until(": ping\n\n: ping\n\n")) << artifacts.body();
    // The artifact stream sends no snapshot; its body starts with a ping.
    EXPECT_EQ(artifacts.body().substr(0, 8), ": ping\n\n");

    // Stopping the server ends both open streams, so reading to the end succeeds.
    panel.server->stop();
    EXPECT_TRUE(sessions.read_to_end());
    EXPECT_TRUE(artifacts.read_to_end());
    EXPECT_TRUE(sessions.ended());
}

// A client that stops reading: the stream stops taking events off the channel, falls behind on
// it and goes on with the newest events once the client reads again.
TEST(ArtifactStream, AClientThatStopsReadingFallsBehindOnTheChannel) {
    PanelServer panel;
    // A raw socket with a small receive buffer, so the server's writes back up soon after the test
    // stops reading.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(panel.port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    std::string request = "GET /artifacts/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(panel.port) +
                          "\r\nx-vantrel-local-secret: " + kSecret + "\r\n\r\n";
    ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    std::string received;
    char buffer[65536];
    // Reads only the response head, then stops reading while the events are sent.
    while (received.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0);
        received.append(buffer, static_cast<std::size_t>(n));
    }

    testing::LogCapture logs("warn");
    // 1000 events, each with a 64 KiB name, far more than the socket buffers hold. The stream
    // stops taking events off the channel and falls behind on it.
    const std::string big(64 * 1024, 'x');
    for (int i = 0; i < 1000; ++i) panel.state->artifact_events->send(artifact("artifact_updated", "a" + std::to_string(i), "e1", big));
    // A small newest event; reading resumes until it arrives.
    panel.state->artifact_events->send(artifact("artifact_updated", "last", "e1"));
    while (received.find("\"artifact_id\":\"last\"") == std::string::npos) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0) << "the stream ended before the newest event";
        received.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    EXPECT_TRUE(logs.contains("WARN vantrel_tool::http_server: artifact SSE subscriber lagged by "));
    // With 1001 events sent and the channel keeping 256, a700 is older than anything the channel
    // still held when the reader caught up. It must not appear.
    EXPECT_EQ(received.find("\"artifact_id\":\"a700\""), std::string::npos) << "a lost event was sent";
}

}  // namespace
}  // namespace vantrel::panel_test
