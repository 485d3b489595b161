/*
 * Carries out a tool call's client notification and two helpers for tool bindings: one raises the
 * invalid-params protocol error for arguments that fail to decode, the other wraps a body that
 * reads raw JSON arguments into a tool entry.
 */
#include "toolkit/tool_call.hpp"

#include <nlohmann/json.hpp>

#include "mcp/peer.hpp"
#include "mcp/protocol.hpp"

namespace vantrel::toolkit {

using state::ToolDefinition;
using state::ToolEntry;
using state::ToolResult;

std::optional<std::string> ToolCall::notify(std::string_view method, std::string_view params_json) const {
    const auto& peer = request_.peer();
    if (!peer) return std::string("no client to notify");
    return peer->notify(method, params_json);
}

void fail_to_deserialize(std::string_view decoder_message) {
    throw mcp::ProtocolError(mcp::kInvalidParams, "failed to deserialize parameters: " + std::string(decoder_message));
}

ToolEntry raw_tool(std::string name, std::string description, std::shared_ptr<const nlohmann::json> input_schema,
                   std::function<ToolResult(ToolCall&, const nlohmann::json& arguments)> body) {
    return ToolEntry(ToolDefinition{std::move(name), std::move(description), std::move(input_schema)},
                     [body = std::move(body)](ToolCall& call) {
                         // A function-local static, so the reference passed to body stays valid
                         // after the lambda returns, and a call without arguments still sees an
                         // empty object.
                         static const nlohmann::json kEmpty = nlohmann::json::object();
                         return body(call, call.arguments() ? *call.arguments() : kEmpty);
                     });
}

}  // namespace vantrel::toolkit
