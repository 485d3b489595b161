#pragma once
// Landing the agent in a stage, shared by set_active_effort, set_active_stage and effort
// activation: the move of the working context (the previous agent session ended, the new
// effort or stage written), then stage entry, which registers a session for the stage and
// fetches its tasks and upstream inputs at the same time, and the stage's next step as these
// tools answer it.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/agent_sessions.hpp"
#include "api/stages.hpp"
#include "state/app_state.hpp"
#include "tools/context/task_view.hpp"

namespace vantrel::toolkit {
class ToolCall;
}

namespace vantrel::tools {

// What stage entry gives its caller.
struct StageEntry {
    std::vector<api::ContextHandoffItemView> pending_context;  // empty unless a session was registered
    std::vector<api::StageInputPreview> stage_inputs;           // empty without a token or an effort
    std::optional<std::string> session_id;                      // the registered session's (local) id
    std::optional<std::string> cloud_session_id;                // its backend id, which task claims name
    std::optional<std::vector<TaskView>> tasks;                 // absent without a token or on failure
    std::optional<std::string> message;                         // why no session was registered
};

// The stage to enter after a move of the context.
struct StageToEnter {
    std::optional<std::string> effort_id;
    std::string stage_id;
    std::optional<std::string> stage_name;
    bool not_active = false;  // pin for reading only: no session is registered
};

inline constexpr std::string_view kStageNotActiveText =
    "This stage is not active, so no agent session was registered — it is pinned for reading only. Class-routed "
    "tasks (waiting_for_agent) will not appear and you cannot submit stage output until it is active. Pick an active "
    "stage with list_effort_stages, or activate this one; retrying set_active_stage on the same stage will not help.";

// What an effort's landing needs of the backend: its name and its latest active stage.
struct EffortNameAndStage {
    std::optional<std::string> effort_name;
    std::optional<api::StageSummary> stage;
};

// GET /api/efforts/{effort_id} for the name and GET /api/efforts/{effort_id}/stages for
// pick_active_stage, both at once. Never fails: without a token, on any failure, or without a
// name or an active stage, that part is absent.
EffortNameAndStage fetch_effort_name_and_active_stage(const state::AppState& state, const api::Auth& auth,
                                                      const std::string& effort_id);

// The label a session registered for a stage carries: the name lower-cased (full Unicode
// mapping), each U+0020 replaced by "-", then "-agent".
std::string session_label_for(std::string_view stage_name);

// Moves the calling connection's working context, as one step per connection:
// 1. copies the agent session the context names;
// 2. applies `change` to the context under its write lock, with active_session_id cleared;
// 3. ends the copied session (best effort, awaited);
// 4. enters `stage` when one is given and returns its entry.
// Nothing of the context's lock is held across 3 or 4.
std::optional<StageEntry> move_context(toolkit::ToolCall& call, const std::function<void(state::UserContext&)>& change,
                                       const std::optional<StageToEnter>& stage);

// Stage entry: unless `stage.not_active`, registers an agent session for the stage under the
// connection's id (failures become `message`, never a failure of the entry), and meanwhile
// fetches the stage's tasks and its input previews. After a registration, active_session_id
// holds the session's id.
StageEntry enter_stage(toolkit::ToolCall& call, const StageToEnter& stage);

// The next step as the stage-entering tools answer it: none for an empty task list, and none
// instead of "work" for an agent without a session.
std::optional<NextAction> next_action_unless_work(const std::vector<TaskView>& tasks,
                                                  const std::optional<std::string>& session_id);

// The member "stage_inputs" of `answer`.
void serialize_stage_inputs_field(nlohmann::ordered_json& answer, const std::vector<api::StageInputPreview>& inputs);
// The member "pending_context" of `answer`.
void serialize_context_handoff_item(nlohmann::ordered_json& answer,
                                    const std::vector<api::ContextHandoffItemView>& items);

}  // namespace vantrel::tools
