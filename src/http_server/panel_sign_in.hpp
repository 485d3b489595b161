#pragma once
// The panel's sign-in routes: the sign-in status (open, without the local secret), the device
// sign-in shared with vantrel_login, and the reset of the onboarding flag.

#include <optional>
#include <string>

#include "app/state.hpp"
#include "http_server/http_types.hpp"
#include "serde/describe.hpp"
#include "tools/onboarding_state.hpp"

namespace vantrel::http_server {

// The answer of GET /auth/status.
struct PanelAuthStatus {
    bool authenticated = false;
    std::optional<std::string> user_email;
    std::optional<tools::ActiveWorkspaceEntry> active_workspace;
    std::optional<tools::PendingDeviceFlowView> pending_device_flow;
    std::optional<std::string> web_ui_url;
    bool has_completed_onboarding = false;
};

// The answer of POST /onboarding/reset.
struct OnboardingResetAnswer {
    bool has_completed_onboarding = false;
    bool ok = true;
};

// GET /auth/status: never fails; what cannot be had is false or null.
Response get_panel_auth_status(app::AppState& state);

// POST /auth/device/start: the pending flow when one is live, else a new one from the backend.
Response start_panel_device_login(app::AppState& state);

// POST /auth/device/poll: one poll of the pending flow.
Response poll_panel_device_login(const app::SharedState& state);

// POST /onboarding/reset.
Response reset_panel_onboarding(app::AppState& state);

}  // namespace vantrel::http_server

namespace vantrel {
template <> inline const auto serde::describe<http_server::PanelAuthStatus> = serde::record<http_server::PanelAuthStatus>("PanelAuthStatus",
        serde::field("authenticated", &http_server::PanelAuthStatus::authenticated),
        serde::field("user_email", &http_server::PanelAuthStatus::user_email),
        serde::field("active_workspace", &http_server::PanelAuthStatus::active_workspace),
        serde::field("pending_device_flow", &http_server::PanelAuthStatus::pending_device_flow),
        serde::field("web_ui_url", &http_server::PanelAuthStatus::web_ui_url),
        serde::field("has_completed_onboarding", &http_server::PanelAuthStatus::has_completed_onboarding));
template <> inline const auto serde::describe<http_server::OnboardingResetAnswer> = serde::record<http_server::OnboardingResetAnswer>("OnboardingResetAnswer",
        serde::field("has_completed_onboarding", &http_server::OnboardingResetAnswer::has_completed_onboarding),
        serde::field("ok", &http_server::OnboardingResetAnswer::ok));
}  // namespace vantrel
