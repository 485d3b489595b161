/*
 * Answers the panel's sign-in routes by gathering what the stored sign-in, the token check and the
 * tools' sign-in code hold into JSON answers. The status route collects each part on its own and
 * turns a failure into a false or null field, so it always answers 200. The device-start route
 * reuses a live pending flow before asking the backend for a new one. Poll and reset turn any
 * failure into a 500 that carries the error's message.
 */
#include "panel/panel_sign_in.hpp"

#include <fmt/format.h>

#include "api/auth.hpp"
#include "core/error.hpp"
#include "core/log.hpp"
#include "panel/panel_answers.hpp"
#include "state/token_freshness.hpp"
#include "tools/signin/device_flow.hpp"
#include "tools/signin/sign_in_texts.hpp"
#include "tools/signin/status.hpp"

namespace vantrel::panel {

using http_server::Response;

namespace texts = tools::texts;

Response get_panel_auth_status(state::AppState& state) {
    std::optional<std::string> token;
    // A ClientError leaves the token empty, which only skips the user lookup below; the rest of
    // the status is still gathered.
    try {
        token = state::ensure_valid_token(state);
    } catch (const api::ClientError&) {
    }

    // The stored sign-in; a wait for it that a cancel ends leaves it unknown, shown as signed out.
    PanelAuthStatus status;
    try {
        status.authenticated = state.auth_tokens.read([&](const std::optional<db::StoredAuthTokens>& login) {
            if (login) status.user_email = login->user_email;
            return login.has_value();
        }, state::stop_waiting_when_cancelled);
    } catch (const api::ClientError&) {
    }
    // The backend is asked for the user only when the stored sign-in has no email, is present, and
    // a token was had. Its email is used when set, else its username; a failure is logged and the
    // email stays null.
    if (!status.user_email && status.authenticated && token) {
        try {
            api::UserInfo me = api::api_get_me(state.api_client, *token);
            status.user_email = me.email ? me.email : me.username;
        } catch (const api::ClientError& e) {
            log::warn(texts::kOnboardingTarget, fmt::format(texts::kMeFailed, e.text()));
        }
    }
    // The web UI link is given only to a signed-in user; otherwise it stays null.
    if (status.authenticated) status.web_ui_url = tools::flows_page_url(state);
    status.has_completed_onboarding = tools::read_has_completed_onboarding(state);
    status.active_workspace = tools::snapshot_active_workspace_id(state);
    status.pending_device_flow = tools::current_pending_device_flow(state);
    return json_answer(200, status);
}

Response start_panel_device_login(state::AppState& state) {
    // A live pending flow is answered as it stands, so a repeated start does not ask the backend
    // for a second flow.
    if (std::optional<tools::PendingDeviceFlowView> live = tools::current_pending_device_flow(state)) {
        return json_answer(200, *live);
    }
    try {
        return json_answer(200, tools::pending_device_flow_view(tools::start_device_flow(state)));
    } catch (const api::ClientError& e) {
        return error_answer(500, api::device_authorization_error(e).message());
    }
}

Response poll_panel_device_login(const state::SharedState& state) {
    try {
        // Both error kinds become 500: an Error gives its message(), a ClientError its text().
        return json_answer(200, tools::complete_device_login(state));
    } catch (const Error& e) {
        return error_answer(500, e.message());
    } catch (const api::ClientError& e) {
        return error_answer(500, e.text());
    }
}

Response reset_panel_onboarding(state::AppState& state) {
    // On success the answer is the default OnboardingResetAnswer: has_completed_onboarding false,
    // ok true.
    if (!tools::reset_onboarding_flag(state)) return error_answer(500, texts::kWritingOnboarding);
    return json_answer(200, OnboardingResetAnswer{});
}

}  // namespace vantrel::panel
