#pragma once
// The session bookkeeping of HTTP MCP sessions: the registry entry the panel shows, the
// per-session context map, and their removal when the session's server value is released.

#include <chrono>
#include <string>
#include <vector>

#include "state/app_state.hpp"

namespace vantrel::state {

// How long a session's registry entry lives when nothing moves its expiry on.
inline constexpr std::chrono::seconds kSessionLifetime{7200};

// Enters the session in `sessions` (an entry already there is left as it is) with `expires_at`
// two hours from `now`, then announces it on `session_events` (also when an entry existed).
void register_mcp_session(const std::string& session_id, AppState& state,
                          std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Puts the session's context in `session_contexts`, replacing one stored under the same id.
void register_session_context(const std::string& session_id, AppState& state, const UserContextCell& context);

// Every working context the program holds: AppState's own (the standard-input connection's; no
// HTTP session uses it) and each HTTP session's. The cells are copied out under the map's lock, so
// a caller reads and writes them with no other lock held.
std::vector<UserContextCell> working_contexts(AppState& state);

// Removes the session from `session_contexts`, then from `sessions`; when a registry entry was
// removed, closes its realtime connection (if any) and then announces the removal.
void cleanup_mcp_session(const std::string& session_id, AppState& state);

}  // namespace vantrel::state
