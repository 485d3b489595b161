/*
 * Fills in ids that a tool left out, taking them from the active context and, when the stage is
 * still unknown, from the server's stage list for the effort. resolve_effort_and_stage does the
 * main work: given id first, then the active effort's stage, then the active stage with the
 * highest order in the effort's list. resolve_stage_id hands its last case to it. The effort and
 * artifact resolvers only read the context. Every failure is raised as a ToolError. A stage found
 * through the list is written back into the context only while the context still holds that
 * effort, and only then is the tool-list change sent.
 */
#include "tools/context/context_fallback.hpp"

#include <algorithm>

#include "state/token_freshness.hpp"
#include "state/tool_list.hpp"
#include "toolkit/tool_error.hpp"

namespace vantrel::tools {

using toolkit::ToolError;

namespace {

const std::string kNoActiveEffort =
    "No effort_id provided and no active effort in context. Call set_active_effort first.";

}  // namespace

// Keeps only stages whose status is exactly "active", sorts them with unordered stages first, and
// returns the last one. For example, active stages with orders none, 2 and 5 give the one at 5. If
// none of them has an order, the last one in list order is returned.
std::optional<api::StageSummary> pick_active_stage(std::vector<api::StageSummary> stages) {
    std::erase_if(stages, [](const api::StageSummary& s) { return s.status != "active"; });
    if (stages.empty()) return std::nullopt;
    sort_stages_by_order_none_first(stages);
    return std::move(stages.back());
}

void sort_stages_by_order_none_first(std::vector<api::StageSummary>& stages) {
    std::stable_sort(stages.begin(), stages.end(), [](const api::StageSummary& a, const api::StageSummary& b) {
        // std::optional compares an empty value as less than any present one, so unordered stages
        // come first. The stable sort keeps list order among equal orders.
        return a.stage_order < b.stage_order;  // an absent order is less than every present one
    });
}

ResolvedEffortStage resolve_effort_and_stage(state::AppState& state, state::UserContextCell& context,
                                             const std::optional<std::string>& effort_id,
                                             const std::optional<std::string>& stage_id) {
    auto [active_effort, active_stage] = context.read([](const state::UserContext& c) {
        return std::pair{c.active_effort_id, c.active_stage_id};
    });
    if (!effort_id && !active_effort) throw ToolError(kNoActiveEffort);
    std::string effort = effort_id ? *effort_id : *active_effort;
    // For example, with active effort E, omitting effort_id or passing E gives true; passing F
    // gives false.
    bool context_effort = !effort_id || (active_effort && *active_effort == *effort_id);
    if (stage_id) return {effort, *stage_id};
    // The active stage is reused only for the context's own effort, because for any other effort
    // it would belong to the wrong effort.
    if (context_effort && active_stage) return {effort, *active_stage};

    // From here on a token failure, a failed list or no active stage each fail the caller.
    std::string token = state::ensure_valid_token(state);
    std::optional<std::string> workspace_id = state.active_workspace_id.get();
    std::optional<api::StageSummary> chosen =
        pick_active_stage(api::api_list_effort_stages(state.api_client, api::Auth{token, workspace_id}, effort));
    if (!chosen) {
        throw ToolError(
            "No stage_id provided and the active effort has no active stage to resume. Call set_active_effort to "
            "(re)detect the active stage, or list_effort_stages + set_active_stage to enter a specific stage.");
    }
    // The write happens only while the context still holds this effort when it is written. If
    // another call moved the context in between, nothing changes and no notification is sent.
    bool changed = context_effort && context.write([&](state::UserContext& c) {
        if (c.active_effort_id != effort) return false;
        c.active_stage_id = chosen->id;
        c.active_stage_name = chosen->stage_name;
        return true;
    });
    if (changed) state::notify_tool_list_changed(state);
    return {effort, chosen->id};
}

std::string resolve_effort_id(const state::UserContextCell& context, const std::optional<std::string>& effort_id) {
    if (effort_id) return *effort_id;
    std::optional<std::string> active = context.read([](const state::UserContext& c) { return c.active_effort_id; });
    if (!active) throw ToolError(kNoActiveEffort);
    return *active;
}

std::string resolve_stage_id(state::AppState& state, state::UserContextCell& context,
                             const std::optional<std::string>& stage_id) {
    if (stage_id) return *stage_id;
    auto [active_effort, active_stage] = context.read([](const state::UserContext& c) {
        return std::pair{c.active_effort_id, c.active_stage_id};
    });
    if (active_stage) return *active_stage;
    if (!active_effort) {
        throw ToolError(
            "No stage_id provided and no active stage in context. Call set_active_effort first (it auto-detects and "
            "enters the active stage).");
    }
    // Reusing the full resolver lists the stages of the active effort, picks one and writes it
    // back into the context.
    return resolve_effort_and_stage(state, context, active_effort, std::nullopt).stage_id;
}

std::string resolve_artifact_id(const state::UserContextCell& context, const std::optional<std::string>& artifact_id) {
    if (artifact_id) return *artifact_id;
    std::optional<std::string> active = context.read([](const state::UserContext& c) { return c.active_artifact_id; });
    if (!active) {
        throw ToolError("No artifact_id provided and no active artifact in context. Call set_active_artifact first.");
    }
    return *active;
}

}  // namespace vantrel::tools
