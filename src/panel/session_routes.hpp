#pragma once
// The panel's session routes over the registry of local sessions: the list, the artifacts of the
// stage a session is on, and linking a session to an effort.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "http_server/http_types.hpp"
#include "serde/describe.hpp"
#include "state/app_state.hpp"

namespace vantrel::panel {

// One registry entry as GET /sessions lists it.
struct SessionListEntry {
    std::string id;
    bool mcp_connected = false;
    std::optional<std::string> cloud_session_id;
    std::optional<std::string> effort_id;
    std::optional<std::string> effort_name;
    std::optional<std::string> stage_id;
    std::optional<std::string> stage_name;
    std::optional<std::int64_t> stage_index;
    std::optional<std::int64_t> stage_total;
    bool connected = false;
    std::optional<std::string> expires_at;
    std::uint64_t buffered_events = 0;
    std::optional<std::string> tab_nonce;
};
inline auto describe(serde::of<SessionListEntry>) {
    return serde::record<SessionListEntry>("SessionListEntry",
        serde::field("id", &SessionListEntry::id),
        serde::field("mcp_connected", &SessionListEntry::mcp_connected),
        serde::field("cloud_session_id", &SessionListEntry::cloud_session_id),
        serde::field("effort_id", &SessionListEntry::effort_id),
        serde::field("effort_name", &SessionListEntry::effort_name),
        serde::field("stage_id", &SessionListEntry::stage_id),
        serde::field("stage_name", &SessionListEntry::stage_name),
        serde::field("stage_index", &SessionListEntry::stage_index),
        serde::field("stage_total", &SessionListEntry::stage_total),
        serde::field("connected", &SessionListEntry::connected),
        serde::field("expires_at", &SessionListEntry::expires_at),
        serde::field("buffered_events", &SessionListEntry::buffered_events),
        serde::field("tab_nonce", &SessionListEntry::tab_nonce));
}

// The body of POST /sessions/{id}/set-effort.
struct SetEffortBody {
    std::string effort_id;
};
inline auto describe(serde::of<SetEffortBody>) {
    return serde::record<SetEffortBody>("SetEffortBody", serde::field("effort_id", &SetEffortBody::effort_id));
}

// One list entry per registry entry, in the registry's order; call with the registry's lock held.
std::vector<SessionListEntry> collect_session_list_entries(const state::SessionRegistry& registry);

// GET /sessions: expired sessions are removed first, as the sweep removes them (their channels
// closed, their removal announced); then the rest is listed.
http_server::Response list_sessions(state::AppState& state);

// GET /sessions/{id}/artifacts: the artifacts of the session's stage.
http_server::Response get_session_artifacts(state::AppState& state, const std::string& id);

// POST /sessions/{id}/set-effort: links a session that has no effort yet to the effort of the
// body, which must exist at the backend; announces the change and makes the effort the active
// one of the session's working context.
http_server::Response set_session_effort(state::AppState& state, const std::string& id, const http_server::Request& request);

}  // namespace vantrel::panel

