#pragma once
// The connector catalogue tools: a workspace's links to outside platforms.

#include "state/tool_table.hpp"

namespace vantrel::tools {

state::ToolEntry list_connectors_tool();
state::ToolEntry get_connector_tool();
state::ToolEntry validate_connector_tool();
state::ToolEntry list_unhealthy_connectors_tool();

}  // namespace vantrel::tools
