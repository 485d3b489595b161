#pragma once
// The task tools: the tasks of a stage, a task's status, stage advancement, subtasks, integrity
// gates, links between tasks and artifacts, and the ready list and claiming of agent tasks. Each
// function builds one tool entry; the workspace router registers them in the order declared here.

#include "state/tool_table.hpp"

namespace vantrel::tools {

ToolEntry list_stage_tasks_tool();
ToolEntry get_task_tool();
ToolEntry update_task_status_tool();
ToolEntry stage_advanceable_tool();
ToolEntry list_subtasks_tool();
ToolEntry get_integrity_gate_tool();
ToolEntry approve_integrity_gate_tool();
ToolEntry request_integrity_gate_revision_tool();
ToolEntry list_task_artifact_links_tool();
ToolEntry link_task_artifact_tool();
ToolEntry unlink_task_artifact_tool();
ToolEntry list_ready_agent_tasks_tool();
ToolEntry claim_agent_task_tool();

}  // namespace vantrel::tools
