#pragma once
// The working-context tools of the base router: read, pin and reset the active effort, stage and
// artifact.

#include "state/tool_table.hpp"

namespace vantrel::tools {

state::ToolEntry get_context_tool();
state::ToolEntry set_active_effort_tool();
state::ToolEntry set_active_stage_tool();
state::ToolEntry set_active_artifact_tool();
state::ToolEntry clear_context_tool();

}  // namespace vantrel::tools
