#pragma once
// The task tools: the tasks of a stage, a task's status, stage advancement, subtasks, integrity
// gates, links between tasks and artifacts, and the ready list and claiming of agent tasks. Each
// function builds one tool entry; the workspace router registers them in the order declared here.

#include "state/tool_table.hpp"

namespace vantrel::tools {

state::ToolEntry list_stage_tasks_tool();
state::ToolEntry get_task_tool();
state::ToolEntry update_task_status_tool();
state::ToolEntry stage_advanceable_tool();
state::ToolEntry list_subtasks_tool();
state::ToolEntry get_integrity_gate_tool();
state::ToolEntry approve_integrity_gate_tool();
state::ToolEntry request_integrity_gate_revision_tool();
state::ToolEntry list_task_artifact_links_tool();
state::ToolEntry link_task_artifact_tool();
state::ToolEntry unlink_task_artifact_tool();
state::ToolEntry list_ready_agent_tasks_tool();
state::ToolEntry claim_agent_task_tool();

}  // namespace vantrel::tools
