#pragma once
// The published form of a tool, as its golden file tests/golden/tools/<name>.json holds it: the
// tool's tools/list entry (with "_meta" where the list adds it; a tool the list hides as the
// entry would read) pretty-printed with two-space indentation, members in the order sent, and a
// final line break.

#include <optional>
#include <string>

#include "state/tool_table.hpp"

namespace vantrel::testing {

std::string listed_form(const state::ToolEntry& entry);

// The golden file's content; absent when there is none.
std::optional<std::string> golden_tool_text(const std::string& tool_name);

// Adds a test failure unless the entry's listed form equals its golden file byte for byte.
void expect_matches_golden(const state::ToolEntry& entry);

}  // namespace vantrel::testing
