#pragma once
// The panel's two server-sent event streams: GET /sessions/events (the session registry's
// changes, starting from a snapshot) and GET /artifacts/events (the workspace's artifact
// changes, optionally for one effort).
//
// An open stream holds no thread: it takes the next event off its channel subscription only when
// the connection has written the previous one, and otherwise waits for the channel to call it
// back. A client that stops reading therefore falls behind on the channel like any slow
// subscriber (and is told so), instead of piling events up in memory.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "http_server/http_types.hpp"
#include "state/app_state.hpp"
#include "state/artifact_event.hpp"

namespace vantrel::panel {

// A comment line ": ping" and an empty line after this long without output.
inline constexpr std::chrono::milliseconds kEventStreamKeepAlive = std::chrono::seconds(15);

// One server-sent event: "event: <name>\ndata: <data>\n\n".
std::string sse_event(std::string_view name, std::string_view data);

// What a session stream turns each item of its subscription into: the server-sent event to send,
// or nothing for an item it drops. Keeps the ids already shown in a snapshot, so that the first
// registration announced for such an id is not shown again.
class SessionEventRenderer {
public:
    SessionEventRenderer(state::SharedState state, std::unordered_set<std::string> reported_session_ids);
    std::optional<std::string> operator()(const state::SessionEventChannel::Received& item);

private:
    state::SharedState state_;
    std::unordered_set<std::string> reported_session_ids_;
};

// The same for an artifact stream with `effort_filter` (empty: every effort).
class ArtifactEventRenderer {
public:
    explicit ArtifactEventRenderer(std::string effort_filter);
    std::optional<std::string> operator()(const state::ArtifactEventChannel::Received& item);

private:
    std::string effort_filter_;
};

// GET /sessions/events: subscribes, then answers a "session_snapshot" of the registry followed
// by the session events.
void sessions_sse(const state::SharedState& state, const http_server::Request& request, http_server::Responder respond,
                  std::chrono::milliseconds keep_alive = kEventStreamKeepAlive);

// GET /artifacts/events?effort_id=…: the artifact events, those of one effort when the query
// names one (the last "effort_id" wins; absent or empty: every effort).
void artifacts_sse(const state::SharedState& state, const http_server::Request& request, http_server::Responder respond,
                   std::chrono::milliseconds keep_alive = kEventStreamKeepAlive);

}  // namespace vantrel::panel
