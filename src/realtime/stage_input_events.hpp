#pragma once
// The workspace channel's stage-input events: when an upstream canonical artifact becomes an
// input of a stage that a working context has active, or changes, one log line tells the agent to
// read it with list_stage_inputs. Events of other stages are ignored.

#include <memory>

#include "socketio_client/payload.hpp"

namespace vantrel::state {
struct AppState;
}

namespace vantrel::realtime {

// "stage:input:seeded". Never fails.
void on_stage_input_seeded(const socketio_client::Payload& payload, const std::shared_ptr<state::AppState>& state);
// "stage:input:updated". Never fails.
void on_stage_input_updated(const socketio_client::Payload& payload, const std::shared_ptr<state::AppState>& state);

}  // namespace vantrel::realtime
