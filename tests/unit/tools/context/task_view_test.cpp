// The task view of the task and context tools, and a stage's next step.

#include <gtest/gtest.h>

#include "serde/decode.hpp"
#include "serde/write.hpp"
#include "tools/context/task_view.hpp"

namespace vantrel::tools {
namespace {

// The title is derived from the id as "Title <id>", so the expected directives below can rebuild
// it from the id alone; tasks are required unless a case says otherwise.
TaskView task(std::string id, std::string workforce, std::string status, bool required = true) {
    TaskView t;
    t.id = std::move(id);
    t.title = "Title " + t.id;
    t.workforce_type = std::move(workforce);
    t.status = std::move(status);
    t.is_required = required;
    return t;
}
// Returns a changed copy, so a case can set one more field inline inside a braced list of tasks.
TaskView with(TaskView t, auto&& change) {
    change(t);
    return t;
}

// The expected result when no task is named: no id and no title, only the all-complete message.
const NextAction kDone{"all_complete", std::nullopt, std::nullopt, std::string(kAllComplete)};
// A work directive names the task and carries no message.
NextAction work(const std::string& id) { return {"work", id, "Title " + id, std::nullopt}; }
// The wait_human message quotes the task's title between single quotes, inside a fixed STOP
// sentence.
NextAction wait(const std::string& id) {
    return {"wait_human", id, "Title " + id,
            "STOP. Task 'Title " + id +
                "' is a required human task and is now unblocked. Do not perform any further work until a human "
                "completes this task."};
}

// The rules in the order the cases show them. A required, pending human task whose dependencies
// are all complete comes first. Then an agent task in progress wins, without its dependencies
// being checked. Then a pending task whose dependencies are complete wins. A dependency on an id
// that names no task never counts as complete. A task with any delegation status other than
// exactly "failed" is left out. Statuses other than pending, in_progress and complete neither
// complete a dependency nor make a candidate. When nothing qualifies, the result is all_complete,
// even if tasks remain open.
TEST(StageNextAction, FollowsTheRulesInTheirOrder) {
    // No caller session, used where a case runs without one.
    const std::optional<std::string> none;
    // The caller's session, compared with a task's claimed_by_session_id when the task is waiting
    // for an agent.
    const std::optional<std::string> mine = "sess-1";
    struct Case {
        const char* what;
        std::vector<TaskView> tasks;
        std::optional<std::string> session;
        NextAction expected;
    };
    const Case cases[] = {
        {"a ready required human task wins over agent work",
         {task("a1", "agent", "in_progress"), task("h1", "human", "pending")}, mine, wait("h1")},
        {"a human task blocked by its dependency does not stop the agent",
         {with(task("h1", "human", "pending"), [](TaskView& t) { t.depends_on = {"a1"}; }),
          task("a1", "agent", "pending")},
         none, work("a1")},
        {"a dependency that names no task blocks for ever",
         {with(task("h1", "human", "pending"), [](TaskView& t) { t.depends_on = {"gone"}; })}, none, kDone},
        {"a completed subtask counts as complete, a pending subtask is never named",
         {with(task("s1", "agent", "complete"), [](TaskView& t) { t.parent_task_id = "p"; }),
          with(task("s2", "agent", "pending"), [](TaskView& t) { t.parent_task_id = "p"; }),
          with(task("h1", "human", "pending"), [](TaskView& t) { t.depends_on = {"s1"}; })},
         none, wait("h1")},
        {"an optional or in-progress human task gives no directive",
         {task("h1", "human", "pending", false), task("h2", "human", "in_progress")}, none, kDone},
        {"in progress wins over an earlier pending task, dependencies unchecked",
         {task("a1", "agent", "pending"),
          with(task("a2", "agent", "in_progress"), [](TaskView& t) { t.depends_on = {"x"}; })},
         none, work("a2")},
        {"delegation failed is eligible again, any other value keeps the task out",
         {with(task("a1", "agent", "pending"), [](TaskView& t) { t.delegation_status = "Failed"; }),
          with(task("a2", "agent", "pending"), [](TaskView& t) { t.delegation_status = "failed"; })},
         none, work("a2")},
        {"waiting for an agent: skipped without a session",
         {with(task("a1", "agent", "pending"), [](TaskView& t) {
             // The three waiting-for-agent cases share this task and differ only in the caller's
             // session; the claim names sess-1.
             t.waiting_for_agent = true;
             t.claimed_by_session_id = "sess-1";
         })},
         none, kDone},
        {"waiting for an agent: named when the claim is the caller's",
         {with(task("a1", "agent", "pending"), [](TaskView& t) {
             t.waiting_for_agent = true;
             t.claimed_by_session_id = "sess-1";
         })},
         mine, work("a1")},
        {"waiting for an agent: skipped when another session holds the claim",
         {with(task("a1", "agent", "pending"), [](TaskView& t) {
             t.waiting_for_agent = true;
             // Here the claim names sess-2 while the caller is sess-1, so the task is skipped.
             t.claimed_by_session_id = "sess-2";
         })},
         mine, kDone},
        {"statuses other than the three named make a task neither complete nor a candidate",
         {task("a1", "agent", "failed"),
          with(task("a2", "agent", "pending"), [](TaskView& t) { t.depends_on = {"a1"}; })},
         none, kDone},
        {"every task complete", {task("a1", "agent", "complete"), task("h1", "human", "complete")}, mine, kDone},
    };
    // The whole NextAction is compared, so the directive, the id, the title and the message must
    // all match.
    for (const auto& c : cases) EXPECT_EQ(stage_next_action(c.tasks, c.session), c.expected) << c.what;
}

// The title goes into the message byte for byte, with quotes, backslash and braces unescaped; only
// the JSON writer escapes them, as the second expectation shows.
TEST(StageNextAction, PutsTheTitleVerbatimIntoTheStopSentence) {
    TaskView h = task("h1", "human", "pending");
    h.title = R"(Sign "off" \ now {})";
    NextAction action = stage_next_action({h}, std::nullopt);
    EXPECT_EQ(action.message,
              R"(STOP. Task 'Sign "off" \ now {}' is a required human task and is now unblocked. Do not perform any further work until a human completes this task.)");
    nlohmann::ordered_json answer;
    // The entry is written as a "next_action" member of the given object, with its fields in the
    // order directive, task_id, task_title, message.
    serialize_next_action_entry(answer, action);
    EXPECT_EQ(serde::to_text(answer),
              R"({"next_action":{"directive":"wait_human","task_id":"h1","task_title":"Sign \"off\" \\ now {}","message":"STOP. Task 'Sign \"off\" \\ now {}' is a required human task and is now unblocked. Do not perform any further work until a human completes this task."}})");
}

// The same object is written three times; each call replaces its "next_action" member, so only the
// latest entry remains.
TEST(NextActionEntry, LeavesAbsentFieldsOutAndIsNullWithoutADirective) {
    nlohmann::ordered_json answer;
    // A work directive has no message, and the key is left out rather than written as null.
    serialize_next_action_entry(answer, work("a1"));
    EXPECT_EQ(serde::to_text(answer), R"({"next_action":{"directive":"work","task_id":"a1","task_title":"Title a1"}})");
    serialize_next_action_entry(answer, kDone);
    EXPECT_EQ(serde::to_text(answer),
              R"({"next_action":{"directive":"all_complete","message":"All required tasks in this stage are complete."}})");
    // std::nullopt means there is no directive at all and writes a null member.
    serialize_next_action_entry(answer, std::nullopt);
    EXPECT_EQ(serde::to_text(answer), R"({"next_action":null})");
}

// The view keeps fourteen fields always, in a fixed order that differs from the input, and drops
// stage_id, instructions, policy_tags and artifact_links. Optional fields that are absent are
// written as null, and waiting_for_agent defaults to false. Only the two claim fields are left out
// when absent, which makes sixteen fields when both are present.
TEST(TaskView, KeepsSixteenFieldsAndLeavesOnlyTheClaimOutWhenAbsent) {
    api::Task t = serde::from_text<api::Task>(R"({
        "id":"t1","stage_id":"s1","title":"Write","instructions":"do it","workforce_type":"agent",
        "status":"pending","is_required":true,"auto_start":false,"depends_on":["t0"],"policy_tags":["p"],
        "from_flow":true,"integrity_gate_required":false,"artifact_links":[]})");
    TaskView view = task_view_from_task(t);
    EXPECT_EQ(serde::to_text(serialize_task_view(view), serde::Style::Pretty), R"({
  "id": "t1",
  "title": "Write",
  "status": "pending",
  "workforce_type": "agent",
  "is_required": true,
  "auto_start": false,
  "from_flow": true,
  "flow_template_id": null,
  "integrity_gate_required": false,
  "integrity_gate_status": null,
  "parent_task_id": null,
  "depends_on": [
    "t0"
  ],
  "delegation_status": null,
  "waiting_for_agent": false
})");
    // With a claim set, both claim fields are appended after waiting_for_agent; with depends_on
    // emptied, the view still writes an empty array instead of dropping the key.
    t.claimed_by_session_id = "sess-9";
    t.claim_expires_at = "2026-01-01T00:00:00Z";
    t.depends_on.clear();
    EXPECT_EQ(serde::to_text(serialize_task_view(task_view_from_task(t))),
              R"({"id":"t1","title":"Write","status":"pending","workforce_type":"agent","is_required":true,"auto_start":false,"from_flow":true,"flow_template_id":null,"integrity_gate_required":false,"integrity_gate_status":null,"parent_task_id":null,"depends_on":[],"delegation_status":null,"waiting_for_agent":false,"claimed_by_session_id":"sess-9","claim_expires_at":"2026-01-01T00:00:00Z"})");
}

// collect_task_views keeps the input order (b before a) and does not sort by id.
TEST(TaskView, CollectsInOrderAndWritesTheTasksMember) {
    std::vector<api::Task> tasks(2);
    tasks[0].id = "b";
    tasks[1].id = "a";
    auto views = collect_task_views(tasks);
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0].id, "b");
    nlohmann::ordered_json answer;
    // serialize_tasks_field writes null for no list and [] for an empty list, so the two results
    // can be told apart.
    serialize_tasks_field(answer, std::nullopt);
    EXPECT_EQ(serde::to_text(answer), R"({"tasks":null})");
    serialize_tasks_field(answer, std::vector<TaskView>{});
    EXPECT_EQ(serde::to_text(answer), R"({"tasks":[]})");
}

}  // namespace
}  // namespace vantrel::tools
