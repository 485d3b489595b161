#pragma once
// The panel's routes over the backend: workspace members, efforts with their review state,
// stages with their gate state, a stage's artifacts (list, one, a family's history, an upload)
// and the approval of a task's integrity gate. Each secures a token first and answers 401 without
// one, and 500 with the error's text when its backend request fails.

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "api/efforts.hpp"
#include "api/review.hpp"
#include "api/stages.hpp"
#include "http_server/http_types.hpp"
#include "serde/describe.hpp"
#include "state/app_state.hpp"

namespace vantrel::panel {

// One row of GET /efforts: the effort, marked when an artifact of it waits for review.
struct PanelEffortRow {
    bool in_review = false;
    api::EffortSummary effort;
};

// The effort ids of the pending reviews that name one, added to `ids`.
void collect_pending_review_effort_ids(std::vector<api::PendingReviewArtifact> reviews,
                                       std::unordered_set<std::string>& ids);

// One row per effort, in the same order.
std::vector<PanelEffortRow> collect_panel_effort_rows(std::vector<api::EffortSummary> efforts,
                                                      const std::unordered_set<std::string>& in_review);

// The rows as the panel receives them: "in_review" first, then the effort's six members.
std::string write_panel_effort_rows(const std::vector<PanelEffortRow>& rows);

// For every stage that requires review and whose task summaries carry no gate status, one stage
// after the other: the stage's tasks are fetched and their gate flag and status copied onto the
// summaries with the same id. A stage whose fetch fails stays as it is (a warning is logged).
void enrich_stage_task_gates(const state::AppState& state, const api::Auth& auth, std::vector<api::StageSummary>& stages);

// The body of POST /tasks/{task_id}/integrity-gate/approve.
struct ApproveGateBody {
    std::optional<std::string> note;
};
inline auto describe(serde::of<ApproveGateBody>) {
    return serde::record<ApproveGateBody>("ApproveGateBody", serde::field("note", &ApproveGateBody::note));
}

// The approver named in the justification: the token's e-mail claim, its subject, the stored
// login's e-mail (or, without one, its user id), the first of them that is not blank; else
// "a reviewer". Throws the stopped ClientError when a cancel ends its wait for the stored login.
std::string choose_reviewer_name(state::AppState& state, const std::string& token);

// "Approved from Vantrel status panel by <reviewer>", then ": " and the trimmed note when the
// note is not blank.
std::string gate_approval_justification(const std::string& reviewer, const std::optional<std::string>& note);

http_server::Response get_panel_members(state::AppState& state);
http_server::Response get_panel_efforts(state::AppState& state, const http_server::Request& request);
http_server::Response get_panel_effort_stages(state::AppState& state, const std::string& effort_id);
http_server::Response get_panel_stage_artifacts(state::AppState& state, const std::string& effort_id, const std::string& stage_id);
http_server::Response get_panel_artifact(state::AppState& state, const std::string& effort_id, const std::string& stage_id,
                                         const std::string& artifact_id);
http_server::Response panel_artifact_history(state::AppState& state, const std::string& effort_id, const std::string& stage_id,
                                             const std::string& family_id);
http_server::Response panel_artifact_upload(state::AppState& state, const std::string& effort_id, const std::string& stage_id,
                                            const http_server::Request& request);
http_server::Response panel_approve_integrity_gate(state::AppState& state, const std::string& task_id, const http_server::Request& request);

}  // namespace vantrel::panel

