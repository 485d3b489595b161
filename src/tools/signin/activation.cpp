#include "tools/signin/activation.hpp"

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/log.hpp"
#include "db/sqlite.hpp"
#include "realtime/workspace_channel.hpp"
#include "socketio_client/socket_client.hpp"
#include "state/tool_list.hpp"
#include "state/tool_table.hpp"
#include "state/workspace_socket.hpp"
#include "tools/routers.hpp"
#include "tools/signin/sign_in_texts.hpp"

namespace vantrel::tools {

using state::ToolEntry;
using state::ToolTable;

state::UserContext empty_context_of(const state::UserContext& current) {
    state::UserContext empty;
    empty.client_session_id = current.client_session_id;
    return empty;
}

void activate_workspace(const state::SharedState& state, state::UserContextCell& context, const std::string& workspace_id) {
    // 1. The sign-in row; without a row nothing changes and activation goes on.
    state->db.lock([&](db::Connection& connection) {
        try {
            db::Statement update = connection.prepare("UPDATE auth_tokens SET active_workspace_id = ?1 WHERE id = 1");
            update.bind_text(1, workspace_id);
            update.execute();
        } catch (const db::SqliteError& e) {
            throw Error::with_context(std::string(texts::kUpdatingActiveWorkspace), e);
        }
    });

    // 2. Memory.
    state->active_workspace_id.set(workspace_id);

    // 3. The caller's working context.
    context.write([](state::UserContext& current) { current = empty_context_of(current); });

    // 4-5. The workspace tools the live router lacks; routes already there stay as they are. The
    // fresh router is built before the live one is locked.
    ToolTable fresh = build_workspace_tool_router();
    state->tool_router.write([&](ToolTable& live) {
        for (const ToolEntry* entry : fresh.entries()) {
            if (!live.contains(entry->name())) live.add_entry(*entry);
        }
    });

    // 6. Sent every time, whether or not a route was added.
    state::notify_tool_list_changed(*state);

    // 7. The event channel. The slot's lock is taken only to take the old channel out and to
    // store the new one; the disconnect and the connect run outside it (the connect stops
    // waiting when the call is cancelled). An activation or logout begun meanwhile has a later
    // turn: this channel then yields to it and is disconnected.
    state::WorkspaceSocketTurn turn = state::begin_workspace_socket_turn(*state);
    if (turn.previous) {
        turn.previous->disconnect();  // its outcome does not matter: the old channel is released either way
        turn.previous.reset();
    }
    std::shared_ptr<socketio_client::SocketClient> channel;
    try {
        channel = realtime::connect_workspace_socket(state, workspace_id);
    } catch (const std::exception& e) {
        log::warn(texts::kOnboardingTarget, fmt::format(texts::kSocketFailed, e.what()));
        return;
    }
    std::shared_ptr<socketio_client::SocketClient> left_over =
        state::store_workspace_socket(*state, turn.turn, std::move(channel), state::WhenOccupied::replace);
    log::info(texts::kOnboardingTarget, texts::kSocketConnected);
    if (left_over) left_over->disconnect();
}

}  // namespace vantrel::tools
