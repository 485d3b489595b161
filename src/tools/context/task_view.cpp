/*
 * Turns backend tasks into TaskView records, writes them and the next-step directive into a tool's
 * JSON answer, and decides that directive. task_view_from_task and collect_task_views take
 * api::Task values by value and move their fields out. serialize_tasks_field and
 * serialize_next_action_entry each set one member of the caller's answer, writing null when the
 * optional is empty. stage_next_action scans the task list up to three times in list order, so
 * within each pass the first matching task wins.
 */
#include "tools/context/task_view.hpp"

#include <fmt/format.h>

#include <unordered_set>

#include "serde/write.hpp"

namespace vantrel::tools {

// The task is taken by value so its strings and dependency list can be moved instead of copied;
// the braces are positional, so their order must follow TaskView's member order.
TaskView task_view_from_task(api::Task task) {
    return TaskView{std::move(task.id),
                    std::move(task.title),
                    std::move(task.status),
                    std::move(task.workforce_type),
                    task.is_required,
                    task.auto_start,
                    task.from_flow,
                    std::move(task.flow_template_id),
                    task.integrity_gate_required,
                    std::move(task.integrity_gate_status),
                    std::move(task.parent_task_id),
                    std::move(task.depends_on),
                    std::move(task.delegation_status),
                    task.waiting_for_agent,
                    std::move(task.claimed_by_session_id),
                    std::move(task.claim_expires_at)};
}

std::vector<TaskView> collect_task_views(std::vector<api::Task> tasks) {
    std::vector<TaskView> views;
    views.reserve(tasks.size());
    for (auto& task : tasks) views.push_back(task_view_from_task(std::move(task)));
    return views;
}

nlohmann::ordered_json serialize_task_view(const TaskView& view) {
    nlohmann::ordered_json value;
    serde::to_value(value, view);
    return value;
}

void serialize_tasks_field(nlohmann::ordered_json& answer, const std::optional<std::vector<TaskView>>& views) {
    // The member is set to null first, so an absent list still writes "tasks": null and overwrites
    // any earlier value.
    nlohmann::ordered_json& member = answer["tasks"];
    member = nullptr;
    if (!views) return;
    // A present but empty list becomes [], which stays distinct from null.
    member = nlohmann::ordered_json::array();
    for (const auto& view : *views) member.push_back(serialize_task_view(view));
}

NextAction stage_next_action(const std::vector<TaskView>& tasks, const std::optional<std::string>& session_id) {
    // Holds views into the ids of `tasks`, so it is valid only while `tasks` lives; duplicate ids
    // collapse to one entry.
    std::unordered_set<std::string_view> complete;
    for (const auto& t : tasks)
        if (t.status == "complete") complete.insert(t.id);
    // A task with no dependencies is ready. A dependency naming an id that is not in the list
    // never counts as complete. For example, depends_on {"a","b"} with only "a" complete is not
    // ready.
    auto ready = [&](const TaskView& t) {
        for (const auto& dependency : t.depends_on)
            if (!complete.contains(dependency)) return false;
        return true;
    };
    auto found = [](const TaskView& t) { return NextAction{"work", t.id, t.title, std::nullopt}; };

    // This human pass covers the whole list before any agent pass, so an unblocked required human
    // task stops the agent even while agent work is in progress.
    for (const auto& t : tasks) {
        if (t.workforce_type == "human" && t.is_required && t.status == "pending" && !t.parent_task_id && ready(t)) {
            return NextAction{"wait_human", t.id, t.title,
                              fmt::format("STOP. Task '{}' is a required human task and is now unblocked. Do not "
                                          "perform any further work until a human completes this task.",
                                          t.title)};
        }
    }
    auto eligible = [](const TaskView& t) {
        return t.workforce_type == "agent" && !t.parent_task_id &&
               (!t.delegation_status || *t.delegation_status == "failed");
    };
    // A task not waiting for an agent is open to any agent. One that is waiting belongs to this
    // agent only when session_id is present and equals the claim, so without a session no waiting
    // task qualifies.
    auto ours = [&](const TaskView& t) {
        return !t.waiting_for_agent || (session_id && t.claimed_by_session_id == session_id);
    };
    // In-progress tasks are resumed before pending ones are started, and an in-progress task is
    // resumed without checking its dependencies.
    for (const auto& t : tasks)
        if (eligible(t) && t.status == "in_progress" && ours(t)) return found(t);
    for (const auto& t : tasks)
        if (eligible(t) && t.status == "pending" && ours(t) && ready(t)) return found(t);
    // This is also reached when tasks remain but none qualify, for example when all are blocked or
    // claimed by another session.
    return NextAction{"all_complete", std::nullopt, std::nullopt, std::string(kAllComplete)};
}

void serialize_next_action_entry(nlohmann::ordered_json& answer, const std::optional<NextAction>& next_action) {
    nlohmann::ordered_json& member = answer["next_action"];
    member = nullptr;
    if (next_action) serde::to_value(member, *next_action);
}

}  // namespace vantrel::tools
