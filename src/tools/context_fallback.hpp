#pragma once
// Ids a tool's caller leaves out, taken from the working context and, for a stage, from the
// backend: the one fallback every tool with optional effort and stage ids uses.

#include <optional>
#include <string>
#include <vector>

#include "api/stages.hpp"
#include "app/state.hpp"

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
ResolvedEffortStage resolve_effort_and_stage(app::AppState& state, app::UserContextCell& context,
                                             const std::optional<std::string>& effort_id,
                                             const std::optional<std::string>& stage_id);

// The stage whose status is exactly "active" with the highest stage_order (an absent order
// counts lowest; among equals the last in the list); nothing when no stage is active.
std::optional<api::StageSummary> pick_active_stage(std::vector<api::StageSummary> stages);

}  // namespace vantrel::tools
