/*
 * Turns the workspace channel's artifact events into local state changes and republished events.
 * forward_artifact_event copies the first argument's identifiers into an ArtifactEvent and
 * publishes it whatever effort it names. on_artifact_broadcasted works in a fixed order: it
 * collects the working contexts following the effort, fetches a token and the stage list once,
 * moves every follower to the first active stage, then notifies sessions, logs and publishes. A
 * failed token or stage fetch logs a warning and returns before any context changes, so the
 * followers keep their old stage.
 */
#include "realtime/artifact_events.hpp"

#include <nlohmann/json.hpp>

#include "core/log.hpp"
#include "realtime/event_fields.hpp"
#include "serde/log_form.hpp"
#include "state/app_state.hpp"
#include "state/session_tasks.hpp"

namespace vantrel::realtime {

using socketio_client::Payload;
using state::ArtifactEvent;

namespace {

constexpr std::string_view kLogTarget = "vantrel_tool::socketio_client";

// Renders an optional for the info line: nullopt gives "None", a value gives "Some(" followed by
// the log_text form of the value and ")".
std::string debug_form(const std::optional<std::string>& text) {
    if (!text) return "None";
    return "Some(" + serde::log_text(*text) + ")";
}

void publish(state::AppState& state, ArtifactEvent event) {
    // A send while no panel stream listens drops the event; that is not a failure.
    if (state.artifact_events) state.artifact_events->send(std::move(event));
}

}  // namespace

// An event without a first argument publishes nothing. An absent or non-string artifact_id,
// effort_id or stage_id becomes "", while name, artifact_kind and updated_at stay nullopt, so
// listeners can tell absent from empty only for those three.
void forward_artifact_event(const Payload& payload, const std::shared_ptr<state::AppState>& state, std::string_view kind) {
    const auto* object = payload.first_argument();
    if (object == nullptr) return;
    ArtifactEvent event;
    event.event_type = std::string(kind);
    event.artifact_id = string_member(*object, "artifact_id").value_or("");
    event.effort_id = string_member(*object, "effort_id").value_or("");
    event.stage_id = string_member(*object, "stage_id").value_or("");
    event.name = string_member(*object, "name");
    event.artifact_kind = string_member(*object, "artifact_kind");
    event.updated_at = string_member(*object, "updated_at");
    publish(*state, std::move(event));
}

void on_artifact_broadcasted(const Payload& payload, const std::shared_ptr<state::AppState>& state,
                             const BroadcastServices& services) {
    const auto* object = payload.first_argument();
    if (object == nullptr) return;
    // Without a string effort_id no context can follow the event, so nothing is fetched.
    auto effort_id = string_member(*object, "effort_id");
    if (!effort_id) return;

    // The contexts working on the effort: the standard-input connection's, or every HTTP
    // session's that is. Each is looked at under its own lock only.
    std::vector<state::UserContextCell> following;
    for (auto& context : state::working_contexts(*state)) {
        auto active_effort = context.read([](const state::UserContext& c) { return c.active_effort_id; });
        // The comparison is between two optionals, so a context with no active effort never
        // matches the engaged effort_id.
        if (active_effort == effort_id) following.push_back(std::move(context));
    }
    // Returning here skips the token and the stage fetch when no context follows the effort.
    if (following.empty()) return;

    std::string token;
    try {
        token = services.ensure_valid_token(*state);
    } catch (const std::exception& e) {
        log::warn(kLogTarget, std::string("socketio: could not obtain token to advance stage: ") + e.what());
        return;
    }

    // The workspace id is read once and passed to the stage fetch; it may be nullopt.
    auto workspace_id = state->active_workspace_id.get();
    std::vector<StageRow> stages;
    try {
        stages = services.list_effort_stages(*state, token, *effort_id, workspace_id);
    } catch (const std::exception& e) {
        log::warn(kLogTarget, std::string("socketio: failed to fetch stages after broadcast event: ") + e.what());
        return;
    }

    // The first stage in the backend's order whose status is exactly "active".
    const StageRow* chosen = nullptr;
    for (const auto& stage : stages) {
        if (stage.status && *stage.status == "active") {
            chosen = &stage;
            break;
        }
    }
    // A list with no stage whose status is exactly "active" leaves every context as it was and
    // publishes nothing.
    if (chosen == nullptr) return;
    // The id and name are copied before the clear below, because chosen points into stages and
    // would dangle once the vector is emptied.
    std::string stage_id = chosen->id;
    std::optional<std::string> stage_name = chosen->stage_name;
    stages.clear();

    // One stage list for all of them; each context takes the new stage in a section of its own.
    for (auto& context : following) {
        // The artifact is cleared because it belonged to the previous stage.
        context.write([&](state::UserContext& c) {
            c.active_stage_id = stage_id;
            c.active_stage_name = stage_name;
            c.active_artifact_id.reset();
            c.active_artifact_name.reset();
        });
    }

    // The notice goes out only after every follower has the new stage, and is skipped when no
    // notify_sessions is wired.
    if (services.notify_sessions) services.notify_sessions(*state, StageAdvancedNotice{*effort_id, stage_id, stage_name});

    log::info(kLogTarget, "socketio: active stage advanced via artifact:broadcasted",
              {{"stage_id", stage_id}, {"stage_name", debug_form(stage_name)}, {"effort_id", *effort_id}});

    // Unlike the created and updated events, this one carries the chosen stage_id rather than the
    // payload's, and leaves name, kind and time unset.
    ArtifactEvent event;
    event.event_type = "artifact_broadcasted";
    event.artifact_id = string_member(*object, "artifact_id").value_or("");
    event.effort_id = *effort_id;
    event.stage_id = stage_id;
    publish(*state, std::move(event));
}

}  // namespace vantrel::realtime
