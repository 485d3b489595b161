/*
 * Handles the two stage-input events by writing one info line when the event's stage is active in
 * any working context, and nothing otherwise. Both public handlers share notice_if_active_stage
 * and differ only in the message text. Contexts are only read, never changed, and each one is read
 * under its own lock.
 */
#include "realtime/stage_input_events.hpp"

#include <algorithm>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/log.hpp"
#include "realtime/event_fields.hpp"
#include "state/app_state.hpp"
#include "state/session_tasks.hpp"

namespace vantrel::realtime {

using socketio_client::Payload;

namespace {

constexpr std::string_view kLogTarget = "vantrel_tool::socketio_client";

// The event is ignored without a first argument or without a string stage_id.
void notice_if_active_stage(const Payload& payload, const std::shared_ptr<state::AppState>& state,
                            std::string_view message) {
    const auto* object = payload.first_argument();
    if (object == nullptr) return;
    auto stage_id = string_member(*object, "stage_id");
    if (!stage_id) return;
    // Logged once, however many contexts (the standard-input connection's, or the HTTP
    // sessions') work on the stage.
    const auto contexts = state::working_contexts(*state);
    // any_of stops at the first context whose active stage matches, so later contexts are not
    // locked once a match is found.
    bool active = std::any_of(contexts.begin(), contexts.end(), [&](const state::UserContextCell& context) {
        return context.read([&](const state::UserContext& c) { return c.active_stage_id == stage_id; });
    });
    if (!active) return;
    log::info(kLogTarget, message,
              {{"stage_id", *stage_id},
               {"source_stage", string_member(*object, "source_stage_name").value_or("upstream")},
               {"artifact_name", string_member(*object, "artifact_name").value_or("canonical")}});
}

}  // namespace

void on_stage_input_seeded(const Payload& payload, const std::shared_ptr<state::AppState>& state) {
    notice_if_active_stage(
        payload, state,
        "socketio: stage input seeded — upstream canonical available; call list_stage_inputs to read it");
}

void on_stage_input_updated(const Payload& payload, const std::shared_ptr<state::AppState>& state) {
    notice_if_active_stage(
        payload, state,
        "socketio: stage input updated — upstream canonical changed; call list_stage_inputs to read the new version");
}

}  // namespace vantrel::realtime
