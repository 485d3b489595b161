#pragma once
// activate_effort: find an effort from a description (or take its id) and activate it.

#include "tools/tool_table.hpp"

namespace vantrel::tools {

ToolEntry activate_effort_tool();

}  // namespace vantrel::tools
