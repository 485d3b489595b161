#pragma once
// find_or_create_effort: find an effort from a description, or start one for a category of work.

#include "state/tool_table.hpp"

namespace vantrel::tools {

state::ToolEntry find_or_create_effort_tool();

}  // namespace vantrel::tools
