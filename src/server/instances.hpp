#pragma once
// The makers of server values: one per HTTP MCP session, and the one of the standard-input
// connection.

#include <functional>

#include "server/vantrel_server.hpp"
#include "state/app_state.hpp"

namespace vantrel::server {

// A fresh version-4 UUID, 36 lower-case characters. Throws vantrel::Error ("could not retrieve
// random bytes for uuid: …") when the system's random source fails.
std::string new_session_id();

// For an HTTP session: a new id, a new empty context, and the session entered in `sessions`
// and `session_contexts` before the value is returned.
state::VantrelServer make_server_instance(state::SharedState state);

// For the standard-input connection: a new id and the shared context of `state`; nothing is
// registered.
state::VantrelServer make_stdio_server_instance(state::SharedState state);

// The HTTP transport's factory: each call makes a new session value over `state`.
std::function<state::VantrelServer()> server_factory(state::SharedState state);

}  // namespace vantrel::server
