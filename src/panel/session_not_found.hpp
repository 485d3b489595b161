#pragma once
// Around the MCP service: its answer to a request naming a session it no longer holds becomes a
// JSON-RPC error that tells the agent to reconnect; every other answer passes unchanged.

#include "http_server/http_types.hpp"

namespace vantrel::panel {

// The most that is read of a 404 body.
inline constexpr std::size_t kNotFoundBodyCap = 8192;

// The rewritten answer's body: {"error":{"code":-32001,"message":…},"id":null,"jsonrpc":"2.0"}.
const std::string& session_not_found_body();

// Applies the rewrite to one answer of the MCP service.
http_server::Response rewrite_session_not_found_answer(http_server::Response answer);

// The rewrite as middleware.
http_server::Middleware rewrite_session_not_found();

}  // namespace vantrel::panel
