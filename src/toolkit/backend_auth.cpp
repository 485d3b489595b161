/*
 * Gathers the token and the workspace id that every backend call carries, refreshing the token
 * first when needed.
 */
#include "toolkit/backend_auth.hpp"

#include "state/app_state.hpp"
#include "state/token_freshness.hpp"

namespace vantrel::toolkit {

api::Auth backend_auth(state::AppState& state) {
    std::string token = state::ensure_valid_token(state);
    return api::Auth{std::move(token), state.active_workspace_id.get()};
}

}  // namespace vantrel::toolkit
