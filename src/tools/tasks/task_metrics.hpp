#pragma once
// The task-metrics tools: an agent reports what the work on a task cost, and reads back the rows
// stored locally. They follow the task tools in the workspace router, in the order declared here.

#include "state/tool_table.hpp"

namespace vantrel::tools {

state::ToolEntry report_task_metrics_tool();
state::ToolEntry get_task_metrics_tool();

}  // namespace vantrel::tools
