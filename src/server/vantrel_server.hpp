#pragma once
// The request handler of a server value (state/server_value.hpp): initialize, tools/list,
// tools/call and the other requests the protocol layer hands it.

#include <memory>

#include "state/server_value.hpp"

namespace vantrel::mcp {
class Handler;
}

namespace vantrel::server {

// The request handler that the protocol layer drives for this server value; it keeps a copy of
// the value for as long as the connection or session lives.
std::shared_ptr<mcp::Handler> make_request_handler(state::VantrelServer server);

}  // namespace vantrel::server
