#pragma once
// The deployment catalogue tools.

#include "state/tool_table.hpp"

namespace vantrel::tools {

ToolEntry list_deployments_tool();
ToolEntry get_deployment_tool();
ToolEntry update_deployment_status_tool();

}  // namespace vantrel::tools
