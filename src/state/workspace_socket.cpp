/*
 * Each function reads or changes the workspace channel slot under its lock and returns at once.
 * Beginning a turn empties the slot, and a store takes effect only for the latest turn.
 */
#include "state/workspace_socket.hpp"

#include "socketio_client/socket_client.hpp"

namespace vantrel::state {

using socketio_client::SocketClient;

WorkspaceSocketTurn begin_workspace_socket_turn(AppState& state) {
    return state.socket_client.lock([](WorkspaceSocketSlot& slot) {
        ++slot.turn;
        return WorkspaceSocketTurn{slot.turn, std::move(slot.channel)};
    });
}

std::uint64_t current_workspace_socket_turn(AppState& state) {
    return state.socket_client.lock([](const WorkspaceSocketSlot& slot) { return slot.turn; });
}

std::shared_ptr<SocketClient> store_workspace_socket(AppState& state, std::uint64_t turn,
                                                     std::shared_ptr<SocketClient> channel, WhenOccupied when_occupied) {
    return state.socket_client.lock([&](WorkspaceSocketSlot& slot) -> std::shared_ptr<SocketClient> {
        // A stale turn (for example, turn 3 against slot.turn 4) refuses the channel and hands it
        // back to be disconnected.
        if (slot.turn != turn) return std::move(channel);
        if (slot.channel && when_occupied == WhenOccupied::yield) return std::move(channel);
        std::swap(slot.channel, channel);
        return channel;
    });
}

}  // namespace vantrel::state
