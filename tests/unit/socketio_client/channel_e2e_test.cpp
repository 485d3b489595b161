// The Socket.IO client against a real Socket.IO 4 server (the npm package, run by Node.js):
// handshake and upgrade, the connect packet, delivery to the handlers, disconnects from either
// side, reconnection and its back-off, heartbeats, long-polling only, TLS.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/process.hpp>

#include <atomic>
#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "platform/runtime.hpp"
#include "recorder.hpp"
#include "socketio_client/socket_client.hpp"
#include "support/node_peer.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::socketio_client {
namespace {

using json = nlohmann::json;
using testing::NodePeer;
using testing::Recorder;
using namespace std::chrono_literals;

// One handler call as the tests compare it.
struct Call {
    // "connect" can also appear, since kind_text maps it, but none of the expected lists here use
    // it.
    std::string kind;  // "named", "message", "close" or "error"
    std::string name;
    json args;  // Arguments payloads
    std::vector<std::string> attachments;
    std::string text;
    // Defaulted equality lets whole vectors of calls be compared in one check.
    bool operator==(const Call&) const = default;
};

std::string kind_text(Event::Kind kind) {
    switch (kind) {
        case Event::Kind::Named: return "named";
        case Event::Kind::Message: return "message";
        case Event::Kind::Connect: return "connect";
        case Event::Kind::Close: return "close";
        case Event::Kind::Error: return "error";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

// args stays JSON null unless the payload carries an argument list; attachments and text are
// always copied.
Call call_of(const Event& event, const Payload& payload) {
    Call call{kind_text(event.kind), event.name, json(), {}, {}};
    if (payload.list() != nullptr) call.args = *payload.list();
    call.attachments = payload.attachments();
    call.text = payload.text();
    return call;
}

// The recorder is captured by reference, so it must outlive every channel using this handler.
AnyEventHandler record_into(Recorder<Call>& calls) {
    return [&calls](const Event& event, const Payload& payload, ChannelHandle) { calls.add(call_of(event, payload)); };
}

// Matches recorded peer messages whose data starts with the prefix. A prefix of "0" selects the
// Socket.IO CONNECT packet.
NodePeer::Match packet_starting_with(const std::string& prefix) {
    return [prefix](const json& r) {
        return r.value("event", "") == "packet" && r.value("type", "") == "message" && r["data"].is_string() &&
               r["data"].get<std::string>().rfind(prefix, 0) == 0;
    };
}

NodePeer::Match event_with(const std::string& name, const std::string& key, const std::string& value) {
    return [=](const json& r) { return r.value("event", "") == name && r.value(key, "") == value; };
}

// Both records carry an "at" time in milliseconds.
double millis_between(const json& earlier, const json& later) {
    return later["at"].get<double>() - earlier["at"].get<double>();
}

class SocketIoE2e : public ::testing::Test {
protected:
    // Every test in this fixture is skipped when Node.js or the Socket.IO server cannot be run.
    void SetUp() override {
        std::string why;
        if (!NodePeer::available(why)) GTEST_SKIP() << why;
    }
    // What the handlers record outlives the runtime, and so every channel of the test.
    Recorder<Call> calls;
    platform::Runtime runtime;
};

// The auth object reaches the server whole, and its CONNECT packet has sorted keys and no spaces.
// There is one handshake, over polling, sending none of the listed identifying headers, before the
// upgrade to WebSocket.
TEST_F(SocketIoE2e, HandshakeUpgradesToWebSocketAndSendsTheSortedCompactPayload) {
    NodePeer peer;
    auto handle = ClientBuilder(runtime, peer.url()).auth({{"workspace_id", "w-1"}, {"session_id", "s-1"}}).connect();

    auto connection = peer.wait_for(NodePeer::event("connection"));
    EXPECT_EQ(connection["auth"], json({{"session_id", "s-1"}, {"workspace_id", "w-1"}}));
    peer.wait_for(event_with("upgrade", "transport", "websocket"));
    auto packet = peer.wait_for(packet_starting_with("0"));
    EXPECT_EQ(packet["data"], R"(0{"session_id":"s-1","workspace_id":"w-1"})");

    auto handshakes = peer.all(NodePeer::event("handshake"));
    ASSERT_EQ(handshakes.size(), 1u);
    EXPECT_EQ(handshakes[0]["url"], "/socket.io/?EIO=4&transport=polling");
    for (const char* header : {"authorization", "cookie", "user-agent", "origin"})
        EXPECT_FALSE(handshakes[0]["headers"].contains(header)) << header;
    // disconnect returns true because the channel was still live.
    EXPECT_TRUE(handle->disconnect());
}

// An empty or "/" address path maps to /socket.io/; any other path is used exactly, with or
// without its trailing slash.
TEST_F(SocketIoE2e, TheAddressPathRuleDecidesTheEngineIoPath) {
    struct Case {
        std::string address_path;
        std::string server_path;
    };
    for (const auto& c : std::vector<Case>{{"", "/socket.io/"}, {"/", "/socket.io/"}, {"/custom/io/", "/custom/io/"},
                                           {"/custom/io", "/custom/io"}}) {
        SCOPED_TRACE(c.address_path);
        // The server's own trailing-slash rule is turned off so that it serves exactly its path.
        NodePeer peer(json{{"path", c.server_path}, {"addTrailingSlash", false}});
        auto handle = ClientBuilder(runtime, peer.url(c.address_path)).connect();
        peer.wait_for(NodePeer::event("connection"));
        auto url = peer.wait_for(NodePeer::event("handshake"))["url"].get<std::string>();
        EXPECT_EQ(url, c.server_path + "?EIO=4&transport=polling");
        handle->disconnect();
    }
}

// Handlers run one at a time in arrival order. For each event the named handler runs first, then
// the catch-all, so 25 events give 50 entries. The sleep widens the window in which an overlap
// would show.
TEST_F(SocketIoE2e, EventsReachTheHandlersOneAtATimeInOrderOfArrival) {
    NodePeer peer;
    std::atomic<int> running{0};
    std::atomic<bool> overlapped{false};
    Recorder<std::string> order;
    auto enter = [&] {
        // fetch_add returns the earlier count, so a nonzero value means another handler was still
        // running.
        if (running.fetch_add(1) != 0) overlapped = true;
    };
    auto handle = ClientBuilder(runtime, peer.url())
                      .on("tick",
                          [&](const Payload& payload, ChannelHandle) {
                              enter();
                              std::this_thread::sleep_for(2ms);
                              order.add("named " + payload.list()->dump());
                              running.fetch_sub(1);
                          })
                      .on_any([&](const Event& event, const Payload& payload, ChannelHandle) {
                          enter();
                          order.add("any " + event.name + " " + payload.list()->dump());
                          running.fetch_sub(1);
                      })
                      .connect();
    peer.wait_for(NodePeer::event("connection"));
    peer.command({{"cmd", "emit_sequence"}, {"name", "tick"}, {"count", 25}});

    std::vector<std::string> expected;
    for (int i = 0; i < 25; ++i) {
        expected.push_back("named [" + std::to_string(i) + "]");
        expected.push_back("any tick [" + std::to_string(i) + "]");
    }
    EXPECT_EQ(order.wait_for(expected.size()), expected);
    EXPECT_FALSE(overlapped);
    handle->disconnect();
}

// The parameter is true for a server that allows long-polling only.
class SocketIoTransports : public SocketIoE2e, public ::testing::WithParamInterface<bool> {};

TEST_P(SocketIoTransports, CarryEventsAndAttachmentsAndAnswerHeartbeats) {
    const bool polling_only = GetParam();
    // Ping interval and timeout of 200 ms make the 1500 ms wait below span several heartbeats.
    json options = {{"pingInterval", 200}, {"pingTimeout", 200}};
    if (polling_only) options["transports"] = {"polling"};
    NodePeer peer(options);
    auto handle = ClientBuilder(runtime, peer.url()).on_any(record_into(calls)).connect();
    auto connection = peer.wait_for(NodePeer::event("connection"));
    if (!polling_only) peer.wait_for(event_with("upgrade", "transport", "websocket"));

    // A packet that is not valid JSON is ignored; what follows still arrives.
    peer.command({{"cmd", "raw"}, {"data", R"(2["broken")"}});
    // The event with a binary argument reaches the handler with its four bytes as one attachment
    // and no argument list.
    peer.command({{"cmd", "emit"}, {"name", "file"}, {"args", {{{"$binary", "AAEC/w=="}}, "caption"}}});
    peer.command({{"cmd", "emit"}, {"name", "after"}, {"args", {{{"k", "v"}}, 2}}});
    // An event named "Message" arrives as kind message under the lowercase name message.
    peer.command({{"cmd", "emit"}, {"name", "Message"}, {"args", {"hi"}}});
    // Only three calls are expected; the broken raw packet produced none.
    auto got = calls.wait_for(3);
    std::vector<Call> expected = {
        {"named", "file", json(), {std::string("\x00\x01\x02\xff", 4)}, ""},
        {"named", "after", json::array({{{"k", "v"}}, 2}), {}, ""},
        {"message", "message", json::array({"hi"}), {}, ""},
    };
    EXPECT_EQ(got, expected);

    // Several heartbeat periods pass: the client answers every ping, so the server keeps it.
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(peer.all(NodePeer::event("disconnect")).empty());
    EXPECT_EQ(peer.all(NodePeer::event("handshake")).size(), 1u);
    // In polling-only mode the connection stays on polling and no upgrade is ever recorded.
    if (polling_only) {
        EXPECT_EQ(connection["transport"], "polling");
        EXPECT_TRUE(peer.all(NodePeer::event("upgrade")).empty());
    }

    EXPECT_TRUE(handle->disconnect());
    EXPECT_EQ(peer.wait_for(NodePeer::event("disconnect"))["reason"], "client namespace disconnect");
}

INSTANTIATE_TEST_SUITE_P(Transports, SocketIoTransports, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "PollingOnly" : "UpgradedToWebSocket"; });

// After a server disconnect the close call carries the server's reason. No new handshake follows,
// and disconnect returns false since the channel has ended.
TEST_F(SocketIoE2e, AServerDisconnectEndsTheChannelWithoutReconnecting) {
    NodePeer peer;
    auto handle = ClientBuilder(runtime, peer.url()).on_any(record_into(calls)).connect();
    peer.wait_for(NodePeer::event("connection"));
    peer.command({{"cmd", "disconnect"}});

    auto close = calls.wait_until([](const Call& c) { return c.kind == "close"; });
    EXPECT_EQ(close.text, "io server disconnect");
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(peer.all(NodePeer::event("handshake")).size(), 1u);
    EXPECT_FALSE(handle->disconnect()) << "the channel had already ended";
}

// A program disconnect sends the disconnect packet and calls no handler, not even for close. A
// second disconnect returns false.
TEST_F(SocketIoE2e, AProgramDisconnectSendsTheDisconnectAndNothingFollows) {
    NodePeer peer;
    auto handle = ClientBuilder(runtime, peer.url()).on_any(record_into(calls)).connect();
    peer.wait_for(NodePeer::event("connection"));

    EXPECT_TRUE(handle->disconnect());
    EXPECT_EQ(peer.wait_for(NodePeer::event("disconnect"))["reason"], "client namespace disconnect");
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(peer.all(NodePeer::event("handshake")).size(), 1u);
    EXPECT_TRUE(calls.items().empty());
    EXPECT_FALSE(handle->disconnect());
}

// The only handle is released at once, yet the channel keeps running and still delivers events to
// its handlers.
TEST_F(SocketIoE2e, ReleasingEveryHandleLeavesTheChannelRunning) {
    NodePeer peer;
    ClientBuilder(runtime, peer.url()).on_any(record_into(calls)).connect().reset();
    peer.wait_for(NodePeer::event("connection"));
    peer.command({{"cmd", "emit"}, {"name", "still-here"}, {"args", {1}}});
    auto got = calls.wait_for(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].name, "still-here");
}

// After a dropped transport the client reconnects and sends the same auth in an identical CONNECT
// packet. The handlers first see a close, then serve the new connection.
TEST_F(SocketIoE2e, ADroppedTransportReconnectsWithTheSamePayload) {
    NodePeer peer;
    auto handle =
        ClientBuilder(runtime, peer.url()).auth({{"workspace_id", "w-9"}}).on_any(record_into(calls)).connect();
    peer.wait_for(NodePeer::event("connection"));
    peer.command({{"cmd", "drop"}});

    auto connections = peer.wait_for_count(NodePeer::event("connection"), 2);
    ASSERT_EQ(connections.size(), 2u);
    EXPECT_EQ(connections[1]["auth"], connections[0]["auth"]);
    auto packets = peer.wait_for_count(packet_starting_with("0"), 2);
    ASSERT_EQ(packets.size(), 2u);
    EXPECT_EQ(packets[0]["data"], R"(0{"workspace_id":"w-9"})");
    EXPECT_EQ(packets[1]["data"], packets[0]["data"]);
    auto got = calls.wait_for(1);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].kind, "close");

    // The same handlers serve the new connection.
    peer.command({{"cmd", "emit"}, {"name", "again"}, {"args", json::array()}});
    calls.wait_until([](const Call& c) { return c.name == "again"; });
    handle->disconnect();
}

// Handshake 0 is the first connection, 1 to 6 are refused in pairs, and 7 succeeds. Each wait runs
// from an attempt's second handshake to the next attempt's first: pairs 2–3, 4–5 and 6–7.
TEST_F(SocketIoE2e, WaitsBetweenFailedReconnectionAttemptsGrowWithinTheirBounds) {
    NodePeer peer;
    auto handle = ClientBuilder(runtime, peer.url()).connect();
    peer.wait_for(NodePeer::event("connection"));
    // Three attempts fail (each tries the handshake twice: with the upgrade, then polling only).
    peer.command({{"cmd", "refuse_handshakes"}, {"count", 6}});
    peer.command({{"cmd", "drop"}});

    auto handshakes = peer.wait_for_count(NodePeer::event("handshake"), 8, 30s);
    ASSERT_EQ(handshakes.size(), 8u);
    for (int i = 1; i <= 6; ++i) EXPECT_TRUE(handshakes[i]["refused"].get<bool>()) << i;
    EXPECT_FALSE(handshakes[7]["refused"].get<bool>());
    struct Bound {
        double low, high;
    };
    // Bounds are half to one and a half times the bases 1000, 1500 and 2250 ms.
    const Bound bounds[] = {{500, 1500}, {750, 2250}, {1125, 3375}};
    for (int k = 0; k < 3; ++k) {
        double wait = millis_between(handshakes[2 + 2 * k], handshakes[3 + 2 * k]);
        EXPECT_GE(wait, bounds[k].low - 20) << "wait " << k;
        // 20 ms of slack below and 1000 ms above allow for timer and scheduling delay.
        EXPECT_LE(wait, bounds[k].high + 1000) << "wait " << k;
    }
    peer.wait_for_count(NodePeer::event("connection"), 2);
    handle->disconnect();
}

// After a stall the client finds the silent link through the heartbeat, closes with reason "ping
// timeout" and connects again.
TEST_F(SocketIoE2e, ASilentLinkIsFoundByTheHeartbeatAndReconnected) {
    NodePeer peer(json{{"pingInterval", 300}, {"pingTimeout", 300}});
    auto handle = ClientBuilder(runtime, peer.url()).on_any(record_into(calls)).connect();
    peer.wait_for(NodePeer::event("connection"));
    peer.command({{"cmd", "stall"}});

    peer.wait_for_count(NodePeer::event("connection"), 2);
    EXPECT_EQ(calls.wait_until([](const Call& c) { return c.kind == "close"; }).text, "ping timeout");
    handle->disconnect();
}

// connect returns a handle even though the server refuses the auth. The refusal reaches the
// handler as an error with the server's text, and the server records no connection.
TEST_F(SocketIoE2e, ARefusedPayloadArrivesAsAnErrorAfterASuccessfulConnect) {
    NodePeer peer(json{{"refuseAuth", "workspace unknown"}});
    auto handle = ClientBuilder(runtime, peer.url()).auth({{"workspace_id", "nope"}}).on_any(record_into(calls)).connect();
    ASSERT_NE(handle, nullptr);
    auto error = calls.wait_until([](const Call& c) { return c.kind == "error"; });
    EXPECT_EQ(error.text, "workspace unknown");
    EXPECT_TRUE(peer.all(NodePeer::event("connection")).empty());
    handle->disconnect();
}

// ---- TLS -----------------------------------------------------------------------------------------

class SocketIoTls : public SocketIoE2e {
protected:
    void SetUp() override {
        SocketIoE2e::SetUp();
        if (IsSkipped()) return;
        auto openssl = testing::find_on_path("openssl");
        if (openssl.empty()) GTEST_SKIP() << "openssl is not on PATH";
        int status = boost::process::system(
            openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days",
            "2", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout",
            dir.file("key.pem"), "-out", dir.file("cert.pem"), boost::process::std_out > boost::process::null,
            boost::process::std_err > boost::process::null);
        ASSERT_EQ(status, 0);
    }
    // The key and certificate files that the NodePeer server loads for TLS.
    json tls_options() const { return {{"tls", {{"key", dir.file("key.pem")}, {"cert", dir.file("cert.pem")}}}}; }
    testing::TempDir dir;
};

TEST_F(SocketIoTls, ATrustedCertificateCarriesTheChannelOverTls) {
    // The default verification trusts the test certificate through the standard variable.
    ::setenv("SSL_CERT_FILE", dir.file("cert.pem").c_str(), 1);
    NodePeer peer(tls_options());
    // The https scheme and the name localhost match the certificate's subject names.
    auto handle = ClientBuilder(runtime, peer.url("", "https", "localhost")).on_any(record_into(calls)).connect();
    peer.wait_for(event_with("upgrade", "transport", "websocket"));
    peer.wait_for(NodePeer::event("connection"));
    peer.command({{"cmd", "emit"}, {"name", "secure"}, {"args", {true}}});
    auto got = calls.wait_for(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (Call{"named", "secure", json::array({true}), {}, ""}));
    handle->disconnect();
}

// With both certificate variables unset, the self-signed certificate is not trusted. Connect
// throws an error mentioning the failed verification before any handshake reaches the server.
TEST_F(SocketIoTls, AnUntrustedCertificateFailsTheConnect) {
    ::unsetenv("SSL_CERT_FILE");
    ::unsetenv("SSL_CERT_DIR");
    NodePeer peer(tls_options());
    try {
        ClientBuilder(runtime, peer.url("", "https", "localhost")).connect();
        ADD_FAILURE() << "connected";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("certificate verify failed"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(peer.all(NodePeer::event("handshake")).empty());
}

// ---- connects that fail (no Node.js needed) --------------------------------------------------------

class SocketIoConnectFailure : public ::testing::Test {
protected:
    platform::Runtime runtime;
};

// The acceptor listens but never accepts, so no answer ever comes. Connect gives up at the 300 ms
// bound with a message naming the host and port.
TEST_F(SocketIoConnectFailure, AServerThatNeverAnswersFailsAtTheConnectBound) {
    boost::asio::io_context io;
    // Port 0 lets the system pick a free port, which is then read back.
    boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    auto port = std::to_string(silent.local_endpoint().port());
    ClientOptions options;
    options.connect_timeout = 300ms;
    try {
        ClientBuilder(runtime, "http://127.0.0.1:" + port).options(options).connect();
        ADD_FAILURE() << "connected";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "timed out after 300 ms connecting to the Socket.IO server at 127.0.0.1:" + port);
    }
}

// The acceptor is closed when its block ends, so nothing listens on its port and the connect is
// refused. Address errors carry the same messages the address parser gives.
TEST_F(SocketIoConnectFailure, AnUnreachableOrUnparsableAddressFailsWithTheClientsMessage) {
    boost::asio::io_context io;
    std::string port;
    {
        boost::asio::ip::tcp::acceptor closed(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
        port = std::to_string(closed.local_endpoint().port());
    }
    struct Case {
        std::string address;
        std::string message;
    };
    for (const auto& c : std::vector<Case>{
             {"http://127.0.0.1:" + port, "error connecting to 127.0.0.1:" + port + ": Connection refused"},
             {"not a url", "relative URL without a base"},
             {"ftp://example.com", "unsupported URL scheme: ftp"},
             {"http://127.0.0.1:99999", "invalid port number"},
         }) {
        SCOPED_TRACE(c.address);
        try {
            ClientBuilder(runtime, c.address).connect();
            ADD_FAILURE() << "connected";
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

}  // namespace
}  // namespace vantrel::socketio_client
