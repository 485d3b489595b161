/*
 * Builds the panel's JSON answers and the relay that secures a token before each backend request.
 */
#include "panel/panel_answers.hpp"

#include <nlohmann/json.hpp>

#include "state/token_freshness.hpp"

namespace vantrel::panel {

using http_server::Response;

Response error_answer(unsigned status, std::string_view message) {
    nlohmann::ordered_json body = {{"error", std::string(message)}};
    return Response::json(status, serde::to_text(body));
}

Response ok_answer() { return Response::json(200, R"({"ok":true})"); }

Response relay(state::AppState& state, const std::function<Response(const PanelAuth&)>& work) {
    PanelAuth panel;
    try {
        panel.token = state::ensure_valid_token(state);
    } catch (const api::ClientError& e) {
        return error_answer(401, e.text());
    }
    panel.auth = api::Auth{panel.token, state.active_workspace_id.get()};
    // Only ClientError (500) and InvalidId (400) are turned into answers here; any other exception
    // from `work` leaves relay. A token failure has already returned 401 before the workspace id
    // is read.
    try {
        return work(panel);
    } catch (const api::ClientError& e) {
        return error_answer(500, e.text());
    } catch (const api::InvalidId& e) {
        return error_answer(400, e.what());
    }
}

}  // namespace vantrel::panel
