#pragma once
// The panel's sign-in routes: the sign-in status (open, without the local secret), the device
// sign-in shared with vantrel_login, and the reset of the onboarding flag.

#include <optional>
#include <string>

#include "http_server/http_types.hpp"
#include "serde/describe.hpp"
#include "state/app_state.hpp"
#include "tools/signin/onboarding_state.hpp"

namespace vantrel::panel {

// The answer of GET /auth/status.
struct PanelAuthStatus {
    bool authenticated = false;
    std::optional<std::string> user_email;
    std::optional<tools::ActiveWorkspaceEntry> active_workspace;
    std::optional<tools::PendingDeviceFlowView> pending_device_flow;
    std::optional<std::string> web_ui_url;
    bool has_completed_onboarding = false;
};
inline auto describe(serde::of<PanelAuthStatus>) {
    return serde::record<PanelAuthStatus>("PanelAuthStatus",
        serde::field("authenticated", &PanelAuthStatus::authenticated),
        serde::field("user_email", &PanelAuthStatus::user_email),
        serde::field("active_workspace", &PanelAuthStatus::active_workspace),
        serde::field("pending_device_flow", &PanelAuthStatus::pending_device_flow),
        serde::field("web_ui_url", &PanelAuthStatus::web_ui_url),
        serde::field("has_completed_onboarding", &PanelAuthStatus::has_completed_onboarding));
}

// The answer of POST /onboarding/reset.
struct OnboardingResetAnswer {
    bool has_completed_onboarding = false;
    bool ok = true;
};
inline auto describe(serde::of<OnboardingResetAnswer>) {
    return serde::record<OnboardingResetAnswer>("OnboardingResetAnswer",
        serde::field("has_completed_onboarding", &OnboardingResetAnswer::has_completed_onboarding),
        serde::field("ok", &OnboardingResetAnswer::ok));
}

// GET /auth/status: never fails; what cannot be had is false or null (the stored sign-in too, when
// a cancel ends the wait for it).
http_server::Response get_panel_auth_status(state::AppState& state);

// POST /auth/device/start: the pending flow when one is live, else a new one from the backend.
http_server::Response start_panel_device_login(state::AppState& state);

// POST /auth/device/poll: one poll of the pending flow.
http_server::Response poll_panel_device_login(const state::SharedState& state);

// POST /onboarding/reset.
http_server::Response reset_panel_onboarding(state::AppState& state);

}  // namespace vantrel::panel

