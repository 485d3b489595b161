// The agent-session side of the session registry: the event buffer and its numbering, what a
// registration stores and keeps, the channel handle, and removal with its announcement.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "state/local_sessions.hpp"
#include "support/app_state.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::state {
namespace {

using nlohmann::json;

// Each test gets a fresh app state in its own temp dir, with a subscriber attached before anything
// runs, so announced() can drain every announcement made during the test.
class Registry : public ::testing::Test {
protected:
    testing::TempDir dir;
    SharedState state = testing::make_app_state(dir);
    SessionEventChannel::Receiver events = state->session_events->subscribe();

    // Returns a copy taken under the registry lock; at() throws for a missing id, so call this
    // only for stored ids.
    LocalSession record(const std::string& id) {
        return state->sessions.lock([&](SessionRegistry& r) { return r.at(id); });
    }
    bool exists(const std::string& id) {
        return state->sessions.lock([&](SessionRegistry& r) { return r.count(id) == 1; });
    }
    // Drains the channel without blocking; std::get throws if a message other than a SessionEvent
    // arrives.
    std::vector<std::string> announced() {
        std::vector<std::string> out;
        while (auto got = events.try_recv()) {
            const auto& event = std::get<SessionEvent>(*got);
            out.push_back(serialize_session_event(event));
        }
        return out;
    }
    static std::vector<std::uint64_t> sequences(const LocalSession& r) {
        std::vector<std::uint64_t> out;
        for (const auto& e : r.events) out.push_back(e.sequence);
        return out;
    }
};

TEST_F(Registry, BuffersEventsInOrderAndKeepsTheNewestThousand) {
    store_registration(*state, "s1", {});
    // Writes 1001 events into a buffer that holds 1000: sequences run 0 to 1000, and the oldest
    // (sequence 0, payload 0) is evicted. The front is then sequence 1 with payload 1, and the
    // counter stands at 1001.
    for (int i = 0; i < 1001; ++i) buffer_session_event(*state, "s1", "tick", i);
    LocalSession r = record("s1");
    ASSERT_EQ(r.events.size(), 1000u);
    EXPECT_EQ(r.events.front().sequence, 1u);
    EXPECT_EQ(r.events.front().payload, 1);
    EXPECT_EQ(r.events.back().sequence, 1000u);
    EXPECT_EQ(r.sequence_counter, 1001u);
    EXPECT_TRUE(r.has_socket_events);

    // A window: from sequence 0 the oldest kept comes first; at most `max` events.
    auto window = copy_session_events(*state, "s1", 0, 3);
    ASSERT_TRUE(window);
    std::vector<std::uint64_t> got;
    for (const auto& e : *window) got.push_back(e.sequence);
    EXPECT_EQ(got, (std::vector<std::uint64_t>{1, 2, 3}));
    // From sequence 999 only 999 and 1000 remain, so 2 events come back despite max 50; a start
    // past the newest event gives an empty window, and an unknown id gives no value at all.
    EXPECT_EQ(copy_session_events(*state, "s1", 999, 50)->size(), 2u);
    EXPECT_TRUE(copy_session_events(*state, "s1", 5000, 50)->empty());
    EXPECT_FALSE(copy_session_events(*state, "nobody", 0, 50));
}

TEST_F(Registry, EventsForAnIdWithoutARecordAreDropped) {
    // No record is created on the fly for an unknown id.
    buffer_session_event(*state, "ghost", "context.received", json::object());
    EXPECT_FALSE(exists("ghost"));
}

TEST_F(Registry, WaitingForPromptFollowsTheLastChannelEventButNotStageNotices) {
    struct Case {
        std::vector<std::string> names;  // "!" marks a stage notice
        bool waiting;
    };
    // The flag follows whether the latest channel event is exactly session:waiting_for_prompt. Any
    // other name clears it, the match is case-sensitive, and a stage notice in between leaves the
    // flag as it was.
    const Case cases[] = {
        {{"session:waiting_for_prompt"}, true},
        {{"session:waiting_for_prompt", "context.received"}, false},
        {{"context.received", "session:waiting_for_prompt"}, true},
        {{"session:waiting_for_prompt", "message"}, false},
        {{"session:waiting_for_prompt", "!"}, true},
        {{"Session:Waiting_For_Prompt"}, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::string id = "s" + std::to_string(n++);
        store_registration(*state, id, {});
        for (const auto& name : c.names) {
            if (name == "!") {
                // Stage notices are buffered for every record at once, not for a single id.
                buffer_stage_advanced(*state, json{{"stage_id", "x"}});
            } else {
                buffer_session_event(*state, id, name, nullptr);
            }
        }
        EXPECT_EQ(record(id).waiting_for_prompt, c.waiting) << id;
    }
}

TEST_F(Registry, StageNoticeReachesEveryRecordAndLeavesTheFlags) {
    store_registration(*state, "a", {});
    store_registration(*state, "b", {});
    buffer_session_event(*state, "a", "x", 1);
    const json payload = {{"effort_id", "e1"}, {"stage_id", "s2"}, {"stage_name", nullptr}};
    buffer_stage_advanced(*state, payload);
    LocalSession a = record("a"), b = record("b");
    // Record a already held event x at sequence 0, so the notice gets sequence 1. Record b holds
    // only the notice at sequence 0, and the notice alone does not set has_socket_events.
    EXPECT_EQ(sequences(a), (std::vector<std::uint64_t>{0, 1}));
    EXPECT_EQ(a.events.back().event_type, "stage:advanced");
    EXPECT_EQ(a.events.back().payload, payload);
    EXPECT_EQ(sequences(b), (std::vector<std::uint64_t>{0}));
    EXPECT_FALSE(b.has_socket_events);
}

TEST_F(Registry, ARepeatedRegistrationReplacesItsFieldsAndKeepsTheBuffer) {
    RegistrationValues first{"c1", "2030-01-01T00:00:00Z", "e1", "Effort", "s1", "Stage", 2, 5, "tab"};
    store_registration(*state, "s1", first);
    buffer_session_event(*state, "s1", "session:waiting_for_prompt", nullptr);
    LocalSession r = record("s1");
    // Storing a registration does not by itself mark MCP as connected.
    EXPECT_FALSE(r.mcp_connected);
    EXPECT_EQ(r.stage_index, 2);

    // Empty optionals in the second registration overwrite the earlier values rather than keeping
    // them; the event buffer, the sequence counter and both event flags survive.
    store_registration(*state, "s1", RegistrationValues{"c2", "2031-01-01T00:00:00Z", "e1", {}, "s2", {}, {}, {}, {}});
    r = record("s1");
    EXPECT_EQ(r.cloud_session_id, "c2");
    EXPECT_EQ(r.effort_name, std::nullopt);
    EXPECT_EQ(r.stage_index, std::nullopt);
    EXPECT_EQ(r.tab_nonce, std::nullopt);
    EXPECT_EQ(r.events.size(), 1u);
    EXPECT_EQ(r.sequence_counter, 1u);
    EXPECT_TRUE(r.waiting_for_prompt);
    EXPECT_TRUE(r.has_socket_events);
}

TEST_F(Registry, ClosingMarksDisconnectedAndLogsEvenWithoutARecord) {
    testing::LogCapture logs("warn");
    store_registration(*state, "s1", {});
    state->sessions.lock([](SessionRegistry& r) { r.at("s1").connected = true; });
    // Closing clears connected whatever the reason; for an unknown id it still logs the warning
    // but creates no record.
    mark_session_socket_closed(*state, "s1", "error");
    mark_session_socket_closed(*state, "ghost", "close");
    EXPECT_FALSE(record("s1").connected);
    EXPECT_FALSE(exists("ghost"));
    EXPECT_EQ(logs.count("agent session socket closed or errored"), 2u);
    EXPECT_TRUE(logs.contains("session_id=ghost"));
    // Events that still arrive are buffered.
    buffer_session_event(*state, "s1", "late", nullptr);
    EXPECT_EQ(record("s1").events.size(), 1u);
}

TEST_F(Registry, AHandleForAMissingRecordIsNotKept) {
    // Attaching to an unknown id returns false and adds nothing; attaching to a stored id sets
    // connected, even with a null handle.
    EXPECT_FALSE(attach_session_socket(*state, "ghost", nullptr));
    EXPECT_FALSE(exists("ghost"));
    store_registration(*state, "s1", {});
    EXPECT_TRUE(attach_session_socket(*state, "s1", nullptr));
    EXPECT_TRUE(record("s1").connected);
}

TEST_F(Registry, UpdatesAndRemovalsAreAnnounced) {
    // No announcement is made for an id without a record.
    publish_session_update(*state, "ghost");
    EXPECT_TRUE(announced().empty());

    store_registration(*state, "s1", RegistrationValues{"c1", "2030-01-01T00:00:00Z", "e1", {}, "s1", {}, 0, 1, {}});
    publish_session_update(*state, "s1");
    auto updates = announced();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(json::parse(updates[0])["type"], "session_updated");
    EXPECT_EQ(json::parse(updates[0])["cloud_session_id"], "c1");

    // Changing the expiry updates the record without announcing anything.
    set_session_expiry(*state, "s1", "2040-01-01T00:00:00Z");
    EXPECT_EQ(record("s1").expires_at, "2040-01-01T00:00:00Z");
    EXPECT_TRUE(announced().empty());

    // Ending the same session twice announces twice, although the second call finds no record: the
    // deregistration is published regardless.
    end_local_session(*state, "s1");
    end_local_session(*state, "s1");
    EXPECT_FALSE(exists("s1"));
    EXPECT_EQ(announced(), (std::vector<std::string>{R"({"type":"session_deregistered","session_id":"s1"})",
                                                     R"({"type":"session_deregistered","session_id":"s1"})"}));
}

}  // namespace
}  // namespace vantrel::state
