#pragma once
// The program in the HTTP mode as a child process on an ephemeral port, with the calls a test
// makes on /mcp: open a session (initialize, then initialized) and call a tool in it.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "support/child.hpp"
#include "support/http_client.hpp"

namespace vantrel::testing {

class HttpMcpServer {
public:
    // Starts `program` with "--transport http --port 0" (in `working_dir` when one is given) and
    // waits until it listens.
    explicit HttpMcpServer(const std::map<std::string, std::string>& env, std::string program = test_tool_binary(),
                           const std::string& working_dir = {});

    // `limit` bounds the wait for the answer (status 0 when it passes).
    HttpReply post(const nlohmann::json& body, const std::string& session = {}, Headers extra = {},
                   std::chrono::milliseconds limit = std::chrono::seconds(20));
    // A new MCP session; its id.
    std::string open_session();
    // The JSON-RPC answer of a tools/call in `session`.
    nlohmann::json call_tool(const std::string& session, const std::string& name,
                             const nlohmann::json& arguments = nlohmann::json::object(),
                             std::chrono::milliseconds limit = std::chrono::seconds(20));

    // The secret from the "VANTREL_LOCAL_SECRET=" line.
    std::string secret() const;

    Child child;
    std::string secret_line;  // the first line of standard output
    std::uint16_t port = 0;
};

}  // namespace vantrel::testing
