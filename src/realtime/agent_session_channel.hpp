#pragma once
// The agent-session channel: one live connection per registered agent session, authenticated
// with {"session_id": the backend's session id, "token": the bare access token, "workspace_id"
// when a workspace is active}. It only listens: every event it receives is buffered in the
// session's record under the local session id (the channel's default event as "message"), and
// its close and error notifications mark the session disconnected until it reconnects. Each
// reconnection presents the access token as it is then, refreshed when it is about to expire.

#include <memory>
#include <optional>
#include <string>

#include "socketio_client/socket_client.hpp"

namespace vantrel::platform {
class Runtime;
}  // namespace vantrel::platform

namespace vantrel::state {
struct AppState;
}  // namespace vantrel::state

namespace vantrel::realtime {

// The connect packet's authentication payload.
socketio_client::AuthPayload agent_session_auth(const std::string& cloud_session_id, const std::string& token,
                                                const std::optional<std::string>& workspace_id);

// Handles one event of the channel opened for `local_session_id`: named and message events are
// buffered with their first argument (null when there is none, or binary data), close and error
// notifications mark the session's channel closed, and a reconnection marks it connected again.
void on_agent_session_event(state::AppState& state, const std::string& local_session_id, const socketio_client::Event& event,
                            const socketio_client::Payload& payload);

// Opens the channel at the backend client's base URL and returns its handle once the connect
// packet has gone out; throws vantrel::Error with the client's own message. Writes nothing into
// `state` and logs nothing. Blocks for at most the connect bound, and no longer once a cancel
// flag in force on the calling thread turns true; call it from a worker thread.
std::shared_ptr<socketio_client::SocketClient> connect_agent_session_socket(const std::shared_ptr<state::AppState>& state,
                                                                            const std::string& local_session_id,
                                                                            const std::string& cloud_session_id, const std::string& token,
                                                                            const std::optional<std::string>& workspace_id,
                                                                            const socketio_client::ClientOptions& options = {});

}  // namespace vantrel::realtime
