#pragma once
// The workspace (org) catalogue tools.

#include "state/tool_table.hpp"

namespace vantrel::tools {

ToolEntry list_workspaces_tool();
ToolEntry get_workspace_tool();

}  // namespace vantrel::tools
