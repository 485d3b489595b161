#pragma once
// The call context a tool's handler receives: the server value of the calling session (its
// shared state and working context), the call's arguments, and the request (cancellation,
// the client peer for notifications).

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "mcp/request_context.hpp"
#include "state/server_value.hpp"
#include "state/tool_table.hpp"

namespace vantrel::toolkit {

class ToolCall {
public:
    ToolCall(const state::VantrelServer& server, std::string name, const nlohmann::json* arguments,
             mcp::RequestContext& request)
        : server_(server), context_(server.context), name_(std::move(name)), arguments_(arguments), request_(request) {}

    const state::VantrelServer& server() const { return server_; }
    state::AppState& state() const { return *server_.state; }
    const state::SharedState& shared_state() const { return server_.state; }
    // The working context of the calling session.
    state::UserContextCell& context() { return context_; }

    const std::string& tool_name() const { return name_; }
    // The call's `arguments` object; null when the call has none.
    const nlohmann::json* arguments() const { return arguments_; }

    mcp::RequestContext& request() const { return request_; }
    bool cancelled() const { return request_.cancelled(); }
    // Set when the client cancels the call (or its session stops); the work should stop and
    // its result is not sent.
    const mcp::CancellationToken& cancellation() const { return request_.cancellation(); }

    // Sends a notification to the calling client and waits until the transport has taken it;
    // the error text when it could not.
    std::optional<std::string> notify(std::string_view method, std::string_view params_json = {}) const;

private:
    const state::VantrelServer& server_;
    state::UserContextCell context_;  // shares the session's context
    std::string name_;
    const nlohmann::json* arguments_;
    mcp::RequestContext& request_;
};

// Throws the protocol error of arguments that do not decode into the tool's input record:
// -32602 "failed to deserialize parameters: " followed by the decoder's message.
[[noreturn]] void fail_to_deserialize(std::string_view decoder_message);

// A tool whose body reads the raw arguments (an empty object when the call has none).
state::ToolEntry raw_tool(std::string name, std::string description, std::shared_ptr<const nlohmann::json> input_schema,
                          std::function<state::ToolResult(ToolCall&, const nlohmann::json& arguments)> body);

}  // namespace vantrel::toolkit
