// The session routes over HTTP: the list (expired sessions removed and announced), the
// artifacts of a session's stage, and linking a session to an effort.

#include <gtest/gtest.h>

#include <chrono>

#include "panel_server.hpp"
#include "state/session_registry.hpp"

namespace vantrel::panel_test {
namespace {

using state::LocalSession;
using state::SessionEvent;
using testing::FakeReply;

// Builds an RFC 3339 UTC time relative to now. A negative value gives a time in the past, e.g. -1
// means one second ago.
std::string in_seconds(int seconds) {
    return state::format_rfc3339_utc(std::chrono::system_clock::now() + std::chrono::seconds(seconds));
}

// Inserts or replaces the record under the registry lock.
void put(state::AppState& state, const std::string& id, LocalSession record) {
    state.sessions.lock([&](state::SessionRegistry& r) { r[id] = std::move(record); });
}

// A session record placed on the given effort and stage, with every other field left at its
// default.
LocalSession on_stage(std::string effort, std::string stage) {
    LocalSession record;
    record.effort_id = std::move(effort);
    record.stage_id = std::move(stage);
    return record;
}

// Every event waiting on `receiver`, as the panel's stream would write it.
std::vector<std::string> drain(state::SessionEventChannel::Receiver& receiver) {
    // Reads until try_recv returns nothing. Items that are not a SessionEvent are skipped.
    std::vector<std::string> out;
    while (auto item = receiver.try_recv()) {
        if (auto* event = std::get_if<SessionEvent>(&*item)) out.push_back(state::serialize_session_event(*event));
    }
    return out;
}

// An empty registry lists as "[]". A full record shows the field order, the escaped quote in
// effort_name, expires_at echoed as stored with its offset, and buffered_events as a count.
TEST(SessionList, EmptyFullAndExpired) {
    PanelServer panel;
    EXPECT_EQ(panel.call("GET", "/sessions").body, "[]");

    LocalSession full;
    full.cloud_session_id = "cloud-1";
    full.effort_id = "e1";
    full.effort_name = "Effort \"one\"";
    full.stage_id = "s1";
    full.stage_name = "Build";
    full.stage_index = 0;
    full.stage_total = 3;
    full.expires_at = "2999-01-01T00:00:00+02:00";
    full.tab_nonce = "tab";
    full.connected = true;
    full.mcp_connected = true;
    // Three buffered events, so buffered_events reads 3; their contents never appear in the list.
    for (std::uint64_t i = 0; i < 3; ++i) full.events.push_back(state::BufferedSessionEvent{"e", nullptr, i});
    put(*panel.state, "full", full);
    LocalSession expired;
    expired.expires_at = in_seconds(-1);
    put(*panel.state, "expired", expired);

    // Subscribing before the call is what lets the removal announcement be caught.
    auto receiver = panel.state->session_events->subscribe();
    // The query string has no effect on what is listed.
    auto reply = panel.call("GET", "/sessions?status=x");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.header("content-type"), "application/json");
    EXPECT_EQ(reply.body,
              R"([{"id":"full","mcp_connected":true,"cloud_session_id":"cloud-1","effort_id":"e1","effort_name":"Effort \"one\"",)"
              R"("stage_id":"s1","stage_name":"Build","stage_index":0,"stage_total":3,"connected":true,)"
              R"("expires_at":"2999-01-01T00:00:00+02:00","buffered_events":3,"tab_nonce":"tab"}])");
    // The expired session went the way the sweep removes sessions: announced as removed.
    EXPECT_EQ(drain(receiver), (std::vector<std::string>{R"({"type":"session_deregistered","session_id":"expired"})"}));
    // The expired session is removed from the registry, not just hidden from the list.
    EXPECT_EQ(panel.state->sessions.lock([](auto& r) { return r.count("expired"); }), 0u);
}

// Only an expiry that can be read and lies in the past removes a session. An absent or unreadable
// expiry keeps the session, and the raw value "tomorrow" is echoed back.
TEST(SessionList, SessionsWithoutAReadableExpiryStay) {
    PanelServer panel;
    LocalSession absent;
    LocalSession unreadable;
    unreadable.expires_at = "tomorrow";
    LocalSession later;
    later.expires_at = in_seconds(3600);
    put(*panel.state, "absent", absent);
    put(*panel.state, "unreadable", unreadable);
    put(*panel.state, "later", later);
    auto reply = panel.call("GET", "/sessions");
    for (const char* id : {"\"id\":\"absent\"", "\"id\":\"unreadable\"", "\"expires_at\":\"tomorrow\"", "\"id\":\"later\""})
        EXPECT_NE(reply.body.find(id), std::string::npos) << id;
    EXPECT_EQ(panel.state->sessions.lock([](auto& r) { return r.size(); }), 3u);
}

// The session lookup and the stage check come before the sign-in check, so an unknown id or a
// session with no stage gets 404 even when signed out. Only a session with a stage needs sign-in
// (401). The route does not sweep, so an expired session still in the registry is served. requests
// counts the calls that reached the backend.
TEST(SessionArtifacts, TheStageOfTheSession) {
    struct Case {
        const char* name;
        bool signed_in;
        const char* target;
        unsigned status;
        std::string body;
        std::size_t requests;
    };
    // Ids are compared exactly, so "ABC" does not find "abc".
    const Case cases[] = {
        {"unknown id", true, "/sessions/nope/artifacts", 404, R"({"error":"session not found"})", 0},
        {"unknown id, signed out", false, "/sessions/nope/artifacts", 404, R"({"error":"session not found"})", 0},
        {"ids are matched exactly", true, "/sessions/ABC/artifacts", 404, R"({"error":"session not found"})", 0},
        {"no stage", true, "/sessions/bare/artifacts", 404, R"({"error":"session has no stage context"})", 0},
        {"no stage, signed out", false, "/sessions/bare/artifacts", 404, R"({"error":"session has no stage context"})", 0},
        {"effort without stage", true, "/sessions/half/artifacts", 404, R"({"error":"session has no stage context"})", 0},
        {"signed out", false, "/sessions/abc/artifacts", 401, kNotAuthenticated, 0},
        {"listed", true, "/sessions/abc/artifacts", 200, "[]", 1},
        {"expired but still held", true, "/sessions/old/artifacts", 200, "[]", 1},
    };
    // A fresh panel for each case keeps registry state and request counts from carrying over.
    for (const auto& c : cases) {
        PanelServer panel;
        if (c.signed_in) panel.sign_in();
        // The effort id "e/1" is sent to the backend as e%2F1, as the mapping below expects, so
        // the slash cannot add a path segment.
        put(*panel.state, "abc", on_stage("e/1", "s1"));
        put(*panel.state, "bare", LocalSession{});
        LocalSession half;
        half.effort_id = "e1";
        put(*panel.state, "half", half);
        LocalSession old = on_stage("e1", "s1");
        old.expires_at = in_seconds(-5);
        put(*panel.state, "old", old);
        panel.backend.on("GET", "/api/efforts/e%2F1/stages/s1/artifacts", FakeReply::json("[]"));
        panel.backend.on("GET", "/api/efforts/e1/stages/s1/artifacts", FakeReply::json("[]"));
        auto reply = panel.call("GET", c.target);
        EXPECT_EQ(reply.status, c.status) << c.name;
        EXPECT_EQ(reply.body, c.body) << c.name;
        EXPECT_EQ(panel.backend.request_count(), c.requests) << c.name;
    }
}

// Signed in, with session "sess" that has a stage but no effort. Its per-session context has
// active_stage_id "kept", which lets the tests check that linking an effort leaves the stage
// alone. The backend names e1 "Parser".
class SetEffort : public ::testing::Test {
protected:
    void SetUp() override {
        panel.sign_in();
        // Resetting makes effort_id absent rather than an empty string.
        LocalSession record = on_stage("", "s1");
        record.effort_id.reset();
        record.stage_name = "Build";
        record.stage_index = 1;
        record.stage_total = 4;
        record.mcp_connected = true;
        record.expires_at = "2999-01-01T00:00:00Z";
        put(*panel.state, "sess", record);
        state::UserContext working;
        working.active_stage_id = "kept";
        panel.state->session_contexts.lock([&](auto& contexts) { contexts.emplace("sess", state::UserContextCell(working)); });
        panel.backend.on("GET", "/api/efforts/e1", FakeReply::json(R"({"id":"e1","name":"Parser"})"));
    }
    std::optional<std::string> record_effort() {
        return panel.state->sessions.lock([](auto& r) { return r.at("sess").effort_id; });
    }

    PanelServer panel;
    // Members are built in declaration order, so panel exists before events subscribes through
    // panel.state.
    state::SessionEventChannel::Receiver events = panel.state->session_events->subscribe();
};

// On success the route answers ok and ignores the unknown "other" field. It emits one
// session_updated event carrying the effort name from the backend, and sets the context's effort
// id and name while keeping its stage. The backend request carries x-workspace-id "ws-1".
TEST_F(SetEffort, LinksTheSessionAnnouncesItAndSetsTheSessionsContext) {
    auto reply = panel.call("POST", "/sessions/sess/set-effort", R"({"effort_id":"e1","other":true})");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, R"({"ok":true})");
    EXPECT_EQ(drain(events),
              (std::vector<std::string>{
                  R"({"type":"session_updated","session_id":"sess","mcp_connected":true,"cloud_session_id":null,)"
                  R"("effort_id":"e1","effort_name":"Parser","stage_id":null,"stage_name":null,"stage_index":null,)"
                  R"("stage_total":null,"connected":false,"expires_at":"2999-01-01T00:00:00Z","tab_nonce":null,)"
                  R"("has_socket_events":false,"waiting_for_prompt":false})"}));
    state::UserContext working = panel.state->session_contexts.lock([](auto& c) { return c.at("sess").get(); });
    EXPECT_EQ(working.active_effort_id, "e1");
    EXPECT_EQ(working.active_effort_name, "Parser");
    EXPECT_EQ(working.active_stage_id, "kept");
    EXPECT_EQ(panel.backend.last_request().header("x-workspace-id"), "ws-1");

    // The same effort again: nothing to do.
    panel.backend.clear_requests();
    // Asking again for the already linked effort, here with a body in array form, still answers
    // ok, with no backend call and no event.
    EXPECT_EQ(panel.call("POST", "/sessions/sess/set-effort", R"(["e1"])").body, R"({"ok":true})");
    EXPECT_EQ(panel.backend.request_count(), 0u);
    EXPECT_TRUE(drain(events).empty());

    // Another effort, even one differing only in letter case: refused.
    auto other = panel.call("POST", "/sessions/sess/set-effort", R"({"effort_id":"E1"})");
    EXPECT_EQ(other.status, 409u);
    EXPECT_EQ(other.body, R"({"error":"session already linked to a different effort"})");
    EXPECT_EQ(panel.backend.request_count(), 0u);
}

// Each refusal leaves effort_id absent and emits no event. A backend 404 becomes a 500 carrying
// the backend's status and text; a reply the panel cannot decode becomes a 500 network error; ".."
// is rejected with 400 before any fetch.
TEST_F(SetEffort, RefusalsLeaveTheSessionUnlinked) {
    panel.backend.on("GET", "/api/efforts/gone", FakeReply::text("unknown effort", 404));
    panel.backend.on("GET", "/api/efforts/odd", FakeReply::json(R"({"id":"odd","flow_category_type":"Feature"})"));
    struct Case {
        const char* name;
        const char* target;
        const char* body;
        unsigned status;
        std::string answer;
    };
    const Case cases[] = {
        {"unknown session", "/sessions/other/set-effort", R"({"effort_id":"e1"})", 404, R"({"error":"session not found"})"},
        {"unknown effort", "/sessions/sess/set-effort", R"({"effort_id":"gone"})", 500,
         R"({"error":"API error 404: unknown effort"})"},
        {"undecodable effort", "/sessions/sess/set-effort", R"({"effort_id":"odd"})", 500,
         R"({"error":"Network error: error decoding response body"})"},
        {"unusable id", "/sessions/sess/set-effort", R"({"effort_id":".."})", 400,
         R"({"error":"invalid effort_id: must be a non-empty id"})"},
    };
    for (const auto& c : cases) {
        auto reply = panel.call("POST", c.target, c.body);
        EXPECT_EQ(reply.status, c.status) << c.name;
        EXPECT_EQ(reply.body, c.answer) << c.name;
        EXPECT_EQ(record_effort(), std::nullopt) << c.name;
    }
    EXPECT_TRUE(drain(events).empty());

    // Clearing the tokens signs out. An unknown session then gets 401, not 404, so this route
    // checks sign-in before the session lookup, unlike the artifacts route.
    panel.state->auth_tokens.set(std::nullopt);
    auto signed_out = panel.call("POST", "/sessions/other/set-effort", R"({"effort_id":"e1"})");
    EXPECT_EQ(signed_out.status, 401u);
    EXPECT_EQ(signed_out.body, kNotAuthenticated);
}

// The fake handler changes the registry while the request waits for the backend. The route checks
// the session again after the reply: it refuses with 409, leaves the other link "e2" in place and
// emits no event.
TEST_F(SetEffort, ARequestThatLostTheRaceWhileTheBackendAnsweredIsRefused) {
    // While this request waits for the backend, another one links the session elsewhere.
    panel.backend.on("GET", "/api/efforts/e1", [this](const testing::RecordedRequest&) {
        panel.state->sessions.lock([](auto& r) { r.at("sess").effort_id = "e2"; });
        return FakeReply::json(R"({"id":"e1","name":"Parser"})");
    });
    auto reply = panel.call("POST", "/sessions/sess/set-effort", R"({"effort_id":"e1"})");
    EXPECT_EQ(reply.status, 409u);
    EXPECT_EQ(reply.body, R"({"error":"session already linked to a different effort"})");
    EXPECT_EQ(record_effort(), "e2");
    EXPECT_TRUE(drain(events).empty());

    // A session that ended meanwhile is not found.
    put(*panel.state, "brief", LocalSession{});
    panel.backend.on("GET", "/api/efforts/e3", [this](const testing::RecordedRequest&) {
        panel.state->sessions.lock([](auto& r) { r.erase("brief"); });
        return FakeReply::json(R"({"id":"e3"})");
    });
    auto ended = panel.call("POST", "/sessions/brief/set-effort", R"({"effort_id":"e3"})");
    EXPECT_EQ(ended.status, 404u);
    EXPECT_EQ(ended.body, R"({"error":"session not found"})");
    EXPECT_TRUE(drain(events).empty());
}

}  // namespace
}  // namespace vantrel::panel_test
