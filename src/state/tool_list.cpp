/*
 * Builds the tools/list answer and sends the list-changed notice. The live router's entries are
 * copied out sorted by name, filtered (hidden names dropped, always-load names marked in _meta)
 * and written as JSON. The router caches that text, so it is made once after each change.
 */
#include "state/tool_list.hpp"

#include <algorithm>
#include <string_view>

#include "core/log.hpp"
#include "mcp/json_text.hpp"
#include "mcp/peer.hpp"
#include "state/server_value.hpp"

namespace vantrel::state {
namespace {

bool is_hidden(std::string_view name) {
    // Switching on the length first settles most names with a single size test; each case still
    // compares the whole name.
    switch (name.size()) {
        case 18: return name == "list_effort_stages";
        case 19: return name == "poll_session_events";
        case 22: return name == "register_agent_session";
        case 23: return name == "heartbeat_agent_session";
        case 24: return name == "deregister_agent_session";
        case 26: return name == "create_effort_from_version";
        case 30: return name == "promote_user_flow_to_workspace";
        default: return false;
    }
}

bool is_always_load(std::string_view name) {
    switch (name.size()) {
        case 9: return name == "get_stage";
        case 10: return name == "get_effort";
        case 12: return name == "list_efforts";
        case 13: return name == "vantrel_login";
        case 14: return name == "vantrel_status" || name == "list_artifacts";
        case 15: return name == "activate_effort";
        case 16: return name == "set_active_stage";
        case 17: return name == "set_active_effort";
        default: return false;
    }
}

}  // namespace

std::vector<ListedTool> filter_listed_tools(std::vector<ListedTool> tools) {
    auto kept = tools.begin();
    for (auto it = tools.begin(); it != tools.end(); ++it) {
        // A hidden tool is skipped without advancing kept, so later survivors move down over it.
        if (is_hidden(it->name)) continue;
        if (is_always_load(it->name)) {
            if (!it->meta) it->meta.emplace();
            (*it->meta)["anthropic/alwaysLoad"] = "true";
        }
        // Skipping the move when kept and it are the same element avoids moving an element onto
        // itself.
        if (kept != it) *kept = std::move(*it);
        ++kept;
    }
    // Drops the tail left behind by hidden tools; for example, five tools with two hidden leave
    // three, in their original order.
    tools.erase(kept, tools.end());
    return tools;
}

std::vector<ListedTool> list_live_tools(const ToolTable& table) {
    std::vector<ListedTool> out;
    auto entries = table.entries();
    out.reserve(entries.size());
    for (const ToolEntry* entry : entries) out.push_back(ListedTool{entry->name(), entry->listed_members(), {}});
    // std::string comparison orders by byte value, so "Zeta" sorts before "alpha".
    std::sort(out.begin(), out.end(), [](const ListedTool& a, const ListedTool& b) { return a.name < b.name; });
    return out;
}

std::string tools_list_json(const std::vector<ListedTool>& tools) {
    // Only a capacity hint: 16 bytes for the wrapper and 48 per tool beside its members text; a
    // wrong guess only costs a reallocation.
    std::size_t size = 16;
    for (const auto& t : tools) size += t.members->size() + 48;
    std::string out;
    out.reserve(size);
    out.append(R"({"tools":[)");
    bool first = true;
    for (const auto& tool : tools) {
        if (!first) out.push_back(',');
        first = false;
        out.push_back('{');
        out.append(*tool.members);
        if (tool.meta) {
            out.append(R"(,"_meta":{)");
            bool first_member = true;
            for (const auto& [key, value] : *tool.meta) {
                if (!first_member) out.push_back(',');
                first_member = false;
                mcp::append_json_string(out, key);
                out.push_back(':');
                // Keys are escaped as JSON strings, but values are already JSON text and go in
                // raw, so the value "true" writes the member "anthropic/alwaysLoad":true.
                out.append(value);
            }
            out.push_back('}');
        }
        out.push_back('}');
    }
    out.append("]}");
    return out;
}

std::string listed_tools_json(const ToolTable& table) {
    return tools_list_json(filter_listed_tools(list_live_tools(table)));
}

std::shared_ptr<const std::string> tools_list_answer(AppState& state) {
    // The function pointer is the cache key, so every call between changes of the router shares
    // one string.
    return state.tool_router.read([](const ToolTable& table) { return table.derived(&listed_tools_json); });
}

void notify_tool_list_changed(AppState& state) {
    state.peer.read([](const std::shared_ptr<mcp::Peer>& peer) {
        if (!peer) return;
        // notify returns an error text on failure and nothing on success.
        if (auto error = peer->notify("notifications/tools/list_changed")) {
            log::warn(kServerTarget, "failed to send ToolListChanged notification: " + *error);
        }
    });
}

}  // namespace vantrel::state
