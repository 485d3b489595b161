#pragma once
// Protection against DNS rebinding: the server answers only requests addressed to the loopback
// host at its own port, and MCP requests only from loopback origins.

#include <cstdint>
#include <optional>

#include "http_server/http_types.hpp"

namespace vantrel::http_server {

// nullopt when the request may proceed; otherwise the 403 answer {"error":"forbidden"}.
// `Host` must be 127.0.0.1:<port>, localhost:<port> or [::1]:<port> (the host part in any
// letter case); on /mcp and below a present `Origin` must name one of those hosts (any port,
// scheme http or https).
std::optional<Response> check_host_and_origin(const Request& request, std::uint16_t port);

// The whole application behind the check.
Handler with_host_and_origin_check(Handler app, std::uint16_t port);

}  // namespace vantrel::http_server
