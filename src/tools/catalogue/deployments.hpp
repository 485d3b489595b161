#pragma once
// The deployment catalogue tools.

#include "state/tool_table.hpp"

namespace vantrel::tools {

state::ToolEntry list_deployments_tool();
state::ToolEntry get_deployment_tool();
state::ToolEntry update_deployment_status_tool();

}  // namespace vantrel::tools
