#pragma once
// activate_effort: find an effort from a description (or take its id) and activate it; and the
// activation itself, which find_or_create_effort ends in too.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/agent_sessions.hpp"
#include "api/client.hpp"
#include "api/efforts.hpp"
#include "api/stages.hpp"
#include "serde/describe.hpp"
#include "state/tool_table.hpp"
#include "toolkit/answer.hpp"
#include "tools/context/scoring.hpp"
#include "tools/context/task_view.hpp"

namespace vantrel::toolkit {
class ToolCall;
}

namespace vantrel::tools {

state::ToolEntry activate_effort_tool();

inline constexpr std::string_view kEffortActivated =
    "Effort activated. Read `stage_inputs` (upstream canonical, if present) and check the `tasks` field before "
    "starting any work.";

// The facts of an activated effort that the activating tools answer with.
struct EffortActivation {
    std::string active_effort_id;
    std::optional<std::string> effort_name;
    std::optional<float> selected_score;
    std::vector<std::string> cleared;
    std::optional<std::string> active_stage_id;
    std::optional<std::string> stage_name;
    std::optional<std::string> session_id;
    std::vector<api::ContextHandoffItemView> pending_context;
    std::optional<std::vector<TaskView>> tasks;
    std::optional<NextAction> next_action;
    std::vector<api::StageInputPreview> stage_inputs;
    std::string instruction;
    std::optional<std::string> error;
};

// A candidate as a confirmation answer shows it.
struct EffortCandidate {
    std::uint64_t rank = 0;
    std::string id;
    std::string name;
    float score = 0.0F;
    std::optional<std::string> status;
};
inline auto describe(serde::of<EffortCandidate>) {
    return serde::record<EffortCandidate>(
        "EffortCandidate",
        serde::field("rank", &EffortCandidate::rank),
        serde::field("id", &EffortCandidate::id),
        serde::field("name", &EffortCandidate::name),
        serde::field("score", &EffortCandidate::score),
        serde::field("status", &EffortCandidate::status).skip_if_absent());
}

// The gate's candidates as the agent is shown them, each with the status of the effort of its id
// in `efforts` (the later one when an id repeats).
std::vector<EffortCandidate> effort_candidates(const std::vector<ScoredCandidate>& ranked,
                                               const std::vector<api::EffortSummary>& efforts);

// Activates `effort_id` (taken as given): reads its name and latest active stage, moves the
// working context to them (the previous session ended, selection_confidence := `selected_score`,
// selection_candidates := the effort alone), remembers it as recently used in the active
// workspace, and enters the stage. Never fails: a missing token, an unknown effort or a failed
// read only leave facts out. `auth` is the token and workspace the caller already holds; without
// it they are taken here (a token failure then only means no reads).
EffortActivation activate_chosen_effort(toolkit::ToolCall& call, const std::string& effort_id,
                                        std::optional<float> selected_score,
                                        const std::optional<api::Auth>& auth = std::nullopt);

// The activation members of an answer, in order: active_effort_id, effort_name,
// selected_score, cleared, then `between` (when not null), active_stage_id, stage_name,
// session_id, pending_context, tasks, next_action, stage_inputs, instruction, error. Absent and
// empty members are left out, except that `name_and_score_always` writes effort_name and
// selected_score (as null when absent) and cleared is always written.
void write_activation(toolkit::Answer& answer, const EffortActivation& activation, bool name_and_score_always,
                      const std::pair<std::string, toolkit::Answer>* between = nullptr);

}  // namespace vantrel::tools

