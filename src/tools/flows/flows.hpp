#pragma once
// The flow tools: reading flows and their versions, the draft-and-publish cycle of flow versions,
// and editing the task templates of a version's stages. Each function builds one tool entry; the
// workspace router registers them in the order declared here.

#include "state/tool_table.hpp"

namespace vantrel::tools {

state::ToolEntry list_flows_tool();
state::ToolEntry get_flow_tool();
state::ToolEntry list_flow_versions_tool();
state::ToolEntry create_draft_flow_version_tool();
state::ToolEntry publish_draft_flow_version_tool();
state::ToolEntry delete_flow_version_tool();
state::ToolEntry list_stage_task_templates_tool();
state::ToolEntry create_stage_task_template_tool();
state::ToolEntry update_stage_task_template_tool();
state::ToolEntry delete_stage_task_template_tool();
state::ToolEntry reorder_stage_task_templates_tool();

}  // namespace vantrel::tools
