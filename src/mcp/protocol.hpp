#pragma once
// pelk: the program's own MCP protocol layer (JSON-RPC 2.0 messages, the session lifecycle,
// the standard-input and streamable-HTTP transports). This header holds its fixed names and
// the protocol error that handlers raise.

#include <stdexcept>
#include <string>
#include <string_view>

namespace vantrel::mcp {

// How the layer names itself to clients when the server sets no implementation information.
inline constexpr std::string_view kImplementationName = "pelk";
inline constexpr std::string_view kImplementationVersion = "1.3.0";

// The protocol revision this layer speaks.
inline constexpr std::string_view kProtocolVersion = "2025-06-18";

// JSON-RPC error codes.
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;

// A JSON-RPC error answer: raised by a request handler (a tool included) and sent to the client
// as the error of that request, with the code and message and no data.
class ProtocolError : public std::runtime_error {
public:
    ProtocolError(int code, std::string message) : std::runtime_error(message), code_(code) {}
    int code() const noexcept { return code_; }
    std::string_view message() const noexcept { return what(); }

private:
    int code_;
};

}  // namespace vantrel::mcp
