/*
 * Strips the trailing slashes from the configured API base to form the start of web links.
 */
#include "toolkit/answer.hpp"

#include "state/app_state.hpp"

namespace vantrel::toolkit {

std::string_view web_base(const state::AppState& state) {
    std::string_view base = state.config.api_base_url;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return base;
}

}  // namespace vantrel::toolkit
