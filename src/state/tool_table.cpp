/*
 * Holds the tool routers. Each entry keeps its definition, a shared handler and its listing text,
 * which is made once when the entry is built. A table maps names to entries and caches texts
 * derived from itself, keyed by the function that makes them; adding an entry swaps in a fresh
 * cache. Names are checked against the MCP format only to warn, and extra tools wait in a
 * process-wide slot guarded by its own mutex.
 */
#include "state/tool_table.hpp"

#include <nlohmann/json.hpp>

#include <mutex>

#include "core/log.hpp"
#include "mcp/json_text.hpp"
#include "mcp/jsonrpc.hpp"

namespace vantrel::state {
namespace {

// For name "x", description "d" and no schema, this gives
// "name":"x","description":"d","inputSchema":{"type":"object"}.
std::string listed_members_of(const ToolDefinition& definition) {
    std::string out = R"("name":)";
    mcp::append_json_string(out, definition.name);
    out.append(R"(,"description":)");
    mcp::append_json_string(out, definition.description);
    out.append(R"(,"inputSchema":)");
    if (definition.input_schema) {
        out.append(mcp::dump_json(*definition.input_schema));
    } else {
        out.append(R"({"type":"object"})");
    }
    return out;
}

std::mutex g_extra_mutex;
std::function<void(ToolTable&)> g_extra_tools;

}  // namespace

ToolEntry::ToolEntry(ToolDefinition definition, ToolHandler handler, Waits waits)
    : definition_(std::move(definition)),
      handler_(std::make_shared<const ToolHandler>(std::move(handler))),
      listed_(std::make_shared<const std::string>(listed_members_of(definition_))),
      waits_(waits) {}

// Shared by a table and its copies; the mutex lets concurrent readers of a const table fill it.
struct ToolTable::DerivedTexts {
    std::mutex mutex;
    std::vector<std::pair<Derived, std::shared_ptr<const std::string>>> made;
};

ToolTable::ToolTable() : derived_(std::make_shared<DerivedTexts>()) {}

std::shared_ptr<const std::string> ToolTable::derived(Derived make) const {
    if (!derived_) return std::make_shared<const std::string>(make(*this));  // a table moved from
    std::lock_guard lock(derived_->mutex);
    // A linear search over the makers seen since the last change.
    for (const auto& [maker, text] : derived_->made)
        if (maker == make) return text;
    auto text = std::make_shared<const std::string>(make(*this));
    derived_->made.emplace_back(make, text);
    return text;
}

void ToolTable::add_entry(ToolEntry entry) {
    auto problems = tool_name_problems(entry.name());
    if (!problems.empty()) {
        std::string text = "Tool name validation warning for \"" + entry.name() + "\":";
        for (const auto& p : problems) text += "\n  - " + p;
        text += "\nTool registration will proceed, but this may cause compatibility issues.";
        log::warn("vantrel_tool::mcp", text);
    }
    std::string name = entry.name();
    entries_.insert_or_assign(std::move(name), std::move(entry));
    // A new cache rather than clearing the old one: copies of the table still point at the old
    // cache and keep its texts.
    derived_ = std::make_shared<DerivedTexts>();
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

std::vector<std::string> tool_name_problems(std::string_view name) {
    std::vector<std::string> problems;
    if (name.empty()) {
        problems.emplace_back("Tool name cannot be empty");
        // Returning here keeps the front() and back() calls below off an empty view.
        return problems;
    }
    if (name.size() > 128) {
        problems.push_back("Tool name exceeds maximum length of 128 characters (current: " +
                           std::to_string(name.size()) + ")");
    }
    if (name.find(' ') != std::string_view::npos) problems.emplace_back("Tool name contains spaces");
    if (name.find(',') != std::string_view::npos) problems.emplace_back("Tool name contains commas");
    if (name.front() == '-' || name.back() == '-') problems.emplace_back("Tool name starts or ends with a dash");
    if (name.front() == '.' || name.back() == '.') problems.emplace_back("Tool name starts or ends with a dot");
    std::string invalid;
    for (char c : name) {
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
                  c == '.';
        // Each offending byte is listed once, and each byte of a multi-byte character is listed
        // separately. Spaces and commas are left out because they have their own messages. For
        // "a$b$" the message is: Tool name contains invalid characters: "$".
        if (!ok && c != ' ' && c != ',' && invalid.find(c) == std::string::npos) invalid.push_back(c);
    }
    if (!invalid.empty()) {
        std::string list;
        for (char c : invalid) {
            if (!list.empty()) list += ", ";
            list += "\"";
            list += c;
            list += "\"";
        }
        problems.push_back("Tool name contains invalid characters: " + list);
    }
    return problems;
}

void set_extra_tools(std::function<void(ToolTable&)> add) {
    std::lock_guard lock(g_extra_mutex);
    g_extra_tools = std::move(add);
}

void add_extra_tools(ToolTable& table) {
    std::function<void(ToolTable&)> add;
    {
        std::lock_guard lock(g_extra_mutex);
        // Copied under the lock and run after it is released, so the callback can take its time or
        // call set_extra_tools without deadlocking.
        add = g_extra_tools;
    }
    if (add) add(table);
}

}  // namespace vantrel::state
