#pragma once
// VantrelServer: the server value of one MCP connection (the standard-input connection) or of
// one HTTP MCP session. Copies share the state, the context and the guard, and copy the id.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "state/app_state.hpp"

namespace vantrel::state {

// Shared by every copy of one server value; when the last copy goes, the session's entries in
// `sessions` and `session_contexts` are removed and the removal announced (cleanup_mcp_session).
class SessionGuard {
public:
    SessionGuard(std::string session_id, SharedState state);
    ~SessionGuard();
    SessionGuard(const SessionGuard&) = delete;
    SessionGuard& operator=(const SessionGuard&) = delete;

    const std::string session_id;
    const SharedState state;
    // Held while the connection's tools move its working context to another effort or stage:
    // ending the previous agent session, writing the context and registering the next session
    // are one step, so overlapping moves never leave a session that no context names.
    std::mutex context_move;
};

struct VantrelServer {
    std::string session_id;  // version-4 UUID, the value's own id (`local_id` in log events)
    SharedState state;
    UserContextCell context;  // the working context of this session's tools
    std::shared_ptr<SessionGuard> session_guard;
};

// The log target of the server core.
inline constexpr std::string_view kServerTarget = "vantrel_tool::server";

}  // namespace vantrel::state
