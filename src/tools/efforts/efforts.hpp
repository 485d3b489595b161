#pragma once
// The effort tools: list and read the workspace's efforts, cancel one, and start new ones from a
// category of work or from an explicit flow version. Each function returns the tool's entry
// (name, description, input schema and bound body) for the workspace router, in the router's
// registration order.

#include "state/tool_table.hpp"

namespace vantrel::tools {

state::ToolEntry list_efforts_tool();
state::ToolEntry get_effort_tool();
state::ToolEntry cancel_effort_tool();
state::ToolEntry create_effort_tool();
// Hidden from tools/list; callable by name.
state::ToolEntry create_effort_from_version_tool();

}  // namespace vantrel::tools
