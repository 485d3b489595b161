#pragma once
// The workspace (org) catalogue tools.

#include "state/tool_table.hpp"

namespace vantrel::tools {

state::ToolEntry list_workspaces_tool();
state::ToolEntry get_workspace_tool();

}  // namespace vantrel::tools
