// The artifact events of the workspace channel: created and updated events republished as they
// come; a broadcast of the active effort moving the active stage, telling the sessions and only
// then republished; everything else changing nothing.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "realtime/artifact_events.hpp"
#include "state_fixture.hpp"
#include "support/log_capture.hpp"

namespace vantrel::realtime {

using socketio_client::Payload;
using state::ArtifactEvent;

namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Wraps a JSON array as the arguments of an event, one element per argument: args({obj}) is an
// event with one object argument, and args(json::array()) is one with no argument.
Payload args(json list) { return Payload::arguments(std::make_shared<const json>(std::move(list))); }

// Takes everything queued for this receiver without blocking and keeps only the ArtifactEvent
// alternatives, so the tests compare artifact events alone.
std::vector<ArtifactEvent> drain(state::ArtifactEventChannel::Receiver& receiver) {
    std::vector<ArtifactEvent> out;
    // The loop ends at the first try_recv that yields nothing, so drain never waits for a later
    // publication.
    while (auto got = receiver.try_recv()) {
        if (auto* event = std::get_if<ArtifactEvent>(&*got)) out.push_back(*event);
    }
    return out;
}

// Compares the seven members the expected events set, one by one, so EXPECT_TRUE(a == b) covers
// the optional name, kind and updated_at as well as the ids.
bool operator==(const ArtifactEvent& a, const ArtifactEvent& b) {
    return a.event_type == b.event_type && a.artifact_id == b.artifact_id && a.effort_id == b.effort_id &&
           a.stage_id == b.stage_id && a.name == b.name && a.artifact_kind == b.artifact_kind &&
           a.updated_at == b.updated_at;
}

// Each case runs forward_artifact_event on a fresh state, always with event type artifact_updated.
// It expects exactly one event equal to the listed one, or none, and in every case no log line and
// an untouched working context.
TEST(ForwardArtifactEvent, CopiesTheStringMembersOfTheFirstArgument) {
    struct Case {
        std::string label;
        Payload payload;
        std::optional<ArtifactEvent> published;
    };
    // Besides the six members that are read, this object has an "extra" key, and the expected
    // event shows that the extra key is not carried.
    const json full = {{"artifact_id", "a1"}, {"effort_id", "e1"}, {"stage_id", "s1"}, {"name", "Plan"},
                       {"artifact_kind", "document"}, {"updated_at", "2025-01-02T03:04:05Z"}, {"extra", 1}};
    // Only the first argument is read, so "other" in the second is ignored. A non-string member
    // counts as absent: the three ids fall back to empty text, while name, kind and updated_at
    // become nullopt. For example, artifact_id 7 gives "", name null gives nullopt, and a stage_id
    // array gives "". A first argument that is plain text still publishes an event, with every
    // member at its fallback. Empty strings are kept, so name "" stays a present, empty name. A
    // payload with no argument, or one that is binary or text, publishes nothing.
    const Case cases[] = {
        {"all six keys, later arguments ignored", args({full, {{"artifact_id", "other"}}}),
         ArtifactEvent{"artifact_updated", "a1", "e1", "s1", "Plan", "document", "2025-01-02T03:04:05Z"}},
        {"non-string members count as absent",
         args({{{"artifact_id", 7}, {"name", nullptr}, {"effort_id", "e1"}, {"stage_id", {"s"}}, {"updated_at", true}}}),
         ArtifactEvent{"artifact_updated", "", "e1", "", std::nullopt, std::nullopt, std::nullopt}},
        {"a bare string argument", args({"just text"}),
         ArtifactEvent{"artifact_updated", "", "", "", std::nullopt, std::nullopt, std::nullopt}},
        {"empty texts stay", args({{{"artifact_id", ""}, {"name", ""}}}),
         ArtifactEvent{"artifact_updated", "", "", "", "", std::nullopt, std::nullopt}},
        {"no argument", args(json::array()), std::nullopt},
        {"binary data", Payload::binary({"\x01"}), std::nullopt},
        {"bare text", Payload::text("hello"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh state for each case, so no event from an earlier case is still queued for the
        // receiver.
        auto state = testing::bare_state();
        // The receiver subscribes before the forward; the next test shows that an event sent while
        // nobody is subscribed is not kept for a later subscriber.
        auto receiver = state->artifact_events->subscribe();
        testing::LogCapture logs("info");
        // The event type comes from the caller and not from the payload, which is why every
        // expected event carries artifact_updated.
        forward_artifact_event(c.payload, state, "artifact_updated");
        auto published = drain(receiver);
        if (c.published) {
            // ASSERT rather than EXPECT, so that published[0] is never read from an empty vector.
            ASSERT_EQ(published.size(), 1u);
            EXPECT_TRUE(published[0] == *c.published);
        } else {
            EXPECT_TRUE(published.empty());
        }
        // Even a dropped payload, such as binary data, must be dropped without a log line.
        EXPECT_TRUE(logs.messages().empty());
        // Forwarding never touches the working context: it stays equal to a default UserContext.
        EXPECT_EQ(state->user_context.get(), state::UserContext{});
    }
}

// Forwarding with no subscriber neither logs nor buffers: a receiver that subscribes afterwards
// drains nothing.
TEST(ForwardArtifactEvent, WithNobodySubscribedTheEventIsDroppedSilently) {
    auto state = testing::bare_state();
    testing::LogCapture logs("info");
    forward_artifact_event(args({{{"artifact_id", "a"}}}), state, "artifact_created");
    EXPECT_TRUE(logs.messages().empty());
    auto late = state->artifact_events->subscribe();
    EXPECT_TRUE(drain(late).empty());
}

// A broadcast handling's world: the state, the backend fake and what it saw.
struct Broadcast {
    // A fresh state with the artifact and session channels made, so the test can subscribe to what
    // the handler publishes.
    std::shared_ptr<state::AppState> state = testing::bare_state();
    // The rows the fake stage list returns, read at the moment of the call, so a test can set them
    // at any point before the handler runs.
    std::vector<StageRow> stages;
    // When set, the fake token service records its call and then throws a runtime_error with this
    // text.
    std::optional<std::string> token_failure;
    // When set, the fake stage list records its call and then throws a runtime_error with this
    // text.
    std::optional<std::string> stages_failure;
    // Each service call in order: "token", then "stages <token> <effort> <workspace or ->".
    std::vector<std::string> calls;
    // Every notice the handler passes to notify_sessions, in order.
    std::vector<StageAdvancedNotice> notices;

    // Workspace ws-1 and a full context on effort e1, stage s-old and artifact a-old, so each test
    // can see which members a broadcast rewrites and which it leaves alone.
    Broadcast() {
        state->active_workspace_id.set("ws-1");
        state->user_context.write([](state::UserContext& c) {
            c.active_effort_id = "e1";
            c.active_effort_name = "Effort";
            c.active_stage_id = "s-old";
            c.active_stage_name = "Old";
            c.active_artifact_id = "a-old";
            c.active_artifact_name = "Old artifact";
        });
    }

    // The lambdas capture this, so the Broadcast must outlive both the services and the handler
    // call that uses them.
    BroadcastServices services() {
        BroadcastServices s;
        s.ensure_valid_token = [this](state::AppState&) -> std::string {
            calls.push_back("token");
            if (token_failure) throw std::runtime_error(*token_failure);
            // A fixed token, so the calls list shows that the stage list receives exactly what the
            // token service returned.
            return "tok";
        };
        s.list_effort_stages = [this](state::AppState&, const std::string& token, const std::string& effort,
                                      const std::optional<std::string>& workspace) {
            // value_or("-") makes a missing workspace visible in the record, as in "stages tok e1
            // -".
            calls.push_back("stages " + token + " " + effort + " " + workspace.value_or("-"));
            if (stages_failure) throw std::runtime_error(*stages_failure);
            return stages;
        };
        s.notify_sessions = [this](state::AppState&, const StageAdvancedNotice& n) { notices.push_back(n); };
        return s;
    }
};

TEST(OnArtifactBroadcasted, MovesTheActiveStageToTheFirstActiveStageTellsTheSessionsAndPublishes) {
    Broadcast b;
    // Status is matched exactly: s1 "done" is skipped, s2 is the first "active" row and wins over
    // s3, and s4 "ACTIVE" would not count.
    b.stages = {{"s1", "Plan", "done"}, {"s2", "Build", "active"}, {"s3", "Ship", "active"}, {"s4", "Act", "ACTIVE"}};
    auto receiver = b.state->artifact_events->subscribe();
    testing::LogCapture logs("info");

    // The payload's stage_id and the second argument 5 play no part: the new stage comes from the
    // stage list alone.
    on_artifact_broadcasted(args({{{"effort_id", "e1"}, {"artifact_id", "a9"}, {"stage_id", "s-elsewhere"}}, 5}),
                            b.state, b.services());

    // The token comes first and the stage list second, the list called with that token, the
    // payload's effort and the active workspace.
    EXPECT_EQ(b.calls, (std::vector<std::string>{"token", "stages tok e1 ws-1"}));
    auto context = b.state->user_context.get();
    EXPECT_EQ(context.active_stage_id, "s2");
    EXPECT_EQ(context.active_stage_name, "Build");
    // Moving the stage clears the active artifact and its name, while the effort and its name
    // stay.
    EXPECT_EQ(context.active_artifact_id, std::nullopt);
    EXPECT_EQ(context.active_artifact_name, std::nullopt);
    EXPECT_EQ(context.active_effort_id, "e1");
    EXPECT_EQ(context.active_effort_name, "Effort");
    ASSERT_EQ(b.notices.size(), 1u);
    EXPECT_EQ(b.notices[0].effort_id, "e1");
    EXPECT_EQ(b.notices[0].stage_id, "s2");
    EXPECT_EQ(b.notices[0].stage_name, "Build");
    // One info line, which prints the optional stage name as Some("Build"), or as None when it is
    // missing.
    EXPECT_EQ(logs.messages(), (std::vector<std::string>{
                                "INFO vantrel_tool::socketio_client: socketio: active stage advanced via "
                                "artifact:broadcasted stage_id=s2 stage_name=Some(\"Build\") effort_id=e1"}));
    auto published = drain(receiver);
    ASSERT_EQ(published.size(), 1u);
    // The published event carries the new stage s2 instead of the payload's s-elsewhere, together
    // with the payload's artifact and effort ids.
    EXPECT_TRUE(published[0] ==
                (ArtifactEvent{"artifact_broadcasted", "a9", "e1", "s2", std::nullopt, std::nullopt, std::nullopt}));
}

// A cell with only the effort, stage and artifact ids set; every name member keeps its default.
state::UserContextCell working_on(std::string effort, std::string stage, std::optional<std::string> artifact) {
    state::UserContext c;
    c.active_effort_id = std::move(effort);
    c.active_stage_id = std::move(stage);
    c.active_artifact_id = std::move(artifact);
    return state::UserContextCell(std::move(c));
}

// The HTTP mode: each session has a context of its own and AppState's stays empty.
TEST(OnArtifactBroadcasted, EverySessionOnTheEffortMovesOnOneStageListWithOneNoticeAndOneEvent) {
    Broadcast b;
    // Empties AppState's own context, so only the session contexts are working on e1.
    b.state->user_context.set(state::UserContext{});
    const state::UserContextCell first = working_on("e1", "s-old", "a-1");
    const state::UserContextCell second = working_on("e1", "s-other", std::nullopt);
    // On effort e2, so the e1 broadcast must leave this context exactly as it was.
    const state::UserContextCell elsewhere = working_on("e2", "s-old", "a-3");
    b.state->session_contexts.lock([&](std::unordered_map<std::string, state::UserContextCell>& contexts) {
        contexts.emplace("m1", first);
        contexts.emplace("m2", second);
        contexts.emplace("m3", elsewhere);
    });
    const state::UserContext elsewhere_before = elsewhere.get();
    b.stages = {{"s1", "Plan", "done"}, {"s2", "Build", "active"}};
    auto receiver = b.state->artifact_events->subscribe();
    testing::LogCapture logs("info");

    // Two sessions on e1 still cost one token fetch and one stage list, and give one notice, one
    // log line and one published event.
    on_artifact_broadcasted(args({{{"effort_id", "e1"}, {"artifact_id", "a9"}}}), b.state, b.services());

    EXPECT_EQ(b.calls, (std::vector<std::string>{"token", "stages tok e1 ws-1"}));
    for (const state::UserContextCell* cell : {&first, &second}) {
        const state::UserContext c = cell->get();
        EXPECT_EQ(c.active_effort_id, "e1");
        EXPECT_EQ(c.active_stage_id, "s2");
        EXPECT_EQ(c.active_stage_name, "Build");
        EXPECT_EQ(c.active_artifact_id, std::nullopt);
    }
    EXPECT_EQ(elsewhere.get(), elsewhere_before);
    // AppState's own context, empty and on no effort, stays empty.
    EXPECT_EQ(b.state->user_context.get(), state::UserContext{});
    ASSERT_EQ(b.notices.size(), 1u);
    EXPECT_EQ(b.notices[0].stage_id, "s2");
    EXPECT_EQ(logs.count("socketio: active stage advanced via artifact:broadcasted"), 1u);
    auto published = drain(receiver);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_TRUE(published[0] ==
                (ArtifactEvent{"artifact_broadcasted", "a9", "e1", "s2", std::nullopt, std::nullopt, std::nullopt}));

    // An effort no session works on is not followed.
    on_artifact_broadcasted(args({{{"effort_id", "e3"}}}), b.state, b.services());
    // No token fetch and no stage list after this broadcast: the calls stay at the two from the
    // first broadcast, because no context works on e3.
    EXPECT_EQ(b.calls.size(), 2u);
    EXPECT_EQ(b.notices.size(), 1u);
    EXPECT_TRUE(drain(receiver).empty());
}

TEST(OnArtifactBroadcasted, AStageWithoutANameAndTheSameStageStillClearTheActiveArtifact) {
    Broadcast b;
    // With no active workspace, the stage call is recorded with "-".
    b.state->active_workspace_id.set(std::nullopt);
    // The only active stage is the current one, s-old, and it has no name.
    b.stages = {{"s-old", std::nullopt, "active"}};
    auto receiver = b.state->artifact_events->subscribe();
    testing::LogCapture logs("info");

    on_artifact_broadcasted(args({{{"effort_id", "e1"}}}), b.state, b.services());

    EXPECT_EQ(b.calls.back(), "stages tok e1 -");
    auto context = b.state->user_context.get();
    // The stage id stays s-old, yet its name "Old" is replaced by nullopt and the artifact is
    // still cleared; the notice and the log line (stage_name=None) follow all the same.
    EXPECT_EQ(context.active_stage_id, "s-old");
    EXPECT_EQ(context.active_stage_name, std::nullopt);
    EXPECT_EQ(context.active_artifact_id, std::nullopt);
    ASSERT_EQ(b.notices.size(), 1u);
    EXPECT_EQ(b.notices[0].stage_name, std::nullopt);
    ASSERT_EQ(logs.messages().size(), 1u);
    EXPECT_NE(logs.messages()[0].find("stage_id=s-old stage_name=None effort_id=e1"), std::string::npos);
    auto published = drain(receiver);
    ASSERT_EQ(published.size(), 1u);
    // The payload has no artifact_id, so the published event carries empty text.
    EXPECT_EQ(published[0].artifact_id, "");
}

TEST(OnArtifactBroadcasted, BroadcastsThatCannotBeFollowedChangeAndPublishNothing) {
    struct Case {
        std::string label;
        Payload payload;
        std::optional<std::string> active_effort;
        std::vector<StageRow> stages;
        std::optional<std::string> token_failure;
        std::optional<std::string> stages_failure;
        std::vector<std::string> calls;
        std::vector<std::string> log;
    };
    const std::vector<StageRow> one_active = {{"s2", "Build", "active"}};
    // The first nine cases stop before any service call. The effort id must be a string equal to
    // the active effort exactly, so "E1" fails, and the payload must have an object as its first
    // argument. "Active" and a missing status do not match "active", so that case fetches the
    // stages but changes nothing and logs nothing. A failing token service is warned with its text
    // and skips the stage list; a failing stage list is warned with its text.
    const Case cases[] = {
        {"another effort", args({{{"effort_id", "e2"}}}), "e1", one_active, {}, {}, {}, {}},
        {"an effort differing in case", args({{{"effort_id", "E1"}}}), "e1", one_active, {}, {}, {}, {}},
        {"no active effort", args({{{"effort_id", "e1"}}}), std::nullopt, one_active, {}, {}, {}, {}},
        {"no effort id", args({{{"artifact_id", "a"}}}), "e1", one_active, {}, {}, {}, {}},
        {"a numeric effort id", args({{{"effort_id", 1}}}), "e1", one_active, {}, {}, {}, {}},
        {"not an object", args({"e1"}), "e1", one_active, {}, {}, {}, {}},
        {"no argument", args(json::array()), "e1", one_active, {}, {}, {}, {}},
        {"binary data", Payload::binary({"x"}), "e1", one_active, {}, {}, {}, {}},
        {"bare text", Payload::text("e1"), "e1", one_active, {}, {}, {}, {}},
        {"no stage is exactly active", args({{{"effort_id", "e1"}}}), "e1",
         {{"s1", "Plan", "Active"}, {"s2", std::nullopt, std::nullopt}}, {}, {}, {"token", "stages tok e1 ws-1"}, {}},
        {"the token cannot be had", args({{{"effort_id", "e1"}}}), "e1", one_active, "Not authenticated", {},
         {"token"},
         {"WARN vantrel_tool::socketio_client: socketio: could not obtain token to advance stage: Not authenticated"}},
        {"the stage list fails", args({{{"effort_id", "e1"}}}), "e1", one_active, {}, "API error 500: boom",
         {"token", "stages tok e1 ws-1"},
         {"WARN vantrel_tool::socketio_client: socketio: failed to fetch stages after broadcast event: API error 500: "
          "boom"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Broadcast b;
        // Only the active effort is overridden; the stage, artifact and workspace keep the values
        // the Broadcast constructor set.
        b.state->user_context.write([&](state::UserContext& ctx) { ctx.active_effort_id = c.active_effort; });
        b.stages = c.stages;
        b.token_failure = c.token_failure;
        b.stages_failure = c.stages_failure;
        auto before = b.state->user_context.get();
        auto receiver = b.state->artifact_events->subscribe();
        testing::LogCapture logs("info");

        on_artifact_broadcasted(c.payload, b.state, b.services());

        EXPECT_EQ(b.calls, c.calls);
        EXPECT_EQ(logs.messages(), c.log);
        // The whole context is compared, so a change to any member, not only the stage, fails the
        // case.
        EXPECT_EQ(b.state->user_context.get(), before);
        EXPECT_TRUE(b.notices.empty());
        EXPECT_TRUE(drain(receiver).empty());
    }
}

}  // namespace
}  // namespace vantrel::realtime
