#pragma once
// Closing the realtime connection that a session record holds.

#include <memory>

namespace vantrel::socketio_client {
class SocketClient;
}

namespace vantrel::state {

// Disconnects `client` and waits until the disconnect has finished; its outcome is ignored.
// Then releases the handle. Blocks: call it on a worker thread, never on an I/O thread.
void close_session_socket(std::shared_ptr<socketio_client::SocketClient> client);

}  // namespace vantrel::state
