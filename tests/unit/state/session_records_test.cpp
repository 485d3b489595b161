// Session snapshots and events in their JSON forms, RFC 3339 times and the expiry rule, and the
// sweep of expired sessions.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "panel/session_sweep.hpp"
#include "state/session_registry.hpp"
#include "support/app_state.hpp"
#include "support/log_capture.hpp"

namespace vantrel::state {

using panel::sweep_expired_sessions;

namespace {

TEST(SessionJson, SnapshotWritesEveryKeyInOrder) {
    SessionSnapshot empty;
    empty.session_id = "s1";
    // Every field is written, with absent optionals as null, in a fixed order starting with
    // session_id.
    EXPECT_EQ(serialize_session_snapshot(empty),
              R"({"session_id":"s1","mcp_connected":false,"cloud_session_id":null,"effort_id":null,"effort_name":null,)"
              R"("stage_id":null,"stage_name":null,"stage_index":null,"stage_total":null,"connected":false,)"
              R"("expires_at":null,"tab_nonce":null,"has_socket_events":false,"waiting_for_prompt":false})");
    SessionSnapshot full = empty;
    full.stage_index = 0;
    full.stage_total = -3;
    full.effort_name = "Quote \" and — dash";
    full.mcp_connected = true;
    std::string text = serialize_session_snapshot(full);
    EXPECT_NE(text.find(R"("stage_index":0,"stage_total":-3)"), std::string::npos) << text;
    EXPECT_NE(text.find("\"effort_name\":\"Quote \\\" and — dash\""), std::string::npos) << text;
    EXPECT_EQ(write_session_snapshot_list({}), "[]");
    EXPECT_EQ(write_session_snapshot_list({empty, empty}), "[" + serialize_session_snapshot(empty) + "," +
                                                                serialize_session_snapshot(empty) + "]");
}

TEST(SessionJson, EventsPutTheTypeFirst) {
    EXPECT_EQ(serialize_session_event(SessionEvent{SessionDeregistered{"s1"}}),
              R"({"type":"session_deregistered","session_id":"s1"})");
    SessionSnapshot s;
    s.session_id = "s2";
    std::string registered = serialize_session_event(SessionEvent{SessionRegistered{s}});
    // rfind with position 0 tests for a prefix: an event is the snapshot's keys with type put in
    // front, so the 14 snapshot keys plus type make 15.
    EXPECT_EQ(registered.rfind(R"({"type":"session_registered","session_id":"s2","mcp_connected":false,)", 0), 0u);
    EXPECT_EQ(nlohmann::json::parse(registered).size(), 15u);
    std::string updated = serialize_session_event(SessionEvent{SessionUpdated{s}});
    EXPECT_EQ(updated.rfind(R"({"type":"session_updated",)", 0), 0u);
    EXPECT_EQ(session_event_type(SessionEvent{SessionUpdated{s}}), "session_updated");
}

TEST(SessionJson, IllFormedTextMakesTheWriterFail) {
    SessionSnapshot s;
    // A lone 0xff byte is not valid UTF-8, and the writer throws rather than emitting it.
    s.session_id = "bad \xff";
    EXPECT_ANY_THROW(serialize_session_snapshot(s));
}

TEST(Rfc3339, ReadsAnyOffsetToTheNanosecond) {
    struct Case {
        const char* text;
        std::optional<Instant> at;
    };
    // Offsets are folded into UTC, so +02:00 at midnight and 22:00Z the day before give the same
    // instant. A lowercase z and fractions down to nanoseconds are accepted. February 29 is
    // checked against leap years, and a missing offset, a bare date, hour 25, an empty fraction or
    // trailing space are each rejected.
    const Case cases[] = {
        {"1970-01-01T00:00:00Z", Instant{0, 0}},
        {"2030-01-01T00:00:00+02:00", Instant{1893448800, 0}},
        {"2029-12-31T22:00:00Z", Instant{1893448800, 0}},
        {"2029-12-31T22:00:00.000000001z", Instant{1893448800, 1}},
        {"2025-01-02T01:30:00.250+00:00", Instant{1735781400, 250000000}},
        {"2024-02-29T12:00:00-05:30", Instant{1709227800, 0}},
        {"2023-02-29T12:00:00Z", std::nullopt},
        {"tomorrow", std::nullopt},
        {"2025-01-02", std::nullopt},
        {"2025-01-02T01:30:00", std::nullopt},
        {"2025-01-02T25:00:00Z", std::nullopt},
        {"2025-01-02T01:30:00.Z", std::nullopt},
        {"2025-01-02T01:30:00Z ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_rfc3339(c.text), c.at) << c.text;
}

TEST(Rfc3339, WritesUtcWithTheFractionOnlyWhenNeeded) {
    using namespace std::chrono;
    // Output is always UTC written as +00:00, never Z. The fraction is left out when it is zero
    // and otherwise printed in groups of three digits: 250 ms gives .250, 250001 µs gives .250001.
    sys_days day = year{2025} / January / 2;
    auto base = day + hours(1) + minutes(30);
    struct Case {
        system_clock::duration extra;
        const char* text;
    };
    const Case cases[] = {
        {system_clock::duration::zero(), "2025-01-02T01:30:00+00:00"},
        {duration_cast<system_clock::duration>(milliseconds(250)), "2025-01-02T01:30:00.250+00:00"},
        {duration_cast<system_clock::duration>(microseconds(250001)), "2025-01-02T01:30:00.250001+00:00"},
        {duration_cast<system_clock::duration>(nanoseconds(250000001)), "2025-01-02T01:30:00.250000001+00:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_rfc3339_utc(time_point_cast<system_clock::duration>(base) + c.extra), c.text);
    }
}

TEST(SessionExpiry, ExpiresAtOrAfterTheInstant) {
    // Now is 500 ns past 22:00Z. An expiry of .0000005 (exactly 500 ns) counts as expired, and one
    // 1 ns later does not; an unreadable time or a missing expiry is never expired.
    Instant now{1893448800, 500};
    auto record = [](std::optional<std::string> at) {
        LocalSession r;
        r.expires_at = std::move(at);
        return r;
    };
    EXPECT_TRUE(is_session_expired(now, record("2029-12-31T22:00:00.0000005Z")));
    EXPECT_FALSE(is_session_expired(now, record("2029-12-31T22:00:00.000000501Z")));
    EXPECT_TRUE(is_session_expired(now, record("2030-01-01T00:00:00+02:00")));
    EXPECT_FALSE(is_session_expired(now, record("tomorrow")));
    EXPECT_FALSE(is_session_expired(now, record(std::nullopt)));
}

class Sweep : public ::testing::Test {
protected:
    testing::TempDir dir;
    SharedState state = testing::make_app_state(dir);
    SessionEventChannel::Receiver events = state->session_events->subscribe();

    // Inserts straight into the registry without a registration, so only expires_at is set.
    void add(const std::string& id, std::optional<std::string> expires_at) {
        LocalSession r;
        r.expires_at = std::move(expires_at);
        state->sessions.lock([&](SessionRegistry& registry) { registry.emplace(id, r); });
    }
    std::vector<std::string> deregistered() {
        std::vector<std::string> out;
        while (auto got = events.try_recv()) {
            // Messages that are not session events are skipped; std::get throws if a session event
            // is anything other than a deregistration.
            if (auto* e = std::get_if<SessionEvent>(&*got)) out.push_back(std::get<SessionDeregistered>(*e).session_id);
        }
        return out;
    }
};

TEST_F(Sweep, RemovesExpiredSessionsAndAnnouncesEach) {
    add("old-1", "2020-01-01T00:00:00Z");
    // old-2 expires exactly at the sweep instant and is removed; young, 1 ns later, stays, as does
    // forever with no expiry.
    add("old-2", "2029-12-31T22:00:00+00:00");
    add("young", "2029-12-31T22:00:00.000000001Z");
    add("forever", std::nullopt);
    testing::LogCapture logs("info");
    EXPECT_EQ(sweep_expired_sessions(*state, Instant{1893448800, 0}), 2u);
    auto gone = deregistered();
    // Sorted so that the check does not depend on the order of the announcements.
    std::sort(gone.begin(), gone.end());
    EXPECT_EQ(gone, (std::vector<std::string>{"old-1", "old-2"}));
    EXPECT_EQ(state->sessions.lock([](SessionRegistry& r) { return r.size(); }), 2u);
    // A single info line carries the count of removed sessions.
    EXPECT_EQ(logs.count("INFO vantrel_tool::http_server: expired agent sessions reaped count=2"), 1u);
}

TEST_F(Sweep, APassWithNothingExpiredIsSilent) {
    add("young", "2100-01-01T00:00:00Z");
    testing::LogCapture logs("info");
    EXPECT_EQ(sweep_expired_sessions(*state, Instant{1893448800, 0}), 0u);
    EXPECT_TRUE(deregistered().empty());
    // When nothing has expired, no log line is written at all.
    EXPECT_TRUE(logs.lines().empty());
}

TEST_F(Sweep, AnUnreadableExpiryIsKeptAndWarnedAboutAtEveryPass) {
    // A bare date fails to parse, so the session is never treated as expired; each pass keeps it
    // and warns again.
    add("odd", "2025-01-02");
    testing::LogCapture logs("info");
    sweep_expired_sessions(*state, Instant{1893448800, 0});
    sweep_expired_sessions(*state, Instant{1893448860, 0});
    EXPECT_EQ(logs.count("session sweep: unparseable expires_at — session will not be reaped session_id=odd "
                         "expires_at=2025-01-02"),
              2u);
    EXPECT_EQ(state->sessions.lock([](SessionRegistry& r) { return r.size(); }), 1u);
}

}  // namespace
}  // namespace vantrel::state
