#pragma once
// The flow tools: reading flows and their versions, the draft-and-publish cycle of flow versions,
// and editing the task templates of a version's stages. Each function builds one tool entry; the
// workspace router registers them in the order declared here.

#include "state/tool_table.hpp"

namespace vantrel::tools {

ToolEntry list_flows_tool();
ToolEntry get_flow_tool();
ToolEntry list_flow_versions_tool();
ToolEntry create_draft_flow_version_tool();
ToolEntry publish_draft_flow_version_tool();
ToolEntry delete_flow_version_tool();
ToolEntry list_stage_task_templates_tool();
ToolEntry create_stage_task_template_tool();
ToolEntry update_stage_task_template_tool();
ToolEntry delete_stage_task_template_tool();
ToolEntry reorder_stage_task_templates_tool();

}  // namespace vantrel::tools
