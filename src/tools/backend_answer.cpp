/*
 * Builds backend credentials from the token that ensure_valid_token returns plus the active
 * workspace id, and gives the configured API base without trailing slashes.
 */
#include "tools/backend_answer.hpp"

#include "server/token_freshness.hpp"

namespace vantrel::tools {

api::Auth workspace_auth(app::AppState& state) {
    std::string token = server::ensure_valid_token(state);
    return api::Auth{std::move(token), state.active_workspace_id.get()};
}

// The view points into state.config, so it is valid only as long as that config string is
// unchanged.
std::string_view web_base(const app::AppState& state) {
    std::string_view base = state.config.api_base_url;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return base;
}

}  // namespace vantrel::tools
