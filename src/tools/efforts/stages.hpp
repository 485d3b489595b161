#pragma once
// The stage tools: an effort's stages, one stage in detail, and the upstream inputs of a stage.
// Each function returns the tool's entry (name, description, input schema and bound body) for the
// workspace router, in the router's registration order.

#include "state/tool_table.hpp"

namespace vantrel::tools {

// Hidden from tools/list; callable by name.
state::ToolEntry list_effort_stages_tool();
state::ToolEntry get_stage_tool();
state::ToolEntry list_stage_inputs_tool();

}  // namespace vantrel::tools
