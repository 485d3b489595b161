#pragma once
// The backend's task resource: the task record, its links to artifacts, a stage's advanceability,
// the integrity gate of a task with its policy check results, and every call on tasks (a stage's
// tasks, one task, its status, subtasks, the gate and its two decisions, artifact links, and the
// tasks ready for an agent session and the claim of the next one).
//
// Every id goes into its path as one encoded segment; an id that is empty, "." or ".." is refused
// with InvalidId before anything is sent. Failures are ClientError; a 2xx body that does not decode
// is NetworkError "error decoding response body".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/client.hpp"
#include "serde/describe.hpp"
#include "serde/write.hpp"

namespace vantrel::api {

// One link between a task and an artifact. `link_kind` is "produced" or "referenced" by the
// backend's rules; any text is taken.
struct TaskArtifactLink {
    std::string id;
    std::string task_id;
    std::string artifact_id;
    std::string link_kind;
    std::optional<std::string> created_at;
};
inline auto describe(serde::of<TaskArtifactLink>) {
    return serde::record<TaskArtifactLink>(
        "TaskArtifactLink",
        serde::field("id", &TaskArtifactLink::id),
        serde::field("task_id", &TaskArtifactLink::task_id),
        serde::field("artifact_id", &TaskArtifactLink::artifact_id),
        serde::field("link_kind", &TaskArtifactLink::link_kind),
        serde::field("created_at", &TaskArtifactLink::created_at));
}

// One unit of work in a stage, exactly as the backend sends it. Ids and times stay texts.
struct Task {
    std::string id;
    std::string stage_id;
    std::string title;
    std::optional<std::string> instructions;
    std::string workforce_type;
    std::string status;
    bool is_required = false;
    bool auto_start = false;
    std::vector<std::string> depends_on;
    std::vector<std::string> policy_tags;
    std::optional<std::string> parent_task_id;
    bool from_flow = false;
    std::optional<std::string> flow_template_id;
    bool integrity_gate_required = false;
    std::optional<std::string> integrity_gate_status;
    std::optional<std::string> delegation_status;
    std::optional<std::string> created_at;
    std::optional<std::string> started_at;
    std::optional<std::string> completed_at;
    std::vector<TaskArtifactLink> artifact_links;  // absent: empty
    bool waiting_for_agent = false;                // absent: false
    std::optional<std::string> claimed_by_session_id;
    std::optional<std::string> claim_expires_at;
};
inline auto describe(serde::of<Task>) {
    return serde::record<Task>("Task",
        serde::field("id", &Task::id),
        serde::field("stage_id", &Task::stage_id),
        serde::field("title", &Task::title),
        serde::field("instructions", &Task::instructions),
        serde::field("workforce_type", &Task::workforce_type),
        serde::field("status", &Task::status),
        serde::field("is_required", &Task::is_required),
        serde::field("auto_start", &Task::auto_start),
        serde::field("depends_on", &Task::depends_on),
        serde::field("policy_tags", &Task::policy_tags),
        serde::field("parent_task_id", &Task::parent_task_id),
        serde::field("from_flow", &Task::from_flow),
        serde::field("flow_template_id", &Task::flow_template_id),
        serde::field("integrity_gate_required", &Task::integrity_gate_required),
        serde::field("integrity_gate_status", &Task::integrity_gate_status),
        serde::field("delegation_status", &Task::delegation_status),
        serde::field("created_at", &Task::created_at),
        serde::field("started_at", &Task::started_at),
        serde::field("completed_at", &Task::completed_at),
        serde::field("artifact_links", &Task::artifact_links).defaulted(),
        serde::field("waiting_for_agent", &Task::waiting_for_agent).defaulted(),
        serde::field("claimed_by_session_id", &Task::claimed_by_session_id),
        serde::field("claim_expires_at", &Task::claim_expires_at));
}

// Whether a stage may advance now, and how many tasks still block it.
struct AdvanceableResponse {
    bool advanceable = false;
    std::uint64_t blocking_count = 0;
};
inline auto describe(serde::of<AdvanceableResponse>) {
    return serde::record<AdvanceableResponse>(
        "AdvanceableResponse",
        serde::field("advanceable", &AdvanceableResponse::advanceable),
        serde::field("blocking_count", &AdvanceableResponse::blocking_count));
}

// One policy check run on a task. `extra` holds every other member of the result's object under
// its key (a later repeat of a key replaces the earlier value); it has no key of its own and is
// written back among the result's members, after the three named ones.
struct PolicyCheckResult {
    std::optional<std::string> policy_id;
    std::optional<std::string> status;
    std::optional<std::string> summary;
    nlohmann::json extra = nlohmann::json::object();
};
inline auto describe(serde::of<PolicyCheckResult>) {
    return serde::record<PolicyCheckResult>(
        "PolicyCheckResult",
        serde::field("policy_id", &PolicyCheckResult::policy_id),
        serde::field("status", &PolicyCheckResult::status),
        serde::field("summary", &PolicyCheckResult::summary));
}

// The backend's account of one task's integrity gate. Decode it with parse_integrity_gate_context
// and write it with write_integrity_gate: the record description alone knows nothing of `extra`.
struct IntegrityGateContext {
    std::string task_id;
    std::string title;
    bool integrity_gate_required = false;
    std::optional<std::string> integrity_gate_status;
    std::int64_t revision_count = 0;
    std::vector<PolicyCheckResult> policy_check_results;
    std::optional<std::int64_t> agent_duration_seconds;
    std::optional<std::string> integrity_gate_justification;
};
inline auto describe(serde::of<IntegrityGateContext>) {
    return serde::record<IntegrityGateContext>(
        "IntegrityGateContext",
        serde::field("task_id", &IntegrityGateContext::task_id),
        serde::field("title", &IntegrityGateContext::title),
        serde::field("integrity_gate_required", &IntegrityGateContext::integrity_gate_required),
        serde::field("integrity_gate_status", &IntegrityGateContext::integrity_gate_status),
        serde::field("revision_count", &IntegrityGateContext::revision_count),
        serde::field("policy_check_results", &IntegrityGateContext::policy_check_results),
        serde::field("agent_duration_seconds", &IntegrityGateContext::agent_duration_seconds),
        serde::field("integrity_gate_justification", &IntegrityGateContext::integrity_gate_justification));
}

// --- The integrity gate's own reader and writer -------------------------------------------------

// Decodes a reply body: one JSON object, blanks around it. The gate's own members follow the
// strict record rules; each policy check result must be an object whose three named members may
// not repeat, and whose other members all land in `extra`. Throws serde::DecodeError.
IntegrityGateContext parse_integrity_gate_context(std::string_view body);

// The gate as an ordered value: its eight members in declared order (empty optionals as null),
// each policy check result with policy_id, status and summary first, then its `extra` members.
nlohmann::ordered_json integrity_gate_value(const IntegrityGateContext& gate);

// The JSON text of integrity_gate_value.
std::string write_integrity_gate(const IntegrityGateContext& gate, serde::Style style = serde::Style::Compact);

// --- Calls --------------------------------------------------------------------------------------

// GET /api/stages/{stage_id}/tasks: the stage's tasks in the backend's order.
std::vector<Task> fetch_stage_tasks(const ApiClient& client, const Auth& auth, std::string_view stage_id);

// GET /api/tasks/{task_id}.
Task fetch_task(const ApiClient& client, const Auth& auth, std::string_view task_id);

// PATCH /api/tasks/{task_id}/status with {"status": ...}, the text as given; the answer's body is
// not read.
void set_task_status(const ApiClient& client, const Auth& auth, std::string_view task_id, const std::string& status);

// GET /api/stages/{stage_id}/advanceable.
AdvanceableResponse fetch_stage_advanceable(const ApiClient& client, const Auth& auth, std::string_view stage_id);

// GET /api/tasks/{task_id}/subtasks.
std::vector<Task> fetch_subtasks(const ApiClient& client, const Auth& auth, std::string_view task_id);

// GET /api/tasks/{task_id}/integrity-gate.
IntegrityGateContext fetch_integrity_gate(const ApiClient& client, const Auth& auth, std::string_view task_id);

// POST /api/tasks/{task_id}/integrity-gate/approve with {"justification": ...}; the answer's body
// is not read.
void post_gate_approval(const ApiClient& client, const Auth& auth, std::string_view task_id,
                        const std::string& justification);

// POST /api/tasks/{task_id}/integrity-gate/request-revision with {"justification": ...}; the
// answer's body is not read.
void post_gate_revision_request(const ApiClient& client, const Auth& auth, std::string_view task_id,
                                const std::string& justification);

// GET /api/tasks/{task_id}/artifact-links.
std::vector<TaskArtifactLink> fetch_task_artifact_links(const ApiClient& client, const Auth& auth,
                                                        std::string_view task_id);

// POST /api/tasks/{task_id}/artifact-links with {"artifact_id": ..., "link_kind": ...}; the link
// kind is not checked here.
TaskArtifactLink post_task_artifact_link(const ApiClient& client, const Auth& auth, std::string_view task_id,
                                         const std::string& artifact_id, const std::string& link_kind);

// DELETE /api/tasks/{task_id}/artifact-links/{artifact_id}; the answer's body is not read.
void delete_task_artifact_link(const ApiClient& client, const Auth& auth, std::string_view task_id,
                               std::string_view artifact_id);

// GET /api/stages/{stage_id}/agent-sessions/{session_id}/tasks/ready.
std::vector<Task> fetch_ready_agent_tasks(const ApiClient& client, const Auth& auth, std::string_view stage_id,
                                          std::string_view session_id);

// POST /api/stages/{stage_id}/agent-sessions/{session_id}/tasks/claim without a body: the claimed
// task, or nullopt when the backend answers 204 (no task was ready).
std::optional<Task> post_task_claim(const ApiClient& client, const Auth& auth, std::string_view stage_id,
                                    std::string_view session_id);

}  // namespace vantrel::api
