#pragma once
// Ids a tool's caller leaves out, taken from the working context and, for a stage, from the
// backend: the one fallback every tool with optional effort and stage ids uses.

#include <optional>
#include <string>
#include <vector>

#include "api/stages.hpp"
#include "state/app_state.hpp"

namespace vantrel::tools {

struct ResolvedEffortStage {
    std::string effort_id;
    std::string stage_id;
};

// The effort: the given one, else the context's active effort (else ToolError "No effort_id
// provided and no active effort in context. Call set_active_effort first."). The stage: the given
// one; else the context's active stage when the effort is the context's; else the active stage
// the backend reports for the effort (pick_active_stage; none: ToolError "No stage_id provided and
// the active effort has no active stage to resume. …"), written back as the context's active
// stage (with the tools-list-changed notice) when the context still has that effort active.
// Token and stage-list failures are thrown as their ClientError. A given id is used as given,
// also when empty.
ResolvedEffortStage resolve_effort_and_stage(state::AppState& state, state::UserContextCell& context,
                                             const std::optional<std::string>& effort_id,
                                             const std::optional<std::string>& stage_id);

// The stage whose status is exactly "active" with the highest stage_order (an absent order
// counts lowest; among equals the last in the list); nothing when no stage is active.
std::optional<api::StageSummary> pick_active_stage(std::vector<api::StageSummary> stages);

// Sorts ascending by stage_order, a stage without an order before every stage with one; equal
// orders keep their relative order. pick_active_stage orders the active stages this way.
void sort_stages_by_order_none_first(std::vector<api::StageSummary>& stages);

// The effort: the given one, else the context's active effort (else the ToolError of
// resolve_effort_and_stage). Reads no backend.
std::string resolve_effort_id(const state::UserContextCell& context, const std::optional<std::string>& effort_id);

// The stage: the given one; else the context's active stage; else, with an active effort,
// resolve_effort_and_stage for that effort (its backend fallback and write-back included, its
// failures unchanged); with neither, ToolError "No stage_id provided and no active stage in
// context. Call set_active_effort first (it auto-detects and enters the active stage).".
std::string resolve_stage_id(state::AppState& state, state::UserContextCell& context,
                             const std::optional<std::string>& stage_id);

// The artifact: the given one, else the context's active artifact, else ToolError "No
// artifact_id provided and no active artifact in context. Call set_active_artifact first.".
// Reads no backend.
std::string resolve_artifact_id(const state::UserContextCell& context, const std::optional<std::string>& artifact_id);

}  // namespace vantrel::tools
