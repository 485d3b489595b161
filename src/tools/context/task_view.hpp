#pragma once
// A task as the task and working-context tools show it, and a stage's next step.
//
// TaskView keeps sixteen fields of the backend's task; it is written with its members in
// declared order, absent optionals as null except the claim fields, which are left out.
// NextAction tells the agent to wait for a human, to work on a named task, or that nothing is
// left; it is written with `directive` first and every absent field left out.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/tasks.hpp"
#include "serde/describe.hpp"

namespace vantrel::tools {

struct TaskView {
    std::string id;
    std::string title;
    std::string status;
    std::string workforce_type;
    bool is_required = false;
    bool auto_start = false;
    bool from_flow = false;
    std::optional<std::string> flow_template_id;
    bool integrity_gate_required = false;
    std::optional<std::string> integrity_gate_status;
    std::optional<std::string> parent_task_id;
    std::vector<std::string> depends_on;
    std::optional<std::string> delegation_status;
    bool waiting_for_agent = false;
    std::optional<std::string> claimed_by_session_id;
    std::optional<std::string> claim_expires_at;
};
inline auto describe(serde::of<TaskView>) {
    return serde::record<TaskView>("TaskView",
        serde::field("id", &TaskView::id),
        serde::field("title", &TaskView::title),
        serde::field("status", &TaskView::status),
        serde::field("workforce_type", &TaskView::workforce_type),
        serde::field("is_required", &TaskView::is_required),
        serde::field("auto_start", &TaskView::auto_start),
        serde::field("from_flow", &TaskView::from_flow),
        serde::field("flow_template_id", &TaskView::flow_template_id),
        serde::field("integrity_gate_required", &TaskView::integrity_gate_required),
        serde::field("integrity_gate_status", &TaskView::integrity_gate_status),
        serde::field("parent_task_id", &TaskView::parent_task_id),
        serde::field("depends_on", &TaskView::depends_on),
        serde::field("delegation_status", &TaskView::delegation_status),
        serde::field("waiting_for_agent", &TaskView::waiting_for_agent),
        serde::field("claimed_by_session_id", &TaskView::claimed_by_session_id).skip_if_absent(),
        serde::field("claim_expires_at", &TaskView::claim_expires_at).skip_if_absent());
}

struct NextAction {
    std::string directive;  // "wait_human", "work" or "all_complete"
    std::optional<std::string> task_id;
    std::optional<std::string> task_title;
    std::optional<std::string> message;

    bool operator==(const NextAction&) const = default;
};
inline auto describe(serde::of<NextAction>) {
    return serde::record<NextAction>("NextAction",
        serde::field("directive", &NextAction::directive),
        serde::field("task_id", &NextAction::task_id).skip_if_absent(),
        serde::field("task_title", &NextAction::task_title).skip_if_absent(),
        serde::field("message", &NextAction::message).skip_if_absent());
}

inline constexpr std::string_view kAllComplete = "All required tasks in this stage are complete.";

// The view of one task: its sixteen fields moved over; the rest of the task is dropped.
TaskView task_view_from_task(api::Task task);
// One view per task, in the same order.
std::vector<TaskView> collect_task_views(std::vector<api::Task> tasks);

// The view as one JSON value (an element of a "tasks" array, or a member's value).
nlohmann::ordered_json serialize_task_view(const TaskView& view);
// The member "tasks" of `answer`: the array of views, or null when `views` is absent.
void serialize_tasks_field(nlohmann::ordered_json& answer, const std::optional<std::vector<TaskView>>& views);

// What the agent is to do next in the stage whose whole task list, in the backend's order, is
// `tasks` (not empty), for the agent holding `session_id` (its claims count as its own):
// 1. "wait_human" for the first pending, required, top-level human task whose dependencies are
//    all complete, with the STOP sentence;
// 2. else "work" for the first top-level agent task in progress that is this agent's;
// 3. else "work" for the first such pending agent task whose dependencies are all complete;
// 4. else "all_complete" with its sentence.
// A top-level agent task counts only when its delegation status is absent or exactly "failed";
// it is this agent's when it waits for no agent, or its claim is `session_id`'s. All texts
// compare exactly.
NextAction stage_next_action(const std::vector<TaskView>& tasks, const std::optional<std::string>& session_id);

// The member "next_action" of `answer`: the directive as an object, or null when there is none.
void serialize_next_action_entry(nlohmann::ordered_json& answer, const std::optional<NextAction>& next_action);

}  // namespace vantrel::tools
