/*
 * Chooses one guidance text from the status fields and fills in the effort or stage name and the
 * task counts. On a first run, the scripted first-run texts are tried for select_workspace, login
 * and ready. Any other step on a first run, and every step afterwards, goes to the short texts,
 * where an unknown step ends in a generic line that names it. Within ready, the choice narrows
 * from effort to stage to open tasks, so exactly one text answers each input.
 */
#include "tools/signin/guidance.hpp"

#include <fmt/format.h>

#include <string_view>

namespace vantrel::tools {
namespace {

// First-run texts.
constexpr std::string_view kFirstRunPickWorkspace =
    R"txt(First run. Introduce the workspace concept: a workspace is the user's organization, and everything in Vantrel lives inside one. Ask which workspace to work in — offer the options from available_workspaces — then call switch_workspace with the id they choose.)txt";
// Used on a first run when next_step is select_workspace but workspaces_available is false.
constexpr std::string_view kFirstRunNoWorkspaces =
    R"txt(First run, but no workspaces are loaded yet. Call list_workspaces, then ask the user which workspace (their organization) to work in and call switch_workspace with it. A workspace is the org everything in Vantrel lives inside.)txt";
constexpr std::string_view kFirstRunSignIn =
    R"txt(First run, and the user isn't signed in yet. Say briefly: "Let's get you signed in — I'll start it; approve the code in your browser and we'll continue." Then call vantrel_login with use_device_flow:true, and call it again after they approve to complete.)txt";
constexpr std::string_view kFirstRunReturning =
    R"txt(First run, returning user. Open with a short welcome: "👋 Welcome back to Vantrel. You've got recent work in progress — see recent_efforts. Want to pick up the most recent one, or start something new? (Or say skip.)" If they resume, call activate_effort with the chosen id from recent_efforts; if they want something new, call find_or_create_effort. An effort is one live run of a flow — introduce just that concept here.)txt";
constexpr std::string_view kFirstRunNewUser =
    R"txt(First run, brand-new user. Open with a short welcome and introduce ONE concept — the effort: "👋 Welcome to Vantrel. As you work, Vantrel captures the decisions and outputs behind what you ship — an auditable trail, automatically. Let's set that up on something real. An effort is one live run of a flow. What are you working on right now? (Or say skip to look around on your own.)" Gather their intent, say what you'll do, then call find_or_create_effort (it picks or creates the right flow).)txt";
// One placeholder, the effort name, which is (current) when the name is absent.
constexpr std::string_view kFirstRunEffortNoStage =
    R"txt(First run. The effort '{}' is set up. Introduce the stage concept: "An effort moves through stages — one step at a time (discovery, design, implementation, review…). I'll open the active stage now." Then call set_active_effort with active_context.effort_id — it auto-detects the active stage, registers the session, and returns its tasks.)txt";
// Placeholders in order are stage name, in-progress count and pending count, matching the argument
// order status_guidance_text passes.
constexpr std::string_view kFirstRunStageOpenWork =
    R"txt(First run, stage '{}' is active: {} in progress, {} pending. Explain the loop the first time: do the work, create the stage's canonical artifact (is_canonical=true) when the output is ready, then broadcast it to advance to the next stage. Before producing anything, read the upstream stage_inputs with list_stage_inputs and confirm the plan with the user — explain before acting; this is the safety step. Then start a task with get_task. Offer skip.)txt";
// Chosen when both task counts are zero or absent; its one placeholder is the stage name.
constexpr std::string_view kFirstRunStageNoOpenWork =
    R"txt(First run, stage '{}' has no open tasks. Tell the user: when the output is ready you'll create the canonical artifact and broadcast it — and note that creating the artifact alone does NOT advance the effort; broadcasting does. Check stage_advanceable, then call broadcast_artifact with the stage's canonical artifact.)txt";

// Texts after onboarding (and for a first run the rules above do not catch).
constexpr std::string_view kSignIn =
    R"txt(Not signed in. Call vantrel_login with use_device_flow:true, then ask the user to approve the code in their browser and call vantrel_login again to complete.)txt";
constexpr std::string_view kReadyResume =
    R"txt(Ready. Resume recent work with activate_effort (see recent_efforts), or start something new with find_or_create_effort. An effort is one live run of a flow.)txt";
constexpr std::string_view kReadyStart =
    R"txt(Ready. Start work with find_or_create_effort (it picks or creates the right flow), or browse existing runs with list_efforts. An effort is one live run of a flow.)txt";
// Same placeholder order as the first-run variant: stage, in-progress, pending. For example, stage
// Design with 1 in progress and 3 pending reads "Stage 'Design' is active: 1 in-progress and 3
// pending task(s)."
constexpr std::string_view kStageOpenWork =
    R"txt(Stage '{}' is active: {} in-progress and {} pending task(s). Read the stage_inputs (upstream canonical) first, then read tasks with get_task and finish in-progress work. Create the stage's canonical artifact (is_canonical=true) when the output is ready, then broadcast_artifact to advance to the next stage.)txt";
constexpr std::string_view kStageNoOpenWork =
    R"txt(Stage '{}' is active with no open tasks. Check stage_advanceable, then broadcast the stage's canonical artifact with broadcast_artifact to advance. Creating a canonical artifact alone does NOT advance the effort.)txt";
constexpr std::string_view kEffortNoStage =
    R"txt(Effort '{}' is active but no stage is selected. Call set_active_effort with active_context.effort_id to resolve the stage in one step — it auto-detects the active stage, registers a session, and returns that stage's tasks. (Only reach for list_effort_stages + set_active_stage to enter a specific, non-active stage.))txt";
constexpr std::string_view kPickWorkspace =
    R"txt(Signed in. Pick the workspace (your organization) to work in by calling switch_workspace with one of the ids in available_workspaces.)txt";
constexpr std::string_view kNoActiveWorkspace =
    R"txt(Signed in, but no active workspace. Call list_workspaces, then switch_workspace with the org you want to work in.)txt";
// The raw next_step is inserted as given, so any value other than the three known steps is echoed
// back to the agent.
constexpr std::string_view kOtherStep = R"txt(Current step: {}. Call get_context to inspect active state.)txt";

// Stands in for an effort or stage name that is absent (nullopt); a name that is present but empty
// is shown as it is.
constexpr std::string_view kUnnamed = "(current)";

}  // namespace

std::string status_guidance_text(const StatusGuidanceInput& in) {
    // These views point into `in`, which outlives every format call below, so no copy of the names
    // is made.
    const std::string_view effort = in.effort_name ? std::string_view(*in.effort_name) : kUnnamed;
    const std::string_view stage = in.stage_name ? std::string_view(*in.stage_name) : kUnnamed;
    // Absent counts count as zero: with both absent, open_work is false and the no-open-tasks text
    // is chosen.
    const std::uint64_t pending = in.stage_pending_task_count.value_or(0);
    const std::uint64_t in_progress = in.stage_in_progress_task_count.value_or(0);
    // Either kind of task counts as open work; for example, pending 0 and in progress 2 gives
    // true.
    const bool open_work = pending != 0 || in_progress != 0;
    const bool login = in.next_step == "login";
    const bool select = in.next_step == "select_workspace";
    const bool ready = in.next_step == "ready";

    // The effort is tested before the stage: a stage without an effort counts as no effort.
    if (in.first_run) {
        // On a first run, the workspace choice ignores effort and stage entirely.
        if (select) return std::string(in.workspaces_available ? kFirstRunPickWorkspace : kFirstRunNoWorkspaces);
        if (login) return std::string(kFirstRunSignIn);
        // Every branch inside returns, so a first run at ready never reaches the short texts.
        if (ready) {
            if (!in.effort_active) return std::string(in.has_recent_efforts ? kFirstRunReturning : kFirstRunNewUser);
            if (!in.stage_active) return fmt::format(kFirstRunEffortNoStage, effort);
            if (open_work) return fmt::format(kFirstRunStageOpenWork, stage, in_progress, pending);
            return fmt::format(kFirstRunStageNoOpenWork, stage);
        }
    }
    // Reached when first_run is false or a first run named an unknown step. Select is tested last
    // here, but since next_step equals at most one value, the order among the three does not
    // change the result.
    if (login) return std::string(kSignIn);
    if (ready) {
        // has_recent_efforts only matters when no effort is active; once one is active it is
        // ignored.
        if (!in.effort_active) return std::string(in.has_recent_efforts ? kReadyResume : kReadyStart);
        if (!in.stage_active) return fmt::format(kEffortNoStage, effort);
        if (open_work) return fmt::format(kStageOpenWork, stage, in_progress, pending);
        return fmt::format(kStageNoOpenWork, stage);
    }
    if (select) return std::string(in.workspaces_available ? kPickWorkspace : kNoActiveWorkspace);
    // For example, next_step "sync" gives "Current step: sync. Call get_context to inspect active
    // state."
    return fmt::format(kOtherStep, in.next_step);
}

}  // namespace vantrel::tools
