#pragma once
// bootstrap_stage: everything an agent needs on entering a stage, in one call.

#include "state/tool_table.hpp"

namespace vantrel::tools {

state::ToolEntry bootstrap_stage_tool();

}  // namespace vantrel::tools
