#pragma once
// The sweep of expired sessions (HTTP mode): once a minute, the first pass at once, every
// session whose expiry has passed is removed from the registry, its realtime connection closed,
// and its removal announced on the session channel.

#include <cstddef>

#include "app/state.hpp"
#include "http_server/session_registry.hpp"

namespace vantrel::app {
class Runtime;
}

namespace vantrel::http_server {

// One pass at `now`; returns how many sessions it removed.
std::size_t sweep_expired_sessions(app::AppState& state, Instant now);

// Starts the sweep as a background task of the runtime and returns at once.
void spawn_session_sweep(const app::SharedState& state, app::Runtime& runtime);

}  // namespace vantrel::http_server
