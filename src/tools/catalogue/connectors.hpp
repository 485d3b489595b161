#pragma once
// The connector catalogue tools: a workspace's links to outside platforms.

#include "state/tool_table.hpp"

namespace vantrel::tools {

ToolEntry list_connectors_tool();
ToolEntry get_connector_tool();
ToolEntry validate_connector_tool();
ToolEntry list_unhealthy_connectors_tool();

}  // namespace vantrel::tools
