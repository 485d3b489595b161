#include "tools/signin/activation.hpp"

#include <fmt/format.h>

#include "core/error.hpp"
#include "core/log.hpp"
#include "db/sqlite.hpp"
#include "realtime/workspace_channel.hpp"
#include "socketio_client/socket_client.hpp"
#include "state/tool_list.hpp"
#include "state/tool_table.hpp"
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

    // 7. The event channel: the slot's lock is held across the old channel's disconnect and the
    // new channel's connect, so overlapping activations switch channels one after the other.
    state->socket_client.lock([&](std::shared_ptr<socketio_client::SocketClient>& slot) {
        std::shared_ptr<socketio_client::SocketClient> previous = std::move(slot);
        slot.reset();
        if (previous) {
            previous->disconnect();  // its outcome does not matter: the old channel is released either way
            previous.reset();
        }
        try {
            slot = realtime::connect_workspace_socket(state, workspace_id);
            log::info(texts::kOnboardingTarget, texts::kSocketConnected);
        } catch (const std::exception& e) {
            slot.reset();
            log::warn(texts::kOnboardingTarget, fmt::format(texts::kSocketFailed, e.what()));
        }
    });
}

}  // namespace vantrel::tools
