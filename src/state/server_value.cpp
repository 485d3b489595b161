/*
 * Runs a session's clean-up when its guard is destroyed, logging a std::exception from it as a
 * warning instead of letting it leave the destructor.
 */
#include "state/server_value.hpp"

#include <exception>

#include "core/log.hpp"
#include "state/session_tasks.hpp"

namespace vantrel::state {

SessionGuard::SessionGuard(std::string id, SharedState s) : session_id(std::move(id)), state(std::move(s)) {}

SessionGuard::~SessionGuard() {
    try {
        cleanup_mcp_session(session_id, *state);
    } catch (const std::exception& e) {
        log::warn(kServerTarget, "session clean-up failed", {{"local_id", session_id}, {"error", e.what()}});
    }
}

}  // namespace vantrel::state
