/*
 * Registers the test-only tools in a tool table. Each is a raw tool with a small object schema and
 * a handler lambda that receives the call and its JSON arguments. State shared by all calls in the
 * process: two atomic counters that stats reports, and a mutex-guarded map of rendezvous group
 * counts whose condition variable wakes waiters whenever a count rises. Missing or non-string text
 * arguments go through the toolkit's deserialize failure, while integer arguments fall back to
 * defaults.
 */
#include "support/test_tools.hpp"

#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "mcp/json_text.hpp"
#include "mcp/protocol.hpp"
#include "state/tool_list.hpp"
#include "toolkit/tool_call.hpp"

namespace vantrel::testing {
namespace {

using nlohmann::json;
using toolkit::ToolCall;
using state::ToolResult;

// Process-wide and never reset, so stats reports totals over every session and call since the
// program started.
std::atomic<int> g_cancelled{0};
std::atomic<int> g_sleeping{0};

std::mutex g_groups_mutex;
std::condition_variable g_groups_changed;
// Counts only ever grow: a group name reused after its calls have finished starts from its old
// count, so each rendezvous needs a fresh name.
std::map<std::string, int> g_groups;

// Empty properties leave that key out, giving just {"type":"object"} for tools that take no
// arguments.
std::shared_ptr<const json> schema(json properties = json::object()) {
    json s = {{"type", "object"}};
    if (!properties.empty()) s["properties"] = std::move(properties);
    return std::make_shared<const json>(std::move(s));
}

std::string text_arg(const json& args, const char* key) {
    auto it = args.find(key);
    // An absent key and a non-string value both produce the same missing-field message.
    if (it == args.end() || !it->is_string()) toolkit::fail_to_deserialize(std::string("missing field `") + key + "`");
    return it->get<std::string>();
}

}  // namespace

void register_test_tools(state::ToolTable& table) {
    table.add_entry(toolkit::raw_tool("echo", "Answers the text it is given.", schema({{"text", {{"type", "string"}}}}),
                                      [](ToolCall&, const json& args) { return ToolResult::text(text_arg(args, "text")); }));

    table.add_entry(toolkit::raw_tool("sleep", "Waits for the given milliseconds.", schema({{"ms", {{"type", "integer"}}}}),
                                      [](ToolCall& call, const json& args) {
                                          // When ms is absent it is 0, so the loop body never runs
                                          // and the answer is "slept" at once.
                                          auto ms = args.value("ms", 0);
                                          // Counted before any waiting, so "sleeping" in stats
                                          // includes calls still running as well as finished ones.
                                          ++g_sleeping;
                                          auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
                                          while (std::chrono::steady_clock::now() < until) {
                                              // Cancellation is checked every 2 ms, so a cancelled
                                              // call ends shortly after its token is set.
                                              if (call.cancelled()) {
                                                  ++g_cancelled;
                                                  return ToolResult::text("cancelled");
                                              }
                                              std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                          }
                                          return ToolResult::text("slept");
                                      }));

    table.add_entry(toolkit::raw_tool(
        "rendezvous", "Waits until the given number of calls of one group run at once.",
        schema({{"group", {{"type", "string"}}}, {"count", {{"type", "integer"}}}}), [](ToolCall&, const json& args) {
            std::string group = text_arg(args, "group");
            // count defaults to 2.
            int count = args.value("count", 2);
            std::unique_lock lock(g_groups_mutex);
            // Incrementing and notifying under the lock wakes every waiter of every group to
            // recheck its own count. With count 3, the first two calls wait, and the third raises
            // the count to 3, so all three answer "met".
            ++g_groups[group];
            g_groups_changed.notify_all();
            // The predicate form guards against spurious wakeups. If count is not reached within
            // 10 seconds the call answers "alone", but its increment stays in the map.
            bool met = g_groups_changed.wait_for(lock, std::chrono::seconds(10), [&] { return g_groups[group] >= count; });
            return ToolResult::text(met ? "met" : "alone");
        }));

    table.add_entry(toolkit::raw_tool("set_effort", "Sets the session's active effort id.",
                                      schema({{"effort_id", {{"type", "string"}}}}), [](ToolCall& call, const json& args) {
                                          std::string id = text_arg(args, "effort_id");
                                          // Written through the call's user context, which
                                          // get_effort reads from.
                                          call.context().write([&](state::UserContext& c) { c.active_effort_id = id; });
                                          return ToolResult::text("set");
                                      }));

    table.add_entry(toolkit::raw_tool("get_effort", "Reads the session's active effort id.", schema(),
                                      [](ToolCall& call, const json&) {
                                          auto id = call.context().read([](const state::UserContext& c) { return c.active_effort_id; });
                                          // An unset id reads as "none".
                                          return ToolResult::text(id ? *id : "none");
                                      }));

    table.add_entry(toolkit::raw_tool("notify_list_changed", "Announces that the tool list changed.", schema(),
                                      [](ToolCall& call, const json&) {
                                          state::notify_tool_list_changed(call.state());
                                          return ToolResult::text("notified");
                                      }));

    table.add_entry(toolkit::raw_tool("log_message", "Sends a log message to the calling client.",
                                      schema({{"text", {{"type", "string"}}}}), [](ToolCall& call, const json& args) {
                                          json params = {{"level", "info"}, {"data", text_arg(args, "text")}};
                                          // notify gives an optional error text; when present, the
                                          // answer carries it after "failed: ".
                                          auto error = call.notify("notifications/message", params.dump());
                                          return ToolResult::text(error ? "failed: " + *error : "logged");
                                      }));

    table.add_entry(toolkit::raw_tool("stuck", "Holds its thread until the process ends.",
                                      schema({{"text", {{"type", "string"}}}}), [](ToolCall& call, const json& args) {
                                          json params = {{"level", "info"}, {"data", text_arg(args, "text")}};
                                          // The result of notify is ignored here; the wait below
                                          // follows either way.
                                          call.notify("notifications/message", params.dump());
                                          // Nothing ever sets it: not even a cancellation ends the wait.
                                          std::promise<void>().get_future().wait();
                                          return ToolResult::text("never");
                                      }));

    table.add_entry(toolkit::raw_tool("fail", "Raises a protocol error.", schema(), [](ToolCall&, const json& args) -> ToolResult {
        // code and message default to -32603 and "failed" when they are absent.
        throw mcp::ProtocolError(args.value("code", -32603), args.value("message", std::string("failed")));
    }));

    table.add_entry(toolkit::raw_tool("stats", "Counters of the test tools.", schema(), [](ToolCall&, const json&) {
        // Each counter is loaded separately, so the two values need not come from the same
        // instant.
        return ToolResult::text(json{{"cancelled", g_cancelled.load()}, {"sleeping", g_sleeping.load()}}.dump());
    }));
}

}  // namespace vantrel::testing
