#pragma once
// The working-context tools of the base router: read, pin and reset the active effort, stage and
// artifact.

#include "state/tool_table.hpp"

namespace vantrel::tools {

ToolEntry get_context_tool();
ToolEntry set_active_effort_tool();
ToolEntry set_active_stage_tool();
ToolEntry set_active_artifact_tool();
ToolEntry clear_context_tool();

}  // namespace vantrel::tools
