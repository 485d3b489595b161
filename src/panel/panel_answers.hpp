#pragma once
// What the panel routes answer with: compact JSON bodies, the error object {"error": text}, and
// the frame of the routes that relay the backend: no usable access token is 401, a failed
// backend request is 500, both with the error's text.

#include <functional>
#include <string>
#include <string_view>

#include "api/client.hpp"
#include "http_server/http_types.hpp"
#include "serde/write.hpp"
#include "state/app_state.hpp"

namespace vantrel::panel {

// {"error": message}, compact, with the content type "application/json".
http_server::Response error_answer(unsigned status, std::string_view message);

// {"ok":true}
http_server::Response ok_answer();

// A record or list written compactly.
template <class T>
http_server::Response json_answer(unsigned status, const T& value) {
    return http_server::Response::json(status, serde::to_text(value));
}

// The token and active workspace a relay sends to the backend.
struct PanelAuth {
    std::string token;
    api::Auth auth;
};

// Secures a token (ensure_valid_token; 401 with its error text when it fails), copies the active
// workspace id, then runs `work`. A ClientError out of `work` is answered 500 with its text; an
// id the backend path cannot carry (empty, "." or "..") 400 with the refusal's text.
http_server::Response relay(state::AppState& state, const std::function<http_server::Response(const PanelAuth&)>& work);

}  // namespace vantrel::panel
