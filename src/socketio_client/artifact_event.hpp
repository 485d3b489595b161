#pragma once
// One artifact event of the workspace channel, republished on the local artifact channel.

#include <optional>
#include <string>

namespace vantrel::socketio_client {

struct ArtifactEvent {
    std::string event_type;
    std::string artifact_id;
    std::string effort_id;
    std::string stage_id;
    std::optional<std::string> name;
    std::optional<std::string> artifact_kind;
    std::optional<std::string> updated_at;
};

}  // namespace vantrel::socketio_client
