#pragma once
// The category tools: which flow each workflow category resolves to (for the caller, as the
// workspace default, and as every teammate's personal fork), forking a category into a personal
// flow, dropping a personal fork, and promoting a user's flow to the workspace default.

#include "state/tool_table.hpp"

namespace vantrel::tools {

state::ToolEntry list_my_categories_tool();
state::ToolEntry list_categories_tool();
state::ToolEntry list_user_category_flows_tool();
state::ToolEntry fork_category_tool();
state::ToolEntry fork_category_from_tool();
state::ToolEntry unfork_category_tool();
state::ToolEntry promote_user_flow_to_workspace_tool();

}  // namespace vantrel::tools
