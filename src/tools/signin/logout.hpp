#pragma once
// vantrel_logout: undoes sign-in and activation. The stored row goes, and with it the tokens,
// the active workspace, the caller's working context, a pending device sign-in and the
// workspace event channel; the live router shrinks to the base tools and the client is told.

#include <string>

#include "state/app_state.hpp"
#include "state/tool_table.hpp"

namespace vantrel::toolkit {
class ToolCall;
}

namespace vantrel::tools {

// The pretty {"success": true, "message": …}; when the row cannot be deleted, {"error": "<the
// database's message>"} on one line, and nothing else has changed.
std::string logout_text(state::AppState& state, state::UserContextCell& context);
state::ToolResult logout_tool_body(toolkit::ToolCall& call);

}  // namespace vantrel::tools
