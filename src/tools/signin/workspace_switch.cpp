/*
 * Switches the signed-in user's workspace in two steps: the backend switch, made with a token from
 * state::ensure_valid_token, then the local activation of the same id. failed() folds the caught
 * errors into a SwitchWorkspaceResult, so the text and tool entry points hand the caller a result
 * record instead of these exceptions. Exceptions other than api::InvalidId, api::ClientError and
 * Error still propagate.
 */
#include "tools/signin/workspace_switch.hpp"

#include "api/client.hpp"
#include "api/workspaces.hpp"
#include "core/error.hpp"
#include "serde/write.hpp"
#include "state/token_freshness.hpp"
#include "toolkit/tool_call.hpp"
#include "tools/signin/activation.hpp"

namespace vantrel::tools {

using state::ToolResult;
using toolkit::ToolCall;

namespace {

// Aggregate order is workspace_name, subscription_tier, context_cleared, error, so both names stay
// empty and context_cleared stays false.
SwitchWorkspaceResult failed(std::string error) {
    return SwitchWorkspaceResult{std::nullopt, std::nullopt, false, std::move(error)};
}

}  // namespace

SwitchWorkspaceResult switch_workspace_body(const state::SharedState& state, state::UserContextCell& context,
                                            const std::string& workspace_id) {
    // Declared before the try so the backend's reply outlives it and can be moved into the success
    // result.
    api::Workspace workspace;
    try {
        std::string token = state::ensure_valid_token(*state);
        workspace = api::api_switch_workspace(state->api_client, token, workspace_id);
    } catch (const api::InvalidId& e) {
        return failed(e.what());
    } catch (const api::ClientError& e) {
        return failed(e.text());
    }
    // Runs only once the backend has accepted the switch, so an Error thrown here still makes the
    // whole answer a failure.
    try {
        activate_workspace(state, context, workspace_id);  // the requested id, not the reply's
    } catch (const Error& e) {
        return failed(e.message());
    }
    return SwitchWorkspaceResult{std::move(workspace.name), std::move(workspace.subscription_tier), true, std::nullopt};
}

std::string switch_workspace_text(const state::SharedState& state, state::UserContextCell& context,
                                  const std::string& workspace_id) {
    return serde::to_text(switch_workspace_body(state, context, workspace_id), serde::Style::Pretty);
}

std::string switch_workspace_failure_text(std::string_view message) {
    return serde::to_text(failed(std::string(message)), serde::Style::Pretty);
}

ToolResult switch_workspace_tool_body(ToolCall& call, const std::string& workspace_id) {
    return ToolResult::text(switch_workspace_text(call.shared_state(), call.context(), workspace_id));
}

}  // namespace vantrel::tools
