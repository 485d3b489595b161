#pragma once
// The tool routers: every tool of the program in its registration order, listed by family.

#include "state/tool_table.hpp"

namespace vantrel::tools {

// The ten tools of every sign-in state.
state::ToolTable build_base_tool_router();
// The tools that need an active workspace.
state::ToolTable build_workspace_tool_router();

}  // namespace vantrel::tools
