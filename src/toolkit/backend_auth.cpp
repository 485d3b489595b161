#include "toolkit/backend_auth.hpp"

#include "state/app_state.hpp"
#include "state/token_freshness.hpp"

namespace vantrel::tools {

api::Auth backend_auth(app::AppState& state) {
    std::string token = server::ensure_valid_token(state);
    return api::Auth{std::move(token), state.active_workspace_id.get()};
}

}  // namespace vantrel::tools
