// The task tools. Each tool is its input record, its body and its definition, side by side.

#include "tools/tasks.hpp"

#include <optional>
#include <string>

#include "serde/describe.hpp"
#include "tools/tool.hpp"

namespace vantrel {

// ---- list_stage_tasks ---------------------------------------------------------------------

namespace tools {
namespace {
// The one field is optional, and nothing in this record fills it in when it is left out.
struct ListStageTasksInput {
    std::optional<std::string> stage_id;
};
// Follows the same pattern as the other records in this file: the describe sits in the struct's
// namespace, is reached through the serde::of tag, and chains each field's doc with .doc.
inline auto describe(serde::of<ListStageTasksInput>) {
    return serde::record<ListStageTasksInput>(
        "ListStageTasksInput",
        serde::field("stage_id", &ListStageTasksInput::stage_id)
            .doc(R"(Stage to list tasks for. Omit to use active stage context.)"));
}

// Each body takes the ToolCall first and the parsed input record second, the form tool<> is given
// for every record here.
ToolResult do_list_stage_tasks(ToolCall& call, const ListStageTasksInput&) { return not_available_yet(call); }
}  // namespace

// Every entry in this file passes the record type as template argument, the tool name, an inline
// description, the body and {.module = "tasks"}. This description points to set_active_stage first
// and warns that delegation_status polling means the task is already dispatched.
ToolEntry list_stage_tasks_tool() {
    return tool<ListStageTasksInput>(
        "list_stage_tasks",
        R"(List all tasks in a stage with their status, dependency graph (depends_on), and delegation state. Call after set_active_stage to see what work is pending or in-progress. delegation_status=polling means the task was dispatched to an external platform — do not re-execute it. Omit stage_id to use active context.)",
        do_list_stage_tasks, {.module = "tasks"});
}

// ---- get_task -----------------------------------------------------------------------------

namespace {
// A required std::string; the type alone does not rule out an empty id.
struct GetTaskInput {
    std::string task_id;
};
inline auto describe(serde::of<GetTaskInput>) {
    return serde::record<GetTaskInput>(
        "GetTaskInput", serde::field("task_id", &GetTaskInput::task_id).doc(R"(ID of the task to fetch.)"));
}

ToolResult do_get_task(ToolCall& call, const GetTaskInput&) { return not_available_yet(call); }
}  // namespace

// Its description names integrity gate state, the same gate the three integrity tools further down
// act on.
ToolEntry get_task_tool() {
    return tool<GetTaskInput>(
        "get_task",
        R"(Get full details for a task including instructions, depends_on, delegation status, and integrity gate state.)",
        do_get_task, {.module = "tasks"});
}

// ---- update_task_status -------------------------------------------------------------------

namespace {
// Both members are required strings, so to this record the status is free text.
struct UpdateTaskStatusInput {
    std::string task_id;
    std::string status;
};
// The allowed transitions live only in the doc text. The raw string keeps its line breaks,
// two-space indents and arrow characters as written.
inline auto describe(serde::of<UpdateTaskStatusInput>) {
    return serde::record<UpdateTaskStatusInput>(
        "UpdateTaskStatusInput",
        serde::field("task_id", &UpdateTaskStatusInput::task_id).doc(R"(ID of the task to update.)"),
        serde::field("status", &UpdateTaskStatusInput::status).doc(R"(New status. Valid transitions:
  "pending" → "in_progress" (start work)
  "in_progress" → "complete" (finish successfully)
  "in_progress" → "failed" (mark as failed))"));
}

ToolResult do_update_task_status(ToolCall& call, const UpdateTaskStatusInput&) { return not_available_yet(call); }
}  // namespace

// Repeats the three transitions and sends integrity-gated tasks to approve_integrity_gate instead
// of a plain status of complete.
ToolEntry update_task_status_tool() {
    return tool<UpdateTaskStatusInput>(
        "update_task_status",
        R"(Update a task's status. Valid: pending→in_progress, in_progress→complete, in_progress→failed. Side effects: may auto-start dependent tasks. For integrity-gated tasks, use approve_integrity_gate to transition to complete.)",
        do_update_task_status, {.module = "tasks"});
}

// ---- stage_advanceable --------------------------------------------------------------------

namespace {
// Has the same single optional stage_id as ListStageTasksInput, with its own doc text.
struct StageAdvanceableInput {
    std::optional<std::string> stage_id;
};
inline auto describe(serde::of<StageAdvanceableInput>) {
    return serde::record<StageAdvanceableInput>(
        "StageAdvanceableInput",
        serde::field("stage_id", &StageAdvanceableInput::stage_id)
            .doc(R"(Stage to check. Omit to use active stage context.)"));
}

ToolResult do_stage_advanceable(ToolCall& call, const StageAdvanceableInput&) { return not_available_yet(call); }
}  // namespace

// Shares the tasks module with list_stage_tasks, whose input has the same shape.
ToolEntry stage_advanceable_tool() {
    return tool<StageAdvanceableInput>(
        "stage_advanceable",
        R"(Check if a stage is ready to advance. blocking_count = required incomplete tasks. Omit stage_id for active context.)",
        do_stage_advanceable, {.module = "tasks"});
}

// ---- list_subtasks ------------------------------------------------------------------------

namespace {
// Here task_id names the parent task, not a subtask.
struct ListSubtasksInput {
    std::string task_id;
};
inline auto describe(serde::of<ListSubtasksInput>) {
    return serde::record<ListSubtasksInput>(
        "ListSubtasksInput", serde::field("task_id", &ListSubtasksInput::task_id).doc(R"(ID of the parent task.)"));
}

ToolResult do_list_subtasks(ToolCall& call, const ListSubtasksInput&) { return not_available_yet(call); }
}  // namespace

ToolEntry list_subtasks_tool() {
    return tool<ListSubtasksInput>("list_subtasks", R"(List subtasks for a parent task.)", do_list_subtasks,
                                   {.module = "tasks"});
}

// ---- get_integrity_gate -------------------------------------------------------------------

namespace {
// task_id here names an agent task that carries an integrity gate.
struct GetIntegrityGateInput {
    std::string task_id;
};
inline auto describe(serde::of<GetIntegrityGateInput>) {
    return serde::record<GetIntegrityGateInput>(
        "GetIntegrityGateInput",
        serde::field("task_id", &GetIntegrityGateInput::task_id)
            .doc(R"(ID of the agent task with an integrity gate.)"));
}

ToolResult do_get_integrity_gate(ToolCall& call, const GetIntegrityGateInput&) { return not_available_yet(call); }
}  // namespace

ToolEntry get_integrity_gate_tool() {
    // Per its description, returns policy check results, the revision count and any reviewer
    // justification. That justification is what the approve and revision tools below take as
    // input.
    return tool<GetIntegrityGateInput>(
        "get_integrity_gate",
        R"(Get the integrity gate context for an agent task. Returns policy check results, revision count, and reviewer justification if set.)",
        do_get_integrity_gate, {.module = "tasks"});
}

// ---- approve_integrity_gate ---------------------------------------------------------------

namespace {
// Has the same shape as RequestIntegrityGateRevisionInput: two required strings. Here
// justification is the reason for approving; there it is feedback for the agent.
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

ToolResult do_approve_integrity_gate(ToolCall& call, const ApproveIntegrityGateInput&) {
    return not_available_yet(call);
}
}  // namespace

// The condition that integrity_gate_status be "pending_review" appears only in this description
// text.
ToolEntry approve_integrity_gate_tool() {
    return tool<ApproveIntegrityGateInput>(
        "approve_integrity_gate",
        R"(Approve the integrity gate for an agent task, marking it complete. Requires a justification string. Only valid when integrity_gate_status is "pending_review".)",
        do_approve_integrity_gate, {.module = "tasks"});
}

// ---- request_integrity_gate_revision ------------------------------------------------------

namespace {
// Holds the same two required strings as ApproveIntegrityGateInput; a struct of its own gives this
// tool its own field docs.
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

ToolResult do_request_integrity_gate_revision(ToolCall& call, const RequestIntegrityGateRevisionInput&) {
    return not_available_yet(call);
}
}  // namespace

// Its description says revision_count is incremented, the counter get_integrity_gate reports.
ToolEntry request_integrity_gate_revision_tool() {
    return tool<RequestIntegrityGateRevisionInput>(
        "request_integrity_gate_revision",
        R"(Request a revision at the integrity gate. Sends the task back to the agent with the justification as feedback. Increments revision_count.)",
        do_request_integrity_gate_revision, {.module = "tasks"});
}

// ---- list_task_artifact_links -------------------------------------------------------------

namespace {
// One required id; the kind of link is not part of this input.
struct ListTaskArtifactLinksInput {
    std::string task_id;
};
inline auto describe(serde::of<ListTaskArtifactLinksInput>) {
    return serde::record<ListTaskArtifactLinksInput>(
        "ListTaskArtifactLinksInput",
        serde::field("task_id", &ListTaskArtifactLinksInput::task_id)
            .doc(R"(ID of the task whose artifact links to retrieve.)"));
}

ToolResult do_list_task_artifact_links(ToolCall& call, const ListTaskArtifactLinksInput&) {
    return not_available_yet(call);
}
}  // namespace

ToolEntry list_task_artifact_links_tool() {
    return tool<ListTaskArtifactLinksInput>(
        "list_task_artifact_links",
        R"(List all artifact links for a task, showing which artifacts were produced or referenced.)",
        do_list_task_artifact_links, {.module = "tasks"});
}

// ---- link_task_artifact -------------------------------------------------------------------

namespace {
// link_kind is an optional string, not an enum. The two values and the default of "produced"
// appear only in the doc text, and nothing in this record fills that default in.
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

ToolResult do_link_task_artifact(ToolCall& call, const LinkTaskArtifactInput&) { return not_available_yet(call); }
}  // namespace

// The description quotes the values with single quotes ('produced', 'referenced') while the field
// doc uses double quotes; both name the same two strings.
ToolEntry link_task_artifact_tool() {
    return tool<LinkTaskArtifactInput>(
        "link_task_artifact",
        R"(Link an artifact to a task. Use link_kind='produced' if the task created the artifact, or 'referenced' if it used it as input.)",
        do_link_task_artifact, {.module = "tasks"});
}

// ---- unlink_task_artifact -----------------------------------------------------------------

namespace {
// Has the same two ids as LinkTaskArtifactInput but no link_kind, so the input names only the task
// and the artifact.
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

ToolResult do_unlink_task_artifact(ToolCall& call, const UnlinkTaskArtifactInput&) { return not_available_yet(call); }
}  // namespace

ToolEntry unlink_task_artifact_tool() {
    return tool<UnlinkTaskArtifactInput>("unlink_task_artifact", R"(Remove the link between a task and an artifact.)",
                                         do_unlink_task_artifact, {.module = "tasks"});
}

// ---- list_ready_agent_tasks ---------------------------------------------------------------

namespace {
// Both ids are optional in the type, though the session_id doc says a session is required and
// points to set_active_stage.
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

ToolResult do_list_ready_agent_tasks(ToolCall& call, const ListReadyAgentTasksInput&) {
    return not_available_yet(call);
}
}  // namespace

// Lists the states described as excluded server-side: pending, polling and synced. It asks callers
// to query again after each completion.
ToolEntry list_ready_agent_tasks_tool() {
    return tool<ListReadyAgentTasksInput>(
        "list_ready_agent_tasks",
        R"(Returns agent-assigned tasks whose dependencies are all complete, filtered server-side by class routing and claim state. Requires an active session — call set_active_stage first. Excludes tasks already enqueued (pending), in flight on an external platform (polling), or completed externally (synced). Call again after each task completion to refresh the ready set. Omit stage_id and session_id to use active context.)",
        do_list_ready_agent_tasks, {.module = "tasks"});
}

// ---- claim_agent_task ---------------------------------------------------------------------

namespace {
// Has the same two optional ids as ListReadyAgentTasksInput; here session_id is the session doing
// the claiming.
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

ToolResult do_claim_agent_task(ToolCall& call, const ClaimAgentTaskInput&) { return not_available_yet(call); }
}  // namespace

// Shares its input shape and the tasks module with list_ready_agent_tasks.
ToolEntry claim_agent_task_tool() {
    return tool<ClaimAgentTaskInput>(
        "claim_agent_task",
        R"(Atomically claim the next ready task for the current agent session. Concurrent sessions never race for the same task. Returns the claimed task, or null with a message when none are available. Omit stage_id and session_id to use active context.)",
        do_claim_agent_task, {.module = "tasks"});
}
}  // namespace tools

}  // namespace vantrel
