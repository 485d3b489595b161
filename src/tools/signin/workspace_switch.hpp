#pragma once
// switch_workspace: asks the backend to switch the signed-in user to a workspace, then activates
// it locally. Every answer, success or failure, is a SwitchWorkspaceResult.

#include <optional>
#include <string>
#include <string_view>

#include "serde/describe.hpp"
#include "state/app_state.hpp"
#include "state/tool_table.hpp"

namespace vantrel::toolkit {
class ToolCall;
}

namespace vantrel::tools {

struct SwitchWorkspaceResult {
    std::optional<std::string> workspace_name;
    std::optional<std::string> subscription_tier;
    bool context_cleared = false;
    std::optional<std::string> error;
};
inline auto describe(serde::of<SwitchWorkspaceResult>) {
    return serde::record<SwitchWorkspaceResult>(
        "SwitchWorkspaceResult", serde::field("workspace_name", &SwitchWorkspaceResult::workspace_name),
        serde::field("subscription_tier", &SwitchWorkspaceResult::subscription_tier),
        serde::field("context_cleared", &SwitchWorkspaceResult::context_cleared),
        serde::field("error", &SwitchWorkspaceResult::error));
}

// A failure of the token, the backend or the activation, or an id that cannot stand as one path
// segment ("invalid workspace_id: must be a non-empty id"), is answered with its message and
// context_cleared false.
SwitchWorkspaceResult switch_workspace_body(const state::SharedState& state, state::UserContextCell& context,
                                            const std::string& workspace_id);
std::string switch_workspace_text(const state::SharedState& state, state::UserContextCell& context,
                                  const std::string& workspace_id);
state::ToolResult switch_workspace_tool_body(toolkit::ToolCall& call, const std::string& workspace_id);
// The tool's answer to a failure met before its body runs: `message` as a SwitchWorkspaceResult.
std::string switch_workspace_failure_text(std::string_view message);

}  // namespace vantrel::tools
