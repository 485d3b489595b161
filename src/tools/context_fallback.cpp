/*
 * Resolves the effort and stage ids a tool leaves out: first from the connection's working context
 * and, for the stage, from the backend's stage list. The context is read once, then the backend is
 * called with no accessor held. Any write-back rechecks the effort under the write accessor, so a
 * context switched in the meantime is not overwritten. Tools are told the list changed only after
 * such a write.
 */
#include "tools/context_fallback.hpp"

#include <algorithm>
#include <limits>

#include "server/token_freshness.hpp"
#include "server/tool_list.hpp"
#include "tools/tool_error.hpp"

namespace vantrel::tools {

std::optional<api::StageSummary> pick_active_stage(std::vector<api::StageSummary> stages) {
    // Only an exact "active" status survives; the vector is owned by value, so the others are
    // simply erased.
    std::erase_if(stages, [](const api::StageSummary& s) { return s.status != "active"; });
    if (stages.empty()) return std::nullopt;
    // An absent order maps to the smallest int64, so it sorts first and wins only when no active
    // stage has an order.
    auto order = [](const api::StageSummary& s) { return s.stage_order.value_or(std::numeric_limits<std::int64_t>::min()); };
    // The stable sort keeps list order among equal orders, so back() is the last of the highest;
    // for example, orders 2, 5, 5 pick the second 5.
    std::stable_sort(stages.begin(), stages.end(),
                     [&](const api::StageSummary& a, const api::StageSummary& b) { return order(a) < order(b); });
    return std::move(stages.back());
}

ResolvedEffortStage resolve_effort_and_stage(app::AppState& state, app::UserContextCell& context,
                                             const std::optional<std::string>& effort_id,
                                             const std::optional<std::string>& stage_id) {
    auto [active_effort, active_stage] = context.read([](const app::UserContext& c) {
        return std::pair{c.active_effort_id, c.active_stage_id};
    });
    if (!effort_id && !active_effort) {
        throw ToolError("No effort_id provided and no active effort in context. Call set_active_effort first.");
    }
    std::string effort = effort_id ? *effort_id : *active_effort;
    // True when no effort was given or the given one is the active effort; only then may the
    // context's stage be used or written back.
    bool context_effort = !effort_id || (active_effort && *active_effort == *effort_id);
    // A given stage is returned as is; nothing here ties it to `effort`.
    if (stage_id) return {effort, *stage_id};
    if (context_effort && active_stage) return {effort, *active_stage};

    std::string token = server::ensure_valid_token(state);
    std::optional<std::string> workspace_id = state.active_workspace_id.get();
    std::optional<api::StageSummary> chosen =
        pick_active_stage(api::api_list_effort_stages(state.api_client, api::Auth{token, workspace_id}, effort));
    if (!chosen) {
        throw ToolError(
            "No stage_id provided and the active effort has no active stage to resume. Call set_active_effort to "
            "(re)detect the active stage, or list_effort_stages + set_active_stage to enter a specific stage.");
    }
    // Short-circuits, so a given effort other than the context's never writes. The lambda rechecks
    // the effort because the context may have changed while the stage list was fetched.
    bool changed = context_effort && context.write([&](app::UserContext& c) {
        if (c.active_effort_id != effort) return false;
        c.active_stage_id = chosen->id;
        c.active_stage_name = chosen->stage_name;
        return true;
    });
    // The notice goes out only when the write actually happened.
    if (changed) server::notify_tool_list_changed(state);
    return {effort, chosen->id};
}

}  // namespace vantrel::tools
