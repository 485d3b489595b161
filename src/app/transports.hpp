#pragma once
// The two ways the process serves MCP once AppState exists: standard input and output (the
// default), or streamable HTTP at /mcp on 127.0.0.1 beside the local panel routes.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "http_server/http_types.hpp"
#include "mcp/streamable_http.hpp"
#include "state/app_state.hpp"

namespace vantrel::platform {
class Runtime;
}

namespace vantrel::app {

// Standard-input mode: serves the one server value on standard input and output until the
// client closes the input, which is the stop of this mode: database writes still waiting on a
// lock give up before the calls still running are waited for. Throws vantrel::Error when the
// handshake or the service fails.
void serve_stdio(const state::SharedState& state, platform::Runtime& runtime);

// HTTP mode: writes the secret line, tries the workspace's realtime channel, then serves
// (serve_http). Throws vantrel::Error when the port cannot be bound or serving fails.
void run_http_mode(const state::SharedState& state, std::uint16_t port, platform::Runtime& runtime);

// The MCP service of HTTP mode: one server value per session over `state`. With a runtime, tool
// calls that may wait run on its pool for blocking work and a session's handler is let go of on
// its control lane (or its spare thread, never on the caller); without one, everything runs on the
// thread that calls the service.
mcp::StreamableHttpService make_mcp_service(const state::SharedState& state, platform::Runtime* runtime = nullptr);

// Everything HTTP mode answers on `port`: the Host and Origin check in front of the panel routes
// and of `service` at /mcp.
http_server::Handler http_application(const state::SharedState& state, mcp::StreamableHttpService& service,
                                      std::uint16_t port);

// The HTTP server: sweep, MCP service, panel router, listener, secret file; returns after the
// stop on SIGINT or SIGTERM, which cancels the MCP sessions, what the panel routes wait on and
// the database writes waiting on a lock. The signals are watched before the secret file is
// written, so a signal at any moment after it exists deletes it.
void serve_http(const state::SharedState& state, std::uint16_t port, platform::Runtime& runtime);

// Opens the stored workspace's realtime channel, if a workspace is stored, and keeps it in
// `socket_client`; a failure is logged as a warning and the mode goes on. A workspace activation
// or a logout begun while this one was connecting wins: the slot keeps what it leaves there and
// this channel is disconnected.
void connect_socket_at_startup(const state::SharedState& state, platform::Runtime& runtime);

// The same with the channel's connect given: it takes the workspace id and returns the open
// channel, or throws with the message the warning shows.
using WorkspaceConnect = std::function<std::shared_ptr<socketio_client::SocketClient>(const std::string& workspace_id)>;
void connect_socket_at_startup(const state::SharedState& state, const WorkspaceConnect& connect);

// At the end of the program: takes the realtime channel out of `socket_client` without ending
// it. The channel's handlers hold the state, so the two would otherwise keep each other alive
// past the runtime; released, the channel goes when the runtime drops its pending work. Never
// waits on a connect: an activation still connecting disconnects its channel instead of
// storing it.
void release_socket_at_exit(state::AppState& state);

}  // namespace vantrel::app
