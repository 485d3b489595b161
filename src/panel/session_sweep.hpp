#pragma once
// The sweep of expired sessions (HTTP mode): once a minute, the first pass at once, every
// session whose expiry has passed is removed from the registry, its realtime connection closed,
// and its removal announced on the session channel.

#include <cstddef>
#include <string>
#include <vector>

#include "state/app_state.hpp"
#include "state/session_registry.hpp"

namespace vantrel::platform {
class Runtime;
}

namespace vantrel::panel {

// Removes every session expired at `now`: out of the registry under its lock; then, with the
// lock released, each removed session's realtime connection is closed (each close bounded) and
// one SessionDeregistered is sent per id. With `warn_unparseable`, an expires_at that does not
// read is logged. Returns the removed ids. Blocks on the closes: call it on a worker thread.
std::vector<std::string> remove_expired_sessions(state::AppState& state, state::Instant now, bool warn_unparseable);

// One pass of the sweep at `now`; returns how many sessions it removed.
std::size_t sweep_expired_sessions(state::AppState& state, state::Instant now);

// Starts the sweep as a background task of the runtime and returns at once.
void spawn_session_sweep(const state::SharedState& state, platform::Runtime& runtime);

}  // namespace vantrel::panel
