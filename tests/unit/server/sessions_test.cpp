// Server values and the bookkeeping of HTTP sessions: registry entries, per-session contexts,
// their removal and the events announcing both.

#include <regex>

#include "server_fixture.hpp"
#include "state/session_registry.hpp"
#include "state/session_tasks.hpp"

namespace vantrel::server {

using state::VantrelServer;
using state::cleanup_mcp_session;
using state::register_mcp_session;

namespace {

using test::ServerFixture;

// Every test starts subscribed, because the subscription is made when the fixture is built. Each
// registration or removal event the test causes is therefore queued for drain().
class Sessions : public ServerFixture {
protected:
    state::SessionEventChannel::Receiver events = state->session_events->subscribe();

    // Takes every event already queued, without waiting. Items that do not hold a SessionEvent are
    // dropped, so tests only see registrations and removals.
    std::vector<state::SessionEvent> drain() {
        std::vector<state::SessionEvent> out;
        while (auto got = events.try_recv()) {
            if (auto* e = std::get_if<state::SessionEvent>(&*got)) out.push_back(*e);
        }
        return out;
    }
    // Reads the count under the registry's own lock, as every access to state->sessions here does.
    std::size_t registry_size() {
        return state->sessions.lock([](state::SessionRegistry& r) { return r.size(); });
    }
    // Counts the per-session contexts under their lock; an HTTP session adds one entry and a
    // standard-input session adds none.
    std::size_t contexts_size() {
        return state->session_contexts.lock([](auto& m) { return m.size(); });
    }
};

// The session belongs to every copy of the server value together. Its record, its context and the
// removal event go only when the last copy leaves the inner scope.
TEST_F(Sessions, AnHttpSessionIsRegisteredAnnouncedAndRemovedWithItsLastCopy) {
    auto before = std::chrono::system_clock::now();
    std::string id;
    {
        VantrelServer server = make_server_instance(state);
        // The copy shares the one session, so destroying only one of the two values must remove
        // nothing.
        VantrelServer copy = server;
        id = server.session_id;
        // The id has the UUID version 4 text form: lowercase hex, version digit 4, and a variant
        // digit of 8, 9, a or b.
        EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
        auto record = state->sessions.lock([&](state::SessionRegistry& r) { return r.at(id); });
        EXPECT_TRUE(record.mcp_connected);
        EXPECT_FALSE(record.connected);
        EXPECT_FALSE(record.cloud_session_id);
        EXPECT_FALSE(record.socket);
        ASSERT_TRUE(record.expires_at);
        auto expires = state::parse_rfc3339(*record.expires_at);
        ASSERT_TRUE(expires);
        // These two checks hold the expiry between two hours (7200 s) after the time taken before
        // creation and two hours after now.
        EXPECT_GE(expires->seconds, state::instant_of(before).seconds + 7200);
        EXPECT_LE(expires->seconds, state::instant_of(std::chrono::system_clock::now()).seconds + 7200);
        // The expiry is written in UTC with an explicit +00:00 offset, not a Z suffix.
        EXPECT_EQ(record.expires_at->substr(record.expires_at->size() - 6), "+00:00");

        // The registry's context is the very object the server holds, so writes through either are
        // seen by both.
        EXPECT_TRUE(state->session_contexts.lock([&](auto& m) { return m.at(id).same_as(server.context); }));
        auto registered = drain();
        // Exactly one event is queued; copying the server value announced nothing more.
        ASSERT_EQ(registered.size(), 1u);
        auto& snapshot = std::get<state::SessionRegistered>(registered[0]).snapshot;
        EXPECT_EQ(snapshot.session_id, id);
        EXPECT_TRUE(snapshot.mcp_connected);
        EXPECT_EQ(snapshot.expires_at, record.expires_at);
        // A fresh HTTP session's snapshot carries only mcp_connected and the expiry; every link,
        // socket and progress field is still unset.
        EXPECT_FALSE(snapshot.connected || snapshot.has_socket_events || snapshot.waiting_for_prompt);
        EXPECT_FALSE(snapshot.effort_id || snapshot.stage_index || snapshot.tab_nonce);
    }
    // After the last copy is gone, the record and the context are both removed and a single
    // deregistration event names the id.
    EXPECT_EQ(registry_size(), 0u);
    EXPECT_EQ(contexts_size(), 0u);
    auto removed = drain();
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(std::get<state::SessionDeregistered>(removed[0]).session_id, id);
}

// Each HTTP session gets its own context. A write to a's context reaches neither b's context nor
// the shared user_context.
TEST_F(Sessions, TwoSessionsHaveTheirOwnIdsAndContexts) {
    VantrelServer a = make_server_instance(state);
    VantrelServer b = make_server_instance(state);
    EXPECT_NE(a.session_id, b.session_id);
    a.context.write([](state::UserContext& c) { c.active_effort_id = "effort-a"; });
    EXPECT_FALSE(b.context.read([](const state::UserContext& c) { return c.active_effort_id; }));
    EXPECT_FALSE(state->user_context.read([](const state::UserContext& c) { return c.active_effort_id; }));
    EXPECT_EQ(registry_size(), 2u);
}

// A standard-input server uses the shared user_context and leaves the registry and contexts
// untouched. No event is queued, on creation or on destruction.
TEST_F(Sessions, TheStandardInputSessionUsesTheSharedContextAndRegistersNothing) {
    {
        VantrelServer server = make_stdio_server_instance(state);
        EXPECT_TRUE(server.context.same_as(state->user_context));
        EXPECT_EQ(registry_size(), 0u);
        EXPECT_EQ(contexts_size(), 0u);
    }
    EXPECT_TRUE(drain().empty());
}

// Registering an id that already exists keeps the stored entry as it was: its effort_id stays and
// mcp_connected stays false. The registration is still announced once.
TEST_F(Sessions, AnExistingEntryIsKeptButTheRegistrationStillAnnounced) {
    state::LocalSession existing;
    existing.effort_id = "kept";
    state->sessions.lock([&](state::SessionRegistry& r) { r.emplace("s1", existing); });
    register_mcp_session("s1", *state);
    EXPECT_EQ(state->sessions.lock([](state::SessionRegistry& r) { return r.at("s1").effort_id; }), "kept");
    EXPECT_FALSE(state->sessions.lock([](state::SessionRegistry& r) { return r.at("s1").mcp_connected; }));
    EXPECT_EQ(drain().size(), 1u);
}

// Cleanup of an id with no entry queues no deregistration event.
TEST_F(Sessions, CleanupOfAnUnknownSessionSendsNothing) {
    cleanup_mcp_session("never-registered", *state);
    EXPECT_TRUE(drain().empty());
}

TEST_F(Sessions, ExpiryIsTwoHoursAfterCreationWrittenWithItsFraction) {
    using namespace std::chrono;
    // 2025-01-01T23:30:00.250Z
    sys_days day = year{2025} / January / 1;
    auto at = day + hours(23) + minutes(30) + milliseconds(250);
    // Adding milliseconds to sys_days gives a millisecond time point, which is cast to
    // system_clock's own duration to match the parameter.
    register_mcp_session("s2", *state, time_point_cast<system_clock::duration>(at));
    EXPECT_EQ(state->sessions.lock([](state::SessionRegistry& r) { return r.at("s2").expires_at; }),
              "2025-01-02T01:30:00.250+00:00");
}

}  // namespace
}  // namespace vantrel::server
