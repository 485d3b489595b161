#pragma once
// The tool routers: name-keyed tables of tool entries. The live one sits in AppState; the
// server core lists it for tools/list and looks tools up in it for tools/call.

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "mcp/tool_result.hpp"

namespace vantrel::toolkit {
class ToolCall;  // toolkit/tool_call.hpp
}

namespace vantrel::state {

using ToolResult = mcp::CallToolResult;

// Runs one call of a tool: decodes the call's arguments and runs the tool's body. Returns the
// tool result; a protocol error (for example arguments that do not decode: -32602 "failed to
// deserialize parameters: …") is thrown as mcp::ProtocolError. Bindings hold no state of their
// own and may run for many calls at once.
using ToolHandler = std::function<ToolResult(toolkit::ToolCall&)>;

// What tools/list publishes of a tool.
struct ToolDefinition {
    std::string name;
    std::string description;
    std::shared_ptr<const nlohmann::json> input_schema;  // a JSON object, shared by every entry of one input record
};

// Whether a tool's body may wait: on the backend (for up to the request time-out), on the
// database (its mutex, which other work holds through SQLite's wait for a lock another process
// has), on a child process, or on a lock that other work holds across such a wait. Bodies that
// never wait are answered on the event loop, without queueing behind the others.
enum class Waits : std::uint8_t { May, Never };

class ToolEntry {
public:
    ToolEntry(ToolDefinition definition, ToolHandler handler, Waits waits = Waits::May);

    const std::string& name() const { return definition_.name; }
    const ToolDefinition& definition() const { return definition_; }
    const std::shared_ptr<const ToolHandler>& handler() const { return handler_; }
    bool may_wait() const { return waits_ == Waits::May; }

    // The definition as tools/list writes it: the members "name", "description" and
    // "inputSchema" (schema keys in ascending byte order), as JSON text without the braces.
    const std::shared_ptr<const std::string>& listed_members() const { return listed_; }

private:
    ToolDefinition definition_;
    std::shared_ptr<const ToolHandler> handler_;
    std::shared_ptr<const std::string> listed_;
    Waits waits_;
};

class ToolTable {
public:
    // A text made from the table alone (for example its published listing).
    using Derived = std::string (*)(const ToolTable&);

    ToolTable();

    // Checks the name against the MCP tool-name format (a name that breaks it is registered all
    // the same, with a warning), then puts the entry under its name, replacing an entry of the
    // same name.
    void add_entry(ToolEntry entry);
    bool contains(const std::string& name) const { return entries_.count(name) != 0; }
    const ToolEntry* get(const std::string& name) const;
    // Every entry, in the table's own order.
    std::vector<const ToolEntry*> entries() const;
    std::size_t size() const { return entries_.size(); }

    // `make(*this)`, made on the first call after the table last changed and shared by the later
    // calls with the same `make` (a copy of the table shares them until either changes). Safe
    // to call from many readers at once.
    std::shared_ptr<const std::string> derived(Derived make) const;

private:
    struct DerivedTexts;

    std::unordered_map<std::string, ToolEntry> entries_;
    // Replaced, not cleared, on a change: copies made before keep theirs.
    std::shared_ptr<DerivedTexts> derived_;
};

// Moves `entry` into `table` under its name, replacing one already there.
void insert_route(ToolTable& table, ToolEntry entry);

// The problems of `name` under the MCP tool-name format (1 to 128 characters from A-Z, a-z, 0-9,
// "_", "-" and "."; spaces, commas and a leading or trailing dash or dot named apart); empty when
// it conforms.
std::vector<std::string> tool_name_problems(std::string_view name);

// Tools added to the live router when serving starts. The shipped program adds none; test
// programs register their own tools here before start-up.
void set_extra_tools(std::function<void(ToolTable&)> add);
void add_extra_tools(ToolTable& table);

}  // namespace vantrel::state
