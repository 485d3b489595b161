// The task tools. Each tool is its input record, its body and its definition, side by side.

#include "tools/tasks/tasks.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/tasks.hpp"
#include "core/log.hpp"
#include "db/agent_activity.hpp"
#include "serde/describe.hpp"
#include "state/local_sessions.hpp"
#include "toolkit/answer.hpp"
#include "toolkit/backend_auth.hpp"
#include "toolkit/tool.hpp"
#include "tools/context/context_fallback.hpp"
#include "tools/context/task_view.hpp"

namespace vantrel {

namespace tools {

using state::ToolEntry;
using state::ToolResult;
using toolkit::Answer;
using toolkit::SpanField;
using toolkit::ToolCall;
using toolkit::ToolError;
using toolkit::ToolOptions;
using toolkit::backend_auth;
using toolkit::pretty;
using toolkit::put;
using toolkit::require_path_id;
using toolkit::tool;

// ---- Shared by the task tools ---------------------------------------------------------------

namespace {

// The options of a task tool: its id arguments, and the input texts its span records beside its
// input.
ToolOptions tasks_options(std::vector<std::string_view> ids, std::vector<SpanField> span_fields = {}) {
    // Every task tool in this file goes through here except claim_agent_task, which builds its
    // options inline so it can set session_in_span.
    return ToolOptions{.module = "tasks", .span_fields = std::move(span_fields), .ids = std::move(ids)};
}

const std::string& tasks_target() {
    // A function-local static is initialised once, on first use, and C++ makes that initialisation
    // thread-safe. The returned reference stays valid for the rest of the program.
    static const std::string target = std::string(log::kTarget) + "::tools::tasks";
    return target;
}

// The backend id of the agent session registered under a connection's local session id; absent
// when there is no record or the record has no backend id yet.
std::optional<std::string> backend_session_of(ToolCall& call, const std::optional<std::string>& local_session_id) {
    // A missing local id returns before the application state is touched.
    if (!local_session_id) return std::nullopt;
    return state::cloud_session_id_of(call.state(), *local_session_id);
}

}  // namespace

// ---- Stage and session of the ready-task tools ----------------------------------------------

namespace {

// `session_id` holds the backend's session id when it comes from the context. When the caller
// supplied it, it is used exactly as given.
struct StageAndSession {
    std::string stage_id;
    std::string session_id;
};

// The ids a ready-task tool was given: both or neither. A lone id is never used, so it is refused
// as such, whatever it holds (the empty text counts as given); a given pair is checked as the two
// path ids it becomes. Runs before the token or anything else that may send a request.
void check_given_stage_and_session(const std::optional<std::string>& stage,
                                   const std::optional<std::string>& session) {
    // For example, a stage_id of "" with no session_id is refused here, because an empty text
    // still counts as given.
    if (stage.has_value() != session.has_value()) {
        throw ToolError(
            "Provide either both stage_id and session_id, or neither. Mixing an explicit ID with an implicit context "
            "value risks pairing a session with the wrong stage.");
    }
    // Neither id was given, so nothing is checked now; the context values are resolved later by
    // resolve_stage_and_session_ids.
    if (!stage) return;
    // The stage is checked first, so when both given ids are bad, the error names stage_id.
    require_path_id("stage_id", *stage);
    require_path_id("session_id", *session);
}

// Both ids from the input (already checked to come together), or both from the context. The
// stage is checked before the session. A given id is used as given.
StageAndSession resolve_stage_and_session_ids(std::optional<std::string> input_stage,
                                              std::optional<std::string> input_session,
                                              std::optional<std::string> context_stage,
                                              std::optional<std::string> context_session) {
    // Once check_given_stage_and_session has run, an input that has one id also has the other, so
    // this branch covers every call where ids were given.
    if (input_stage && input_session) return {std::move(*input_stage), std::move(*input_session)};
    // The stage is tested before the session, so a context holding neither produces the
    // set_active_stage stage message.
    if (!context_stage) throw ToolError("No stage_id in input or context. Call set_active_stage first.");
    if (!context_session) {
        throw ToolError("No session_id in input or context. Call set_active_stage (which registers a session) first.");
    }
    return {std::move(*context_stage), std::move(*context_session)};
}

// The pair for one call. The context holds the connection's local session id; the session the
// backend knows is the registry record's backend id, and a record without one counts as none.
StageAndSession resolve_stage_and_session_from_context(ToolCall& call, std::optional<std::string> input_stage,
                                                       std::optional<std::string> input_session) {
    // Both ids are read inside one lock, so the stage and the local session come from the same
    // snapshot of the context.
    auto [context_stage, local_session] = call.context().read([](const state::UserContext& c) {
        return std::pair{c.active_stage_id, c.active_session_id};
    });
    std::optional<std::string> context_session;
    // The backend lookup runs only when nothing was given and the context has a stage; otherwise
    // its result would go unused. For example, with context stage "s1" and a local session whose
    // record has no backend id, context_session stays empty and resolution fails with the
    // session_id message.
    if (!input_stage && !input_session && context_stage) context_session = backend_session_of(call, local_session);
    return resolve_stage_and_session_ids(std::move(input_stage), std::move(input_session), std::move(context_stage),
                                         std::move(context_session));
}

}  // namespace

// ---- list_stage_tasks ---------------------------------------------------------------------

namespace {
struct ListStageTasksInput {
    std::optional<std::string> stage_id;
};
inline auto describe(serde::of<ListStageTasksInput>) {
    return serde::record<ListStageTasksInput>(
        "ListStageTasksInput",
        serde::field("stage_id", &ListStageTasksInput::stage_id)
            .doc(R"(Stage to list tasks for. Omit to use active stage context.)"));
}

// The token is taken before the stage is resolved, so when both are missing the caller learns
// about the token first.
ToolResult do_list_stage_tasks(ToolCall& call, const ListStageTasksInput& input) {
    const api::Auth auth = backend_auth(call.state());
    const std::string stage_id = resolve_stage_id(call.state(), call.context(), input.stage_id);
    // The backend's task list is turned straight into views, and the reply carries only those
    // views.
    const std::vector<TaskView> tasks = collect_task_views(api::fetch_stage_tasks(call.state().api_client, auth, stage_id));
    Answer answer;
    put(answer, "stage_id", stage_id);
    put(answer, "tasks", tasks);
    // The stage id in the reply is the resolved one, so a caller who omitted it can see which
    // stage the context supplied.
    return pretty(answer);
}
}  // namespace

// Only stage_id is listed as an id argument, and no span fields are given because the stage may
// come from the context.
ToolEntry list_stage_tasks_tool() {
    return tool<ListStageTasksInput>(
        "list_stage_tasks",
        R"(List all tasks in a stage with their status, dependency graph (depends_on), and delegation state. Call after set_active_stage to see what work is pending or in-progress. delegation_status=polling means the task was dispatched to an external platform — do not re-execute it. Omit stage_id to use active context.)",
        do_list_stage_tasks, tasks_options({"stage_id"}));
}

// ---- get_task -----------------------------------------------------------------------------

namespace {
struct GetTaskInput {
    std::string task_id;
};
inline auto describe(serde::of<GetTaskInput>) {
    return serde::record<GetTaskInput>(
        "GetTaskInput", serde::field("task_id", &GetTaskInput::task_id).doc(R"(ID of the task to fetch.)"));
}

// The whole task as the backend holds it; an empty list of artifact links is left out.
ToolResult do_get_task(ToolCall& call, const GetTaskInput& input) {
    // The token is taken before the fetch, so a missing token stops the call before any request is
    // sent.
    const api::Auth auth = backend_auth(call.state());
    const api::Task task = api::fetch_task(call.state().api_client, auth, input.task_id);
    Answer answer;
    put(answer, "task", task);
    // The key is removed after serialisation. For example, a task with no links comes back without
    // artifact_links, while a task with one link keeps the key.
    if (task.artifact_links.empty()) answer["task"].erase("artifact_links");
    return pretty(answer);
}
}  // namespace

ToolEntry get_task_tool() {
    return tool<GetTaskInput>(
        "get_task",
        R"(Get full details for a task including instructions, depends_on, delegation status, and integrity gate state.)",
        do_get_task, tasks_options({"task_id"}, {{"task_id"}}));
}

// ---- update_task_status -------------------------------------------------------------------

namespace {
// `status` is not checked in this file; which transitions are allowed is left to the backend.
struct UpdateTaskStatusInput {
    std::string task_id;
    std::string status;
};
inline auto describe(serde::of<UpdateTaskStatusInput>) {
    return serde::record<UpdateTaskStatusInput>(
        "UpdateTaskStatusInput",
        serde::field("task_id", &UpdateTaskStatusInput::task_id).doc(R"(ID of the task to update.)"),
        serde::field("status", &UpdateTaskStatusInput::status).doc(R"(New status. Valid transitions:
  "pending" → "in_progress" (start work)
  "in_progress" → "complete" (finish successfully)
  "in_progress" → "failed" (mark as failed))"));
}

// The comparison is exact, so only the lowercase "complete" triggers the gate check and the
// next-action lookup.
constexpr std::string_view kComplete = "complete";

// Refuses to complete a task whose integrity gate is required and not approved.
void check_integrity_gate(const api::Task& task) {
    // The gate passes when it is not required, or when its status is exactly "approved". A
    // required gate with no status is refused, and the message reports its status as "none".
    if (!task.integrity_gate_required || task.integrity_gate_status == "approved") return;
    throw ToolError("Task '" + task.title + "' currently has an unapproved integrity gate (status: " +
                    task.integrity_gate_status.value_or("none") +
                    "). Use approve_integrity_gate instead of update_task_status to complete it.");
}

// The active stage's next step after `task_id` was completed; absent when there is no active
// stage, its tasks cannot be read, or the task is not among them. Never fails.
std::optional<NextAction> next_action_after_completion(ToolCall& call, const api::Auth& auth,
                                                       const std::string& task_id) {
    // Both ids are read in one lock so that they belong to the same snapshot of the context.
    auto [stage_id, local_session] = call.context().read([](const state::UserContext& c) {
        return std::pair{c.active_stage_id, c.active_session_id};
    });
    // Without an active stage the lookup stops here, before any request is sent.
    if (!stage_id) return std::nullopt;
    std::vector<TaskView> views;
    try {
        // Only ClientError and InvalidId give an absent result; any other exception still leaves
        // this function.
        views = collect_task_views(api::fetch_stage_tasks(call.state().api_client, auth, *stage_id));
    } catch (const api::ClientError&) {
        return std::nullopt;
    } catch (const api::InvalidId&) {
        return std::nullopt;
    }
    // A task that was completed in some other stage would otherwise produce a next step about an
    // unrelated stage.
    const bool listed = std::any_of(views.begin(), views.end(), [&](const TaskView& v) { return v.id == task_id; });
    if (!listed) {
        log::warn(tasks_target(), "completed task not found in active stage — skipping next_action",
                  {{"task_id", task_id}, {"stage_id", *stage_id}});
        return std::nullopt;
    }
    // The backend session may be absent, and it is passed on as an optional.
    return stage_next_action(views, backend_session_of(call, local_session));
}

// The gate check comes before the status change, so a refused completion sends no status update to
// the backend.
ToolResult do_update_task_status(ToolCall& call, const UpdateTaskStatusInput& input) {
    const api::Auth auth = backend_auth(call.state());
    const bool completing = input.status == kComplete;
    // The task is fetched only when completing, so other status changes cost one request, not two.
    if (completing) check_integrity_gate(api::fetch_task(call.state().api_client, auth, input.task_id));
    api::set_task_status(call.state().api_client, auth, input.task_id, input.status);
    Answer answer;
    put(answer, "task_id", input.task_id);
    put(answer, "status", input.status);
    if (completing) {
        // The stage's tasks are fetched only after the status has been set. The next step is
        // reported only when one could be found.
        if (auto next = next_action_after_completion(call, auth, input.task_id)) {
            serialize_next_action_entry(answer, next);
        }
    }
    return pretty(answer);
}
}  // namespace

ToolEntry update_task_status_tool() {
    return tool<UpdateTaskStatusInput>(
        "update_task_status",
        R"(Update a task's status. Valid: pending→in_progress, in_progress→complete, in_progress→failed. Side effects: may auto-start dependent tasks. For integrity-gated tasks, use approve_integrity_gate to transition to complete.)",
        do_update_task_status, tasks_options({"task_id"}, {{"task_id"}, {"status"}}));
}

// ---- stage_advanceable --------------------------------------------------------------------

namespace {
struct StageAdvanceableInput {
    std::optional<std::string> stage_id;
};
inline auto describe(serde::of<StageAdvanceableInput>) {
    return serde::record<StageAdvanceableInput>(
        "StageAdvanceableInput",
        serde::field("stage_id", &StageAdvanceableInput::stage_id)
            .doc(R"(Stage to check. Omit to use active stage context.)"));
}

ToolResult do_stage_advanceable(ToolCall& call, const StageAdvanceableInput& input) {
    const api::Auth auth = backend_auth(call.state());
    // The token is taken before the stage is resolved, as in do_list_stage_tasks.
    const std::string stage_id = resolve_stage_id(call.state(), call.context(), input.stage_id);
    const api::AdvanceableResponse reply = api::fetch_stage_advanceable(call.state().api_client, auth, stage_id);
    Answer answer;
    put(answer, "stage_id", stage_id);
    put(answer, "advanceable", reply.advanceable);
    // blocking_count is copied from the backend's reply unchanged.
    put(answer, "blocking_count", reply.blocking_count);
    return pretty(answer);
}
}  // namespace

ToolEntry stage_advanceable_tool() {
    return tool<StageAdvanceableInput>(
        "stage_advanceable",
        R"(Check if a stage is ready to advance. blocking_count = required incomplete tasks. Omit stage_id for active context.)",
        do_stage_advanceable, tasks_options({"stage_id"}));
}

// ---- list_subtasks ------------------------------------------------------------------------

namespace {
struct ListSubtasksInput {
    std::string task_id;
};
inline auto describe(serde::of<ListSubtasksInput>) {
    return serde::record<ListSubtasksInput>(
        "ListSubtasksInput", serde::field("task_id", &ListSubtasksInput::task_id).doc(R"(ID of the parent task.)"));
}

// The parent task id is passed to the backend as given, and the reply lists the subtasks as views.
ToolResult do_list_subtasks(ToolCall& call, const ListSubtasksInput& input) {
    const api::Auth auth = backend_auth(call.state());
    const std::vector<TaskView> subtasks =
        collect_task_views(api::fetch_subtasks(call.state().api_client, auth, input.task_id));
    Answer answer;
    put(answer, "task_id", input.task_id);
    put(answer, "subtasks", subtasks);
    return pretty(answer);
}
}  // namespace

ToolEntry list_subtasks_tool() {
    return tool<ListSubtasksInput>("list_subtasks", R"(List subtasks for a parent task.)", do_list_subtasks,
                                   tasks_options({"task_id"}, {{"task_id"}}));
}

// ---- get_integrity_gate -------------------------------------------------------------------

namespace {
struct GetIntegrityGateInput {
    std::string task_id;
};
inline auto describe(serde::of<GetIntegrityGateInput>) {
    return serde::record<GetIntegrityGateInput>(
        "GetIntegrityGateInput",
        serde::field("task_id", &GetIntegrityGateInput::task_id)
            .doc(R"(ID of the agent task with an integrity gate.)"));
}

// The gate record as the backend sent it: every key written, policy results with their named
// members first.
ToolResult do_get_integrity_gate(ToolCall& call, const GetIntegrityGateInput& input) {
    const api::Auth auth = backend_auth(call.state());
    // The backend's gate record is converted by api::integrity_gate_value before it is printed.
    return pretty(api::integrity_gate_value(api::fetch_integrity_gate(call.state().api_client, auth, input.task_id)));
}
}  // namespace

ToolEntry get_integrity_gate_tool() {
    return tool<GetIntegrityGateInput>(
        "get_integrity_gate",
        R"(Get the integrity gate context for an agent task. Returns policy check results, revision count, and reviewer justification if set.)",
        do_get_integrity_gate, tasks_options({"task_id"}, {{"task_id"}}));
}

// ---- approve_integrity_gate ---------------------------------------------------------------

namespace {
struct ApproveIntegrityGateInput {
    std::string task_id;
    std::string justification;
};
inline auto describe(serde::of<ApproveIntegrityGateInput>) {
    return serde::record<ApproveIntegrityGateInput>(
        "ApproveIntegrityGateInput",
        serde::field("task_id", &ApproveIntegrityGateInput::task_id).doc(R"(ID of the agent task to approve.)"),
        serde::field("justification", &ApproveIntegrityGateInput::justification)
            .doc(R"(Justification for the approval decision.)"));
}

// Posts a decision on a task's gate with its justification; which gate states take it is the
// backend's to decide. The answer names the task as the caller gave it.
template <class Input>
ToolResult post_gate_decision(ToolCall& call, const Input& input,
                              void (*decide)(const api::ApiClient&, const api::Auth&, std::string_view,
                                             const std::string&)) {
    // `Input` must have `task_id` and `justification` members. Both gate tools share this body and
    // differ only in the function passed as `decide`.
    const api::Auth auth = backend_auth(call.state());
    decide(call.state().api_client, auth, input.task_id, input.justification);
    Answer answer;
    // The reply echoes only the task id; nothing from the backend's response is included.
    put(answer, "task_id", input.task_id);
    return pretty(answer);
}

ToolResult do_approve_integrity_gate(ToolCall& call, const ApproveIntegrityGateInput& input) {
    // Passes api::post_gate_approval to the shared body.
    return post_gate_decision(call, input, &api::post_gate_approval);
}
}  // namespace

ToolEntry approve_integrity_gate_tool() {
    return tool<ApproveIntegrityGateInput>(
        "approve_integrity_gate",
        R"(Approve the integrity gate for an agent task, marking it complete. Requires a justification string. Only valid when integrity_gate_status is "pending_review".)",
        do_approve_integrity_gate, tasks_options({"task_id"}, {{"task_id"}}));
}

// ---- request_integrity_gate_revision ------------------------------------------------------

namespace {
struct RequestIntegrityGateRevisionInput {
    std::string task_id;
    std::string justification;
};
inline auto describe(serde::of<RequestIntegrityGateRevisionInput>) {
    return serde::record<RequestIntegrityGateRevisionInput>(
        "RequestIntegrityGateRevisionInput",
        serde::field("task_id", &RequestIntegrityGateRevisionInput::task_id)
            .doc(R"(ID of the agent task to send back for revision.)"),
        serde::field("justification", &RequestIntegrityGateRevisionInput::justification)
            .doc(R"(Feedback for the agent explaining what needs to change.)"));
}

ToolResult do_request_integrity_gate_revision(ToolCall& call, const RequestIntegrityGateRevisionInput& input) {
    // Passes api::post_gate_revision_request to the shared body, so the reply has the same shape
    // as an approval's.
    return post_gate_decision(call, input, &api::post_gate_revision_request);
}
}  // namespace

ToolEntry request_integrity_gate_revision_tool() {
    return tool<RequestIntegrityGateRevisionInput>(
        "request_integrity_gate_revision",
        R"(Request a revision at the integrity gate. Sends the task back to the agent with the justification as feedback. Increments revision_count.)",
        do_request_integrity_gate_revision, tasks_options({"task_id"}, {{"task_id"}}));
}

// ---- list_task_artifact_links -------------------------------------------------------------

namespace {
struct ListTaskArtifactLinksInput {
    std::string task_id;
};
inline auto describe(serde::of<ListTaskArtifactLinksInput>) {
    return serde::record<ListTaskArtifactLinksInput>(
        "ListTaskArtifactLinksInput",
        serde::field("task_id", &ListTaskArtifactLinksInput::task_id)
            .doc(R"(ID of the task whose artifact links to retrieve.)"));
}

// One link of a task's listing: the artifact, how the task used it, and when it was linked.
struct TaskArtifactLinkEntry {
    std::string artifact_id;
    std::string link_kind;
    std::optional<std::string> created_at;
};
inline auto describe(serde::of<TaskArtifactLinkEntry>) {
    return serde::record<TaskArtifactLinkEntry>("TaskArtifactLinkEntry",
                                                serde::field("artifact_id", &TaskArtifactLinkEntry::artifact_id),
                                                serde::field("link_kind", &TaskArtifactLinkEntry::link_kind),
                                                serde::field("created_at", &TaskArtifactLinkEntry::created_at));
}

// The entries of the links, in their order; the links' own ids and task ids are dropped.
std::vector<TaskArtifactLinkEntry> collect_task_artifact_links(std::vector<api::TaskArtifactLink> links) {
    // The links are taken by value so their strings can be moved out of them, and the vector is
    // sized once up front.
    std::vector<TaskArtifactLinkEntry> entries;
    entries.reserve(links.size());
    for (auto& link : links) {
        entries.push_back({std::move(link.artifact_id), std::move(link.link_kind), std::move(link.created_at)});
    }
    return entries;
}

ToolResult do_list_task_artifact_links(ToolCall& call, const ListTaskArtifactLinksInput& input) {
    const api::Auth auth = backend_auth(call.state());
    const std::vector<TaskArtifactLinkEntry> links =
        collect_task_artifact_links(api::fetch_task_artifact_links(call.state().api_client, auth, input.task_id));
    Answer answer;
    put(answer, "task_id", input.task_id);
    put(answer, "links", links);
    return pretty(answer);
}
}  // namespace

ToolEntry list_task_artifact_links_tool() {
    return tool<ListTaskArtifactLinksInput>(
        "list_task_artifact_links",
        R"(List all artifact links for a task, showing which artifacts were produced or referenced.)",
        do_list_task_artifact_links, tasks_options({"task_id"}, {{"task_id"}}));
}

// ---- link_task_artifact -------------------------------------------------------------------

namespace {
struct LinkTaskArtifactInput {
    std::string task_id;
    std::string artifact_id;
    std::optional<std::string> link_kind;
};
inline auto describe(serde::of<LinkTaskArtifactInput>) {
    return serde::record<LinkTaskArtifactInput>(
        "LinkTaskArtifactInput",
        serde::field("task_id", &LinkTaskArtifactInput::task_id).doc(R"(ID of the task to attach the artifact to.)"),
        serde::field("artifact_id", &LinkTaskArtifactInput::artifact_id).doc(R"(ID of the artifact to link.)"),
        serde::field("link_kind", &LinkTaskArtifactInput::link_kind)
            .doc(R"("produced" if the task created the artifact, "referenced" if it used it
as input.  Defaults to "produced" when omitted.)"));
}

// The kind is checked only after the token, so a caller without one learns that first.
ToolResult do_link_task_artifact(ToolCall& call, const LinkTaskArtifactInput& input) {
    const api::Auth auth = backend_auth(call.state());
    // The default applies only when link_kind is absent. A given "" is kept as is and then refused
    // below.
    const std::string link_kind = input.link_kind.value_or("produced");
    // The match is exact and case-sensitive, so "Produced" is refused.
    if (link_kind != "produced" && link_kind != "referenced") {
        throw ToolError("link_kind must be 'produced' or 'referenced', got '" + link_kind + "'");
    }
    // The reply is built from the link the backend returned rather than from the input, so it
    // shows what was actually stored.
    const api::TaskArtifactLink link =
        api::post_task_artifact_link(call.state().api_client, auth, input.task_id, input.artifact_id, link_kind);
    Answer answer;
    put(answer, "task_id", link.task_id);
    put(answer, "artifact_id", link.artifact_id);
    put(answer, "link_kind", link.link_kind);
    put(answer, "created_at", link.created_at);
    return pretty(answer);
}
}  // namespace

ToolEntry link_task_artifact_tool() {
    return tool<LinkTaskArtifactInput>(
        "link_task_artifact",
        R"(Link an artifact to a task. Use link_kind='produced' if the task created the artifact, or 'referenced' if it used it as input.)",
        do_link_task_artifact, tasks_options({"task_id"}, {{"task_id"}, {"artifact_id"}}));
}

// ---- unlink_task_artifact -----------------------------------------------------------------

namespace {
struct UnlinkTaskArtifactInput {
    std::string task_id;
    std::string artifact_id;
};
inline auto describe(serde::of<UnlinkTaskArtifactInput>) {
    return serde::record<UnlinkTaskArtifactInput>(
        "UnlinkTaskArtifactInput",
        serde::field("task_id", &UnlinkTaskArtifactInput::task_id)
            .doc(R"(ID of the task to remove the artifact link from.)"),
        serde::field("artifact_id", &UnlinkTaskArtifactInput::artifact_id).doc(R"(ID of the artifact to unlink.)"));
}

ToolResult do_unlink_task_artifact(ToolCall& call, const UnlinkTaskArtifactInput& input) {
    const api::Auth auth = backend_auth(call.state());
    // The reply echoes the input ids; nothing from the backend's response is included.
    api::delete_task_artifact_link(call.state().api_client, auth, input.task_id, input.artifact_id);
    Answer answer;
    put(answer, "task_id", input.task_id);
    put(answer, "artifact_id", input.artifact_id);
    return pretty(answer);
}
}  // namespace

ToolEntry unlink_task_artifact_tool() {
    // Both task_id and artifact_id are listed as id arguments and recorded as span fields.
    return tool<UnlinkTaskArtifactInput>("unlink_task_artifact", R"(Remove the link between a task and an artifact.)",
                                         do_unlink_task_artifact,
                                         tasks_options({"task_id", "artifact_id"}, {{"task_id"}, {"artifact_id"}}));
}

// ---- list_ready_agent_tasks ---------------------------------------------------------------

namespace {
struct ListReadyAgentTasksInput {
    std::optional<std::string> stage_id;
    std::optional<std::string> session_id;
};
inline auto describe(serde::of<ListReadyAgentTasksInput>) {
    return serde::record<ListReadyAgentTasksInput>(
        "ListReadyAgentTasksInput",
        serde::field("stage_id", &ListReadyAgentTasksInput::stage_id)
            .doc(R"(Stage to query. Omit to use active stage context.)"),
        serde::field("session_id", &ListReadyAgentTasksInput::session_id)
            .doc(R"(Session ID to scope results by agent_class. Omit to use active session
from context. A session is required; call set_active_stage first.)"));
}

// Two or more ready tasks can be worked on side by side.
ToolResult do_list_ready_agent_tasks(ToolCall& call, const ListReadyAgentTasksInput& input) {
    // The ids are checked before the token is taken, so a malformed pair is refused before any
    // request can be sent.
    check_given_stage_and_session(input.stage_id, input.session_id);
    const api::Auth auth = backend_auth(call.state());
    // Ids given by the caller are used as given; otherwise both come from the context, with the
    // session translated to its backend id.
    const StageAndSession ids = resolve_stage_and_session_from_context(call, input.stage_id, input.session_id);
    const std::vector<TaskView> tasks =
        collect_task_views(api::fetch_ready_agent_tasks(call.state().api_client, auth, ids.stage_id, ids.session_id));
    Answer answer;
    put(answer, "stage_id", ids.stage_id);
    put(answer, "tasks", tasks);
    // With zero or one ready task the reply has no tip.
    if (tasks.size() >= 2) {
        put(answer, "tip", std::string("These tasks have no unmet dependencies — safe to execute concurrently."));
    }
    return pretty(answer);
}
}  // namespace

// No id arguments are listed, because stage_id and session_id are optional here and are checked by
// check_given_stage_and_session when they are given.
ToolEntry list_ready_agent_tasks_tool() {
    return tool<ListReadyAgentTasksInput>(
        "list_ready_agent_tasks",
        R"(Returns agent-assigned tasks whose dependencies are all complete, filtered server-side by class routing and claim state. Requires an active session — call set_active_stage first. Excludes tasks already enqueued (pending), in flight on an external platform (polling), or completed externally (synced). Call again after each task completion to refresh the ready set. Omit stage_id and session_id to use active context.)",
        do_list_ready_agent_tasks, tasks_options({}));
}

// ---- claim_agent_task ---------------------------------------------------------------------

namespace {
struct ClaimAgentTaskInput {
    std::optional<std::string> stage_id;
    std::optional<std::string> session_id;
};
inline auto describe(serde::of<ClaimAgentTaskInput>) {
    return serde::record<ClaimAgentTaskInput>(
        "ClaimAgentTaskInput",
        serde::field("stage_id", &ClaimAgentTaskInput::stage_id)
            .doc(R"(Stage to claim from. Omit to use active stage context.)"),
        serde::field("session_id", &ClaimAgentTaskInput::session_id)
            .doc(R"(Session that is claiming the task. Omit to use active session from context.)"));
}

// Notes in the local activity table that the agent session registered through this connection
// works in `stage_id`; nothing when that session has no backend id. Never fails.
void record_claim_activity(ToolCall& call, const std::optional<std::string>& workspace_id,
                           const std::string& stage_id) {
    // The lookup uses this connection's MCP session id, not the resolved session id, so activity
    // is recorded against this connection even when the caller named another session.
    std::optional<std::string> cloud_session_id = state::cloud_session_id_of(call.state(), call.server().session_id);
    if (!cloud_session_id) return;
    db::AgentActivity activity;
    // The current directory of the running process.
    activity.cwd = db::current_directory_text();
    // The effort and installation ids are copied under the context lock, in one read.
    call.context().read([&](const state::UserContext& c) {
        activity.effort_id = c.active_effort_id;
        activity.installation_id = c.installation_id;
    });
    activity.workspace_id = workspace_id;
    activity.stage_id = stage_id;
    activity.cloud_session_id = std::move(*cloud_session_id);
    db::upsert_agent_activity(call.state().db, activity);
}

// The steps run in a fixed order: check the ids, take the token, resolve the ids, claim, then
// record activity. Activity is recorded once the claim call has returned, whether or not a task
// was claimed.
ToolResult do_claim_agent_task(ToolCall& call, const ClaimAgentTaskInput& input) {
    check_given_stage_and_session(input.stage_id, input.session_id);
    const api::Auth auth = backend_auth(call.state());
    const StageAndSession ids = resolve_stage_and_session_from_context(call, input.stage_id, input.session_id);
    std::optional<api::Task> claimed = api::post_task_claim(call.state().api_client, auth, ids.stage_id, ids.session_id);
    // The workspace recorded is the one carried by the token, not one taken from the input.
    record_claim_activity(call, auth.workspace_id, ids.stage_id);
    Answer answer;
    put(answer, "stage_id", ids.stage_id);
    put(answer, "session_id", ids.session_id);
    if (claimed) {
        answer["task"] = serialize_task_view(task_view_from_task(std::move(*claimed)));
    } else {
        // The task key is set to null rather than left out, so the reply has the same keys whether
        // or not a task was claimed.
        answer["task"] = nullptr;
        put(answer, "message", std::string("No ready tasks available for this session."));
    }
    return pretty(answer);
}
}  // namespace

// The options are built inline to put the session in the span; unlike the task tools built with
// tasks_options, this tool lists no id arguments or span fields.
ToolEntry claim_agent_task_tool() {
    return tool<ClaimAgentTaskInput>(
        "claim_agent_task",
        R"(Atomically claim the next ready task for the current agent session. Concurrent sessions never race for the same task. Returns the claimed task, or null with a message when none are available. Omit stage_id and session_id to use active context.)",
        do_claim_agent_task,
        {.module = "tasks", .session_in_span = true});
}
}  // namespace tools

}  // namespace vantrel
