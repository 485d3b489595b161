/*
 * Adds, lists and removes the state of HTTP MCP sessions: a registry entry announced on the
 * session event channel, and a working context per session. The registry and the context map have
 * separate locks, taken one at a time, and each event is sent after the lock is released.
 */
#include "state/session_tasks.hpp"

#include "state/local_sessions.hpp"
#include "state/session_socket.hpp"

namespace vantrel::state {

void register_mcp_session(const std::string& session_id, AppState& state,
                          std::chrono::system_clock::time_point now) {
    // Formatted once, before locking, so the stored entry and the announced snapshot carry the
    // same text.
    std::string expires_at = format_rfc3339_utc(now + kSessionLifetime);
    state.sessions.lock([&](SessionRegistry& registry) {
        if (registry.count(session_id)) return;
        LocalSession record;
        record.mcp_connected = true;
        record.expires_at = expires_at;
        registry.emplace(session_id, std::move(record));
    });
    SessionSnapshot snapshot;
    snapshot.session_id = session_id;
    snapshot.mcp_connected = true;
    snapshot.expires_at = expires_at;
    // The snapshot is built from the new values, not from an entry that was already there.
    state.session_events->send(SessionEvent{SessionRegistered{std::move(snapshot)}});
}

void register_session_context(const std::string& session_id, AppState& state, const UserContextCell& context) {
    state.session_contexts.lock([&](std::unordered_map<std::string, UserContextCell>& contexts) {
        contexts.insert_or_assign(session_id, context);
    });
}

std::vector<UserContextCell> working_contexts(AppState& state) {
    std::vector<UserContextCell> contexts{state.user_context};
    state.session_contexts.lock([&](const std::unordered_map<std::string, UserContextCell>& sessions) {
        contexts.reserve(1 + sessions.size());
        for (const auto& [id, context] : sessions) contexts.push_back(context);
    });
    return contexts;
}

void cleanup_mcp_session(const std::string& session_id, AppState& state) {
    state.session_contexts.lock(
        [&](std::unordered_map<std::string, UserContextCell>& contexts) { contexts.erase(session_id); });
    std::optional<LocalSession> removed = take_local_session(state, session_id);
    if (!removed) return;
    // Closed before the removal is announced; this call blocks until the disconnect has finished.
    if (removed->socket) close_session_socket(std::move(removed->socket));
    state.session_events->send(SessionEvent{SessionDeregistered{session_id}});
}

}  // namespace vantrel::state
