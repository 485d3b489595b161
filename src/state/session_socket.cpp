/*
 * Disconnects a session's realtime client and drops the handle passed in; an empty handle is
 * ignored.
 */
#include "state/session_socket.hpp"

#include "socketio_client/socket_client.hpp"

namespace vantrel::state {

void close_session_socket(std::shared_ptr<socketio_client::SocketClient> client) {
    if (!client) return;
    client->disconnect();
    client.reset();
}

}  // namespace vantrel::state
