#pragma once
// The workspace event channel: the program's one live connection for the active workspace. Its
// authentication payload is {"workspace_id": id} and nothing else; it only listens, with five
// handlers: "artifact:broadcasted", "artifact:created", "artifact:updated",
// "stage:input:seeded" and "stage:input:updated". Its handle lives in AppState::socket_client,
// stored there by the callers (start-up, workspace activation), and is disconnected by workspace
// activation and logout.

#include <memory>
#include <string>

namespace vantrel::platform {
class Runtime;
}  // namespace vantrel::platform

namespace vantrel::state {
struct AppState;
}  // namespace vantrel::state

namespace vantrel::socketio_client {
class SocketClient;
struct ClientOptions;
}  // namespace vantrel::socketio_client

namespace vantrel::realtime {

struct BroadcastServices;

// Opens the channel for `workspace_id` at the backend client's base URL (api_base_url, as
// configured) and returns its handle once the connect packet has gone out. Throws vantrel::Error
// carrying the client's own message. Writes nothing into `state` and logs nothing: keeping the
// handle and logging the outcome are the caller's part. Blocks its caller for at most the
// connect bound (15 s), and no longer once a cancel flag in force on the calling thread turns true
// (api::CancelScope); call it from a blocking-pool or start-up thread, not an io thread.
std::shared_ptr<socketio_client::SocketClient> connect_workspace_socket(platform::Runtime& runtime, const std::shared_ptr<state::AppState>& state,
                                                                        std::string workspace_id);

// The same on the runtime the state carries (AppState::runtime); throws vantrel::Error when the
// state has none.
std::shared_ptr<socketio_client::SocketClient> connect_workspace_socket(const std::shared_ptr<state::AppState>& state,
                                                                        std::string workspace_id);

// The same with the broadcast handling's services and the client's options given.
std::shared_ptr<socketio_client::SocketClient> connect_workspace_socket(platform::Runtime& runtime, const std::shared_ptr<state::AppState>& state,
                                                                        std::string workspace_id, BroadcastServices services,
                                                                        const socketio_client::ClientOptions& options);

}  // namespace vantrel::realtime
