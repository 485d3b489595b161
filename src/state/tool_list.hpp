#pragma once
// What tools/list publishes and the notice that the list changed.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "state/app_state.hpp"

namespace vantrel::state {

// One tool as tools/list writes it.
struct ListedTool {
    std::string name;
    // "name", "description" and "inputSchema" as JSON members without the braces.
    std::shared_ptr<const std::string> members;
    // The "_meta" object: member name to the member's value as JSON text; absent when none.
    std::optional<std::map<std::string, std::string>> meta;
};

// Drops the seven tools that stay callable but unlisted, and marks the nine always-load tools
// with the _meta member "anthropic/alwaysLoad": true (keeping other _meta members). Names match
// exactly; the order of the survivors is kept.
std::vector<ListedTool> filter_listed_tools(std::vector<ListedTool> tools);

// The live router's tools sorted by name in byte order, before the filter.
std::vector<ListedTool> list_live_tools(const ToolTable& table);

// The tools/list result: {"tools":[…]} with each tool's members and its "_meta" when present.
std::string tools_list_json(const std::vector<ListedTool>& tools);

// The tools/list result for `table`: its tools sorted, filtered and written.
std::string listed_tools_json(const ToolTable& table);

// The whole tools/list answer for the live router of `state`: written once per change of the
// router and shared after (read lock held while it is made).
std::shared_ptr<const std::string> tools_list_answer(AppState& state);

// Sends notifications/tools/list_changed to the client stored in the peer slot (standard-input
// transport only); nothing when the slot is empty. A failed send is logged as a warning; the
// caller is never told.
void notify_tool_list_changed(AppState& state);

}  // namespace vantrel::state
