#pragma once
// The environment catalogue tools (dev, staging, production, …).

#include "state/tool_table.hpp"

namespace vantrel::tools {

state::ToolEntry list_environments_tool();
state::ToolEntry get_environment_tool();

}  // namespace vantrel::tools
