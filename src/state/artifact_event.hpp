/*
 * Defines the artifact event record and its serde description. The description pairs each member
 * with the name the serde layer reads and writes it under. The four ids and the event type are
 * plain strings, while the name, kind and update time may be absent.
 */
#pragma once
// One artifact event of the workspace channel, republished on the local artifact channel.

#include <optional>
#include <string>

#include "serde/describe.hpp"

namespace vantrel::state {

struct ArtifactEvent {
    std::string event_type;
    std::string artifact_id;
    std::string effort_id;
    std::string stage_id;
    std::optional<std::string> name;
    std::optional<std::string> artifact_kind;
    std::optional<std::string> updated_at;
};
// Lists the fields in the struct's own order, each under its member's own name.
inline auto describe(serde::of<ArtifactEvent>) {
    return serde::record<ArtifactEvent>(
        "ArtifactEvent",
        serde::field("event_type", &ArtifactEvent::event_type),
        serde::field("artifact_id", &ArtifactEvent::artifact_id),
        serde::field("effort_id", &ArtifactEvent::effort_id),
        serde::field("stage_id", &ArtifactEvent::stage_id),
        serde::field("name", &ArtifactEvent::name),
        serde::field("artifact_kind", &ArtifactEvent::artifact_kind),
        serde::field("updated_at", &ArtifactEvent::updated_at));
}

}  // namespace vantrel::state
