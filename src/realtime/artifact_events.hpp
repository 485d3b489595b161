#pragma once
// The workspace channel's artifact events. "artifact:created" and "artifact:updated" are
// republished on the local artifact channel for every effort; "artifact:broadcasted" counts only
// for an effort that a working context has active (the standard-input connection's, or any HTTP
// session's): every such context moves to the stage the backend now reports as active (clearing
// its active artifact), and then every agent session is told once and the event republished once.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "socketio_client/payload.hpp"

namespace vantrel::state {
struct AppState;
}

namespace vantrel::realtime {

// One row of an effort's stage list, as far as the broadcast handling reads it.
struct StageRow {
    std::string id;
    std::optional<std::string> stage_name;
    std::optional<std::string> status;
};

// The "stage:advanced" notice that every agent session's event buffer receives when a broadcast
// moves the active stage. Its payload is {"effort_id", "stage_id", "stage_name"} in this order,
// "stage_name" null when the stage has no name.
struct StageAdvancedNotice {
    std::string effort_id;
    std::string stage_id;
    std::optional<std::string> stage_name;
};
inline constexpr std::string_view kStageAdvancedEventType = "stage:advanced";

// What the broadcast handling uses beyond AppState's own cells. The two backend calls throw on
// failure (any std::exception; its what() is the message that the warning shows).
struct BroadcastServices {
    // A valid access token, refreshed when it is about to expire.
    std::function<std::string(state::AppState&)> ensure_valid_token;
    // The effort's stages in the backend's order.
    std::function<std::vector<StageRow>(state::AppState& state, const std::string& token, const std::string& effort_id,
                                        const std::optional<std::string>& workspace_id)>
        list_effort_stages;
    // Appends the notice to every session's event buffer, under the session table's lock.
    std::function<void(state::AppState&, const StageAdvancedNotice&)> notify_sessions;
};

// The services wired to the backend client and the session table.
BroadcastServices backend_broadcast_services();

// "artifact:created" and "artifact:updated": publishes an ArtifactEvent of `kind`
// ("artifact_created" or "artifact_updated") built from the event's first argument. Never fails,
// never logs.
void forward_artifact_event(const socketio_client::Payload& payload, const std::shared_ptr<state::AppState>& state, std::string_view kind);

// "artifact:broadcasted". Never fails; its only log lines are the two warnings and the info line
// of a moved stage. However many contexts follow the effort, the stages are fetched once.
void on_artifact_broadcasted(const socketio_client::Payload& payload, const std::shared_ptr<state::AppState>& state,
                             const BroadcastServices& services);

}  // namespace vantrel::realtime
