#include "state/session_tasks.hpp"

#include "state/local_sessions.hpp"
#include "state/session_socket.hpp"

namespace vantrel::server {

void register_mcp_session(const std::string& session_id, app::AppState& state,
                          std::chrono::system_clock::time_point now) {
    std::string expires_at = http_server::format_rfc3339_utc(now + kSessionLifetime);
    state.sessions.lock([&](http_server::SessionRegistry& registry) {
        if (registry.count(session_id)) return;
        http_server::LocalSession record;
        record.mcp_connected = true;
        record.expires_at = expires_at;
        registry.emplace(session_id, std::move(record));
    });
    http_server::SessionSnapshot snapshot;
    snapshot.session_id = session_id;
    snapshot.mcp_connected = true;
    snapshot.expires_at = expires_at;
    state.session_events->send(http_server::SessionEvent{http_server::SessionRegistered{std::move(snapshot)}});
}

void register_session_context(const std::string& session_id, app::AppState& state, const app::UserContextCell& context) {
    state.session_contexts.lock([&](std::unordered_map<std::string, app::UserContextCell>& contexts) {
        contexts.insert_or_assign(session_id, context);
    });
}

std::vector<app::UserContextCell> working_contexts(app::AppState& state) {
    std::vector<app::UserContextCell> contexts{state.user_context};
    state.session_contexts.lock([&](const std::unordered_map<std::string, app::UserContextCell>& sessions) {
        contexts.reserve(1 + sessions.size());
        for (const auto& [id, context] : sessions) contexts.push_back(context);
    });
    return contexts;
}

void cleanup_mcp_session(const std::string& session_id, app::AppState& state) {
    state.session_contexts.lock(
        [&](std::unordered_map<std::string, app::UserContextCell>& contexts) { contexts.erase(session_id); });
    std::optional<http_server::LocalSession> removed = take_local_session(state, session_id);
    if (!removed) return;
    if (removed->socket) http_server::close_session_socket(std::move(removed->socket));
    state.session_events->send(http_server::SessionEvent{http_server::SessionDeregistered{session_id}});
}

}  // namespace vantrel::server
