#pragma once
// Sign-in by the OAuth 2.0 device authorization grant, spread over several calls: one call
// starts a flow (the user gets an address and a code), each later call asks the token endpoint
// once. AppState holds at most one pending flow; vantrel_login and the panel's device routes
// share it. A flow is only removed from the slot while the slot still holds that very flow
// (same device code), so a poll never throws away a flow started after it read the slot.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/auth.hpp"
#include "api/client.hpp"
#include "serde/describe.hpp"
#include "state/app_state.hpp"
#include "tools/signin/onboarding_state.hpp"
#include "tools/signin/sign_in.hpp"

namespace vantrel::tools {

inline constexpr std::string_view kDeviceClientId = "vantrel-mcp";
inline constexpr std::string_view kDeviceCodeGrantType = "urn:ietf:params:oauth:grant-type:device_code";
inline constexpr std::string_view kDeviceAuthorizationPath = "/auth/oidc/device_authorization";
inline constexpr std::string_view kDeviceTokenPath = "/auth/oidc/token";
inline constexpr std::uint64_t kDefaultDevicePollInterval = 5;

// What one answer of the token endpoint means.
struct DeviceTokenOutcome {
    enum class Kind { Tokens, Pending, SlowDown, Expired, Denied };
    Kind kind = Kind::Pending;
    api::OIDCTokenResponse tokens;  // Tokens only
};

// The panel's answer to one poll: "success", "pending", "slow_down", "expired" or "denied".
struct DevicePollResponse {
    std::string status;
    bool authenticated = false;
    std::optional<ActiveWorkspaceEntry> active_workspace;

    bool operator==(const DevicePollResponse&) const = default;
};
inline auto describe(serde::of<DevicePollResponse>) {
    return serde::record<DevicePollResponse>(
        "DevicePollResponse", serde::field("status", &DevicePollResponse::status),
        serde::field("authenticated", &DevicePollResponse::authenticated),
        serde::field("active_workspace", &DevicePollResponse::active_workspace));
}

// POST /auth/oidc/device_authorization with client_id. Throws ClientError: NetworkError when
// nothing could be sent; ApiError with the status and the body text for a non-2xx answer;
// ApiError 0 "failed to parse device authorization response: …" for a 2xx body that is no
// DeviceAuthorizationResponse.
api::DeviceAuthorizationResponse request_device_authorization(const api::ApiClient& client);

// POST /auth/oidc/token with the device-code grant. 400 answers with the four codes map to
// their outcomes; every other answer throws ClientError (ApiError 400 "device token error:
// <code>", ApiError <status> "unexpected response from token endpoint", ApiError 0 "failed to
// parse OIDC token response: …", or the NetworkError of a request that could not be sent).
DeviceTokenOutcome poll_device_token(const api::ApiClient& client, const std::string& device_code);

// Requests a new authorization and stores it as the pending flow, replacing whatever the slot
// holds: expires_at = now + expires_in, interval 5 when the answer has none. Throws ClientError
// as request_device_authorization; then the slot is unchanged.
state::PendingDeviceFlow start_device_flow(state::AppState& state);

// The pending flow as it may be shown; an expired one (now at or past its expires_at) is
// forgotten and nothing is answered.
std::optional<PendingDeviceFlowView> current_pending_device_flow(state::AppState& state);

// Empties the slot when it still holds the flow with `device_code`.
void forget_pending_device_flow(state::AppState& state, const std::string& device_code);

// The device branch of vantrel_login, one call: start a flow when none is pending, forget an
// expired one, otherwise ask the token endpoint once and answer by its outcome; tokens complete
// the sign-in. Throws vantrel::Error "device authorization failed: …" when starting fails, and
// the errors of complete_sign_in.
LoginResult device_login_step(const state::SharedState& state, state::UserContextCell& context);

// One poll of a device sign-in the panel started. Everything before tokens arrive ends in an
// answer; on tokens the sign-in is stored and the workspace the backend marks active is
// activated (with a working context of its own, not an MCP session's). Throws vantrel::Error
// "saving auth_tokens to database" or the activation's error.
DevicePollResponse complete_device_login(const state::SharedState& state);

}  // namespace vantrel::tools
