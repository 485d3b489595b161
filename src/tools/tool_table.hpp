#pragma once
// The tool routers: name-keyed tables of tool entries. The live one sits in AppState.

#include <string>
#include <unordered_map>
#include <vector>

namespace vantrel::tools {

struct ToolEntry {
    std::string name;
    std::string description;
};

class ToolTable {
public:
    // Puts the entry under its name, replacing an entry of the same name.
    void add_entry(ToolEntry entry);
    bool contains(const std::string& name) const { return entries_.count(name) != 0; }
    const ToolEntry* get(const std::string& name) const;
    std::vector<const ToolEntry*> entries() const;
    std::size_t size() const { return entries_.size(); }

private:
    std::unordered_map<std::string, ToolEntry> entries_;
};

// Moves `entry` into `table` under its name, replacing one already there.
void insert_route(ToolTable& table, ToolEntry entry);

ToolTable build_base_tool_router();
ToolTable build_workspace_tool_router();

}  // namespace vantrel::tools
