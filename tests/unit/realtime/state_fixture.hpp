#pragma once
// A bare AppState for handler tests: the artifact channel made, everything else empty.

#include <memory>
#include <string>

#include "state/app_state.hpp"

namespace vantrel::testing {

inline std::shared_ptr<state::AppState> bare_state(std::string base_url = "http://127.0.0.1:9") {
    auto state = std::make_shared<state::AppState>();
    state->api_client.base_url = std::move(base_url);
    state->artifact_events = std::make_shared<state::ArtifactEventChannel>(state::kEventChannelCapacity);
    state->session_events = std::make_shared<state::SessionEventChannel>(state::kEventChannelCapacity);
    return state;
}

}  // namespace vantrel::testing
