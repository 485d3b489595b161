#pragma once
// The program in the HTTP mode as a child process on an ephemeral port, with helpers for MCP
// sessions over its /mcp endpoint.

#include <cstdint>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "support/child.hpp"
#include "support/http_client.hpp"

namespace vantrel::testing {

class HttpModeServer {
public:
    // Starts `program` with "--transport http --port 0" and waits until it listens.
    explicit HttpModeServer(std::map<std::string, std::string> env, std::string program = test_tool_binary());

    // POST /mcp with the JSON-RPC `body`, in `session` when given.
    HttpReply post(const nlohmann::json& body, const std::string& session = {}, Headers extra = {});
    // Initializes an MCP session and returns its id.
    std::string open_session();
    // tools/call in `session`; the whole JSON-RPC answer.
    nlohmann::json call_tool(const std::string& session, const std::string& name,
                             const nlohmann::json& arguments = nlohmann::json::object());
    // The secret from the "VANTREL_LOCAL_SECRET=" line.
    std::string secret() const;

    Child child;
    std::string secret_line;
    std::uint16_t port = 0;
};

}  // namespace vantrel::testing
