#include "tools/tool_table.hpp"

namespace vantrel::tools {

void ToolTable::add_entry(ToolEntry entry) {
    std::string name = entry.name;
    entries_.insert_or_assign(std::move(name), std::move(entry));
}

const ToolEntry* ToolTable::get(const std::string& name) const {
    auto it = entries_.find(name);
    return it == entries_.end() ? nullptr : &it->second;
}

std::vector<const ToolEntry*> ToolTable::entries() const {
    std::vector<const ToolEntry*> out;
    out.reserve(entries_.size());
    for (const auto& [name, entry] : entries_) out.push_back(&entry);
    return out;
}

void insert_route(ToolTable& table, ToolEntry entry) { table.add_entry(std::move(entry)); }

// The tools themselves are registered by the catalogue; until its families exist the routers
// are empty.
ToolTable build_base_tool_router() { return {}; }
ToolTable build_workspace_tool_router() { return {}; }

}  // namespace vantrel::tools
