#include "tools/signin/logout.hpp"

#include "db/auth_store.hpp"
#include "serde/describe.hpp"
#include "serde/write.hpp"
#include "socketio_client/socket_client.hpp"
#include "state/tool_list.hpp"
#include "state/workspace_socket.hpp"
#include "toolkit/tool.hpp"
#include "toolkit/tool_call.hpp"
#include "tools/routers.hpp"
#include "tools/signin/activation.hpp"
#include "tools/signin/sign_in_texts.hpp"

namespace vantrel::tools {

using state::ToolResult;
using state::ToolTable;
using toolkit::ToolCall;
using toolkit::error_line;

namespace {

struct LogoutResult {
    bool success = true;
    std::string message;
};
inline auto describe(serde::of<LogoutResult>) {
    return serde::record<LogoutResult>("LogoutResult",
        serde::field("success", &LogoutResult::success),
        serde::field("message", &LogoutResult::message));
}

}  // namespace

std::string logout_text(state::AppState& state, state::UserContextCell& context) {
    // 1. The stored row, first: when it cannot go, nothing else does.
    std::optional<std::string> failure = state.db.lock([](db::Connection& connection) -> std::optional<std::string> {
        try {
            db::clear_auth_tokens(connection);
            return std::nullopt;
        } catch (const db::SqliteError& e) {
            return e.message();
        }
    });
    if (failure) return error_line(*failure);

    // 2. Memory, one cell at a time.
    state.auth_tokens.set(std::nullopt);
    state.active_workspace_id.set(std::nullopt);
    context.write([](state::UserContext& current) { current = empty_context_of(current); });
    state.pending_device_flow.set(std::nullopt);

    // 3. The event channel, disconnected after it has left the slot (an activation still
    // connecting then yields to this logout and disconnects its own channel).
    if (auto previous = state::begin_workspace_socket_turn(state).previous) previous->disconnect();

    // 4. The base tools only, then the notice (after the change, so a client that lists the
    // tools in answer to it sees the base set).
    state.tool_router.write([](ToolTable& live) { live = build_base_tool_router(); });
    state::notify_tool_list_changed(state);

    return serde::to_text(LogoutResult{true, std::string(texts::kLoggedOut)}, serde::Style::Pretty);
}

ToolResult logout_tool_body(ToolCall& call) { return ToolResult::text(logout_text(call.state(), call.context())); }

}  // namespace vantrel::tools
