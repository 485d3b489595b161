#pragma once
// The component catalogue tools: components, their releases and their deployments.

#include "state/tool_table.hpp"

namespace vantrel::tools {

state::ToolEntry list_components_tool();
state::ToolEntry get_component_tool();
state::ToolEntry list_component_releases_tool();
state::ToolEntry get_component_release_tool();
state::ToolEntry list_component_deployments_tool();

}  // namespace vantrel::tools
