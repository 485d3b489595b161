#pragma once
// The component catalogue tools: components, their releases and their deployments.

#include "state/tool_table.hpp"

namespace vantrel::tools {

ToolEntry list_components_tool();
ToolEntry get_component_tool();
ToolEntry list_component_releases_tool();
ToolEntry get_component_release_tool();
ToolEntry list_component_deployments_tool();

}  // namespace vantrel::tools
