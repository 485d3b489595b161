// What a channel holds at once stays within its bound whatever the server sends or fails to read:
// the decoders stop at the bound, and a server that floods a channel gets it dropped as on a
// transport error, then reconnected.

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <list>
#include <thread>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/runtime.hpp"
#include "recorder.hpp"
#include "socketio_client/codec.hpp"
#include "socketio_client/held_account.hpp"
#include "socketio_client/socket_client.hpp"
#include "support/fake_backend.hpp"
#include "unreading_server.hpp"

namespace vantrel::socketio_client {
namespace {

using codec::EnginePacket;
using codec::Fault;
using json = nlohmann::json;
using testing::FakeBackend;
using testing::FakeReply;
using testing::Recorder;
using namespace std::chrono_literals;

// Every decoded packet is charged at least the size of its EnginePacket object plus its data, so
// the bounds below are built from this value.
constexpr std::size_t kPacket = sizeof(EnginePacket);

// `count` copies of `part`, separated as in a polling body.
std::string body_of(std::size_t count, const std::string& part) {
    // The reserve makes room for each part and its separator, one byte more than needed. For
    // example, body_of(3, "2") gives "2\x1e2\x1e2", which is 5 bytes.
    std::string body;
    body.reserve(count * (part.size() + 1));
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) body += '\x1e';
        body += part;
    }
    return body;
}

std::string outcome(const std::variant<std::vector<EnginePacket>, Fault>& decoded) {
    // Reducing the result to one string lets each table case be checked with a single comparison:
    // the fault kind, or the packet count.
    if (auto* fault = std::get_if<Fault>(&decoded)) return *fault == Fault::OverLimit ? "over limit" : "malformed";
    return std::to_string(std::get<std::vector<EnginePacket>>(decoded).size()) + " packets";
}

TEST(HeldBound, APollingBodyDecodesOnlyWithinItsBoundCountingEachPacketsObjectAndData) {
    struct Case {
        std::string body;
        std::size_t max_held;
        std::string expected;
    };
    // A ping holds no data, so "2" fits in exactly kPacket. "4hello" is a message with five data
    // bytes, so it needs kPacket + 5. The mixed body charges three objects plus 4 decoded bytes
    // plus 2 bytes of "ab".
    const Case cases[] = {
        {"2", kPacket, "1 packets"},
        {"2", kPacket - 1, "over limit"},
        {"4hello", kPacket + 5, "1 packets"},
        {"4hello", kPacket + 4, "over limit"},
        {"2\x1e" "2\x1e" "2", 3 * kPacket, "3 packets"},
        {"2\x1e" "2\x1e" "2", 3 * kPacket - 1, "over limit"},
        // Binary data counts as decoded, padding left out.
        {"bAAEC/w==", kPacket + 4, "1 packets"},
        {"bAAEC/w==", kPacket + 3, "over limit"},
        {"2\x1e" "bAAEC/w==\x1e" "4ab", 3 * kPacket + 6, "3 packets"},
        {"2\x1e" "bAAEC/w==\x1e" "4ab", 3 * kPacket + 5, "over limit"},
        // Within the bound a malformed body is still malformed.
        {"2\x1e" "x", 10 * kPacket, "malformed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.body << " within " << c.max_held);
        EXPECT_EQ(outcome(codec::decode_polling_body_within(c.body, c.max_held)), c.expected);
    }
}

TEST(HeldBound, FourMillionOneBytePingsDoNotFitTheRealBound) {
    // 4,194,304 one-byte pings plus 4,194,303 separators make one byte under 8 MiB of text. Even
    // so, the default held_limit must report over limit, because every packet also costs its
    // object.
    const std::string body = body_of(4'194'304, "2");
    ASSERT_EQ(body.size(), 8u * 1024 * 1024 - 1);
    EXPECT_EQ(outcome(codec::decode_polling_body_within(body, ClientOptions{}.held_limit)), "over limit");
}

TEST(HeldBound, ParsingStopsExactlyWhereTheParsedValueWouldPassTheBound) {
    std::string many_ones = "[1";
    for (int i = 0; i < 999; ++i) many_ones += ",1";
    many_ones += "]";
    // The held_size of the fully parsed value is the exact bound. At that bound parse_json_within
    // succeeds and gives the same value as nlohmann's parser, and one byte below it stops with
    // OverLimit.
    for (const std::string& text : {std::string(R"("a string longer than the small-string buffer")"),
                                   std::string(R"({"k":[1,2.5,null,true],"name":{"deeper":"x"}})"), many_ones,
                                   std::string(R"(["artifact:broadcasted",{"effort_id":"e-1","stage_id":"s-2"}])")}) {
        SCOPED_TRACE(text);
        auto held = codec::held_size(*codec::parse_json(text));
        auto fits = codec::parse_json_within(text, held);
        ASSERT_TRUE(std::holds_alternative<json>(fits));
        EXPECT_EQ(std::get<json>(fits), json::parse(text));
        auto over = codec::parse_json_within(text, held - 1);
        ASSERT_TRUE(std::holds_alternative<Fault>(over));
        EXPECT_EQ(std::get<Fault>(over), Fault::OverLimit);
    }
    // A thousand small numbers hold far more than their text.
    EXPECT_GT(codec::held_size(*codec::parse_json(many_ones)), 8 * many_ones.size());
}

TEST(HeldBound, AnAccountRefusesWhatWouldPassItsLimitAndKeepsItsPeak) {
    // With a limit of 100, charging 60 leaves 40 of room. 41 is refused and held stays at 60, then
    // 40 fills the account to zero room. Releasing 90 leaves 10 while the peak stays 100. A charge
    // of SIZE_MAX is refused and held stays 10, so the sum must not wrap.
    detail::HeldAccount account(100);
    EXPECT_TRUE(account.charge(60));
    EXPECT_FALSE(account.charge(41));
    EXPECT_EQ(account.held(), 60u);
    EXPECT_TRUE(account.charge(40));
    EXPECT_EQ(account.room(), 0u);
    account.release(90);
    EXPECT_EQ(account.held(), 10u);
    EXPECT_EQ(account.peak(), 100u);
    EXPECT_FALSE(account.charge(static_cast<std::size_t>(-1)));
    EXPECT_EQ(account.held(), 10u);
}

// ---- channels against servers that flood them ------------------------------------------------------

struct Call {
    // One recorded handler call, holding the event kind, its name and its payload text.
    Event::Kind kind;
    std::string name;
    std::string text;
};

std::string over_limit_close(std::size_t limit) {
    // Tests compare the close reason text exactly, including the limit in decimal.
    return "transport error: the channel would hold more than " + std::to_string(limit) + " bytes";
}

// Waits until the handlers saw the connection dropped past the bound and the channel connected again.
void expect_dropped_and_reconnected(Recorder<Call>& calls, std::size_t limit) {
    // Only the first Close and the first Connect are located, so the first recorded Close must
    // come before the first recorded Connect.
    auto close = calls.wait_until([](const Call& c) { return c.kind == Event::Kind::Close; });
    EXPECT_EQ(close.text, over_limit_close(limit));
    calls.wait_until([](const Call& c) { return c.kind == Event::Kind::Connect; });
    auto items = calls.items();
    auto close_at = std::find_if(items.begin(), items.end(), [](const Call& c) { return c.kind == Event::Kind::Close; });
    auto connect_at = std::find_if(items.begin(), items.end(), [](const Call& c) { return c.kind == Event::Kind::Connect; });
    EXPECT_LT(close_at - items.begin(), connect_at - items.begin()) << "the connect notification follows the close";
}

// A polling server (the fake backend) whose first session answers every poll with `body`; later
// sessions behave. Requests with no session id are handshakes.
struct FloodingPollingServer {
    FakeBackend backend;

    FloodingPollingServer(std::string body, bool takes_first_sessions_posts) {
        // A GET without a sid is a handshake and is answered with an open packet whose sid is "p"
        // plus the handshake count. Polls on session p1 get the flood body.
        backend.on("GET", "/socket.io/", [this, body = std::move(body)](const testing::RecordedRequest& r) {
            if (r.query.find("sid=") == std::string::npos) {
                auto n = handshakes();
                return FakeReply::text(R"(0{"sid":"p)" + std::to_string(n) +
                                           R"(","upgrades":[],"pingInterval":60000,"pingTimeout":60000})",
                                       200, "text/plain; charset=UTF-8");
            }
            if (r.query.find("sid=p1") != std::string::npos) return FakeReply::text(body, 200, "text/plain; charset=UTF-8");
            // Every other session gets a noop after 100 ms, so the reconnected channel polls at a
            // calm pace.
            FakeReply idle = FakeReply::text("6", 200, "text/plain; charset=UTF-8");
            idle.delay = 100ms;
            return idle;
        });
        backend.on("POST", "/socket.io/", [takes_first_sessions_posts](const testing::RecordedRequest& r) {
            FakeReply ok = FakeReply::text("ok", 200, "text/html");
            // The first session's connect packet is taken, whatever comes after it may not be.
            ok.held = !takes_first_sessions_posts && r.query.find("sid=p1") != std::string::npos && r.body.rfind("40", 0) != 0;
            return ok;
        });
    }

    std::size_t handshakes() const {
        // Counts every recorded GET without a sid. wait_for_handshakes polls this every 10 ms for
        // up to 20 s, and a second handshake means the channel reconnected.
        std::size_t n = 0;
        for (const auto& r : backend.requests())
            if (r.method == "GET" && r.query.find("sid=") == std::string::npos) ++n;
        return n;
    }

    bool wait_for_handshakes(std::size_t count) const {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (handshakes() < count) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }
};

// Holds the "flood" handler until the test lets it go (at the latest when the gate goes).
struct Gate {
    std::promise<void> open_promise;
    // The future is shared so the copy captured by the handler sees the same opening. open_done
    // makes open idempotent, since a second set_value would throw.
    std::shared_future<void> opened = open_promise.get_future().share();
    bool open_done = false;
    void open() {
        if (!open_done) open_promise.set_value();
        open_done = true;
    }
    // Releases a handler still blocked in opened.wait() if the test leaves its scope before
    // calling open.
    ~Gate() { open(); }
};

// Members are destroyed in reverse order, so the runtime, and with it every channel and handler,
// goes before the recorders the handlers write into. The list also keeps earlier recorder
// references valid as new ones are added.
class HeldBoundChannel : public ::testing::Test {
protected:
    // A channel whose any-event handler records into `calls`.
    ClientBuilder builder(const std::string& url, std::size_t limit, Recorder<Call>& calls, Gate* gate = nullptr) {
        ClientOptions options;
        options.held_limit = limit;
        ClientBuilder b(runtime, url);
        b.options(options).on_any([&calls](const Event& event, const Payload& payload, ChannelHandle) {
            calls.add(Call{event.kind, event.name, payload.text()});
        });
        // The flood handler waits on the gate, so events keep arriving while none finish being
        // handled.
        if (gate != nullptr) b.on("flood", [opened = gate->opened](const Payload&, ChannelHandle) { opened.wait(); });
        return b;
    }

    // What the handlers record outlives the runtime, and so every channel of the test.
    std::list<Recorder<Call>> recorders;
    platform::Runtime runtime;
};

TEST_F(HeldBoundChannel, AFloodOverPollingDropsTheChannelAtTheBoundAndItReconnects) {
    constexpr std::size_t kLowered = 256 * 1024;
    std::string many_ones = R"(42["flood",[1)";
    for (int i = 0; i < 30'000; ++i) many_ones += ",1";
    many_ones += "]]";
    struct Case {
        std::string name;
        std::string body;  // what every poll of the first session is answered
        bool posts_taken;
        bool handler_blocked;
        std::size_t limit;
        // The peak must reach at least this much, showing the flood was really counted. It is zero
        // for the JSON case, where a single event passes the bound.
        std::size_t least_peak;  // the account really counted what piled up
    };
    const Case cases[] = {
        {"pings whose pongs are never taken", body_of(1000, "2"), false, false, kLowered, kLowered / 2},
        {"events while the handler is blocked", body_of(64, R"(42["flood",")" + std::string(1000, 'x') + R"("])"), true,
         true, kLowered, kLowered / 2},
        {"an event whose JSON holds far more than its text", many_ones, true, false, kLowered, 0},
        {"a body of four million one-byte pings, at the real bound", body_of(4'194'304, "2"), true, false,
         ClientOptions{}.held_limit, 8u * 1024 * 1024 - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A list element's reference stays valid while later cases add more recorders.
        auto& calls = recorders.emplace_back();
        {
            Gate gate;
            FloodingPollingServer server(c.body, c.posts_taken);
            auto handle =
                builder(server.backend.base_url(), c.limit, calls, c.handler_blocked ? &gate : nullptr).connect();
            // The second handshake is awaited before the gate opens, so a blocked handler cannot
            // drain the flood before the drop.
            EXPECT_TRUE(server.wait_for_handshakes(2)) << "the channel was not dropped and reconnected";
            gate.open();
            expect_dropped_and_reconnected(calls, c.limit);
            auto held = handle->held();
            // The peak must never pass the limit, yet must reach least_peak.
            EXPECT_LE(held.peak, c.limit);
            EXPECT_GE(held.peak, c.least_peak);
            handle->disconnect();
        }
    }
}

// The peer never reads, so what the channel sends piles up on its side until the held bound drops
// it. The peak must then reach at least half the lowered limit.
TEST_F(HeldBoundChannel, AWebSocketPeerThatNeverReadsGetsTheChannelDroppedAtTheBound) {
    constexpr std::size_t kLowered = 256 * 1024;
    testing::UnreadingServer server(std::string(512, 'p'));
    auto& calls = recorders.emplace_back();
    auto handle = builder(server.url(), kLowered, calls).connect();
    EXPECT_TRUE(server.wait_for_handshakes(2)) << "the channel was not dropped and reconnected";
    expect_dropped_and_reconnected(calls, kLowered);
    auto held = handle->held();
    EXPECT_LE(held.peak, kLowered);
    EXPECT_GE(held.peak, kLowered / 2);
    handle->disconnect();
}

}  // namespace
}  // namespace vantrel::socketio_client
