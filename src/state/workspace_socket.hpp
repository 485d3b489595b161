#pragma once
// Changes of the workspace event channel's slot (AppState::socket_client). Each takes the slot's
// lock for its own look at the slot only; the connects and disconnects around them run outside
// it, so the end of the program, a logout or the next activation never waits on a connect.
// Overlapping changes still end in order: the channel of the latest turn is the one kept, and
// every other channel is handed back to its caller to be disconnected.

#include <cstdint>
#include <memory>

#include "state/app_state.hpp"

namespace vantrel::socketio_client {
class SocketClient;
}

namespace vantrel::state {

struct WorkspaceSocketTurn {
    std::uint64_t turn = 0;
    // What the slot held; the caller disconnects it (or, at the end of the program, lets it go).
    std::shared_ptr<socketio_client::SocketClient> previous;
};

// A change that replaces or empties the channel begins: the slot is emptied and a new turn
// starts, to which the channels of every earlier turn yield.
WorkspaceSocketTurn begin_workspace_socket_turn(AppState& state);

// The turn now in force, for a connect that must yield to any change begun after it (start-up).
std::uint64_t current_workspace_socket_turn(AppState& state);

// Who stays when the slot already holds a channel of the same turn.
enum class WhenOccupied {
    replace,  // the newcomer: an activation displaces start-up's channel
    yield,    // the one already there: start-up gives way to an activation
};

// Stores `channel` when `turn` is still the latest (and, with WhenOccupied::yield, the slot is
// empty). Returns the channel the caller must disconnect: `channel` itself when it was not
// stored, the displaced one when it was, nothing otherwise.
std::shared_ptr<socketio_client::SocketClient> store_workspace_socket(AppState& state, std::uint64_t turn,
                                                                      std::shared_ptr<socketio_client::SocketClient> channel,
                                                                      WhenOccupied when_occupied);

}  // namespace vantrel::state
