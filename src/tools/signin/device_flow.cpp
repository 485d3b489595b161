/*
 * Runs the OAuth device authorization flow. It asks the server for a device code and a user code,
 * keeps them as the one pending flow in shared state, and polls the token endpoint until the user
 * approves or denies or the code expires. The agent's step and the panel's poll share that flow
 * and answer in different shapes. Each ending removes the flow only while it still holds the same
 * device code. An unreadable clock counts as 0.
 */
#include "tools/signin/device_flow.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "api/client_error.hpp"
#include "api/http.hpp"
#include "api/workspaces.hpp"
#include "core/error.hpp"
#include "core/log.hpp"
#include "platform/clock.hpp"
#include "serde/decode.hpp"
#include "tools/signin/activation.hpp"
#include "tools/signin/sign_in_texts.hpp"

namespace vantrel::tools {
namespace {

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

// The answer's body as text for an error message; the status and its reason when unreadable.
std::string body_text(const api::HttpResponse& response) {
    // When the body could not be read, the error carries the status and its reason instead of body
    // text.
    if (response.body_failed) return api::status_text(response.status);
    return api::decode_body_text(response.body, response.header("content-type").value_or(""));
}

std::int64_t expiry_after(std::int64_t now, std::uint64_t seconds) {
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    // Saturates instead of overflowing. With now 100 and 600 seconds the result is 700; with now
    // at the maximum minus 10 and 20 seconds, or with a negative now, it is the maximum.
    if (now < 0 || seconds > static_cast<std::uint64_t>(kMax - now)) return kMax;
    return now + static_cast<std::int64_t>(seconds);
}

// A waiting device sign-in, as vantrel_login answers it.
LoginResult awaiting_approval(DeviceLoginProgress prompt, std::optional<std::string> error) {
    LoginResult result;
    result.next_step = "approve_device";
    result.device_flow = std::move(prompt);
    result.error = std::move(error);
    return result;
}

DevicePollResponse poll_answer(std::string status) {
    return DevicePollResponse{std::move(status), false, std::nullopt};
}

}  // namespace

api::DeviceAuthorizationResponse request_device_authorization(const api::ApiClient& client) {
    api::HttpResponse response =
        api::send_device_flow_request(client, kDeviceAuthorizationPath, {{"client_id", std::string(kDeviceClientId)}});
    // The status is checked before the body. A failed answer reports its own status even with an
    // unreadable body, while an unreadable success body is reported with status 0.
    if (!is_success(response.status)) throw api::api_error_with_status(response.status, body_text(response));
    if (response.body_failed) {
        throw api::api_error_with_status(
            0, std::string(texts::kDeviceAuthorizationUnreadable) + std::string(texts::kBodyUnreadable));
    }
    try {
        return api::parse_device_authorization_response(response.body);
    } catch (const serde::DecodeError& e) {
        throw api::api_error_with_status(0, std::string(texts::kDeviceAuthorizationUnreadable) + e.text());
    }
}

DeviceTokenOutcome poll_device_token(const api::ApiClient& client, const std::string& device_code) {
    api::HttpResponse response = api::send_device_flow_request(client, kDeviceTokenPath,
                                                               {{"grant_type", std::string(kDeviceCodeGrantType)},
                                                                {"device_code", device_code},
                                                                {"client_id", std::string(kDeviceClientId)}},
                                                               api::RedirectRule::SameOrigin);
    if (is_success(response.status)) {
        if (response.body_failed) {
            throw api::api_error_with_status(
                0, std::string(texts::kTokenResponseUnreadable) + std::string(texts::kBodyUnreadable));
        }
        try {
            return DeviceTokenOutcome{DeviceTokenOutcome::Kind::Tokens, api::parse_oidc_token_response(response.body)};
        } catch (const serde::DecodeError& e) {
            throw api::api_error_with_status(0, std::string(texts::kTokenResponseUnreadable) + e.text());
        }
    }
    // Only a 400 with a readable body can carry a device-flow error code. A body that does not
    // decode falls through to the generic unexpected-answer error with its status.
    if (response.status == 400 && !response.body_failed) {
        std::optional<api::ErrBody> err;
        try {
            err = api::parse_err_body(response.body);
        } catch (const serde::DecodeError&) {
        }
        if (err) {
            using Kind = DeviceTokenOutcome::Kind;
            if (err->error == "authorization_pending") return DeviceTokenOutcome{Kind::Pending, {}};
            if (err->error == "slow_down") return DeviceTokenOutcome{Kind::SlowDown, {}};
            if (err->error == "expired_token") return DeviceTokenOutcome{Kind::Expired, {}};
            if (err->error == "access_denied") return DeviceTokenOutcome{Kind::Denied, {}};
            // Codes other than the four above raise an error with status 400, with the code
            // appended to the message.
            throw api::api_error_with_status(400, std::string(texts::kDeviceTokenError) + err->error);
        }
    }
    throw api::api_error_with_status(response.status, texts::kUnexpectedTokenAnswer);
}

state::PendingDeviceFlow start_device_flow(state::AppState& state) {
    api::DeviceAuthorizationResponse reply = request_device_authorization(state.api_client);
    // For example, if expires_in is 900 and the clock reads 1000, expires_at is 1900. With no
    // clock reading, now is 0 and expires_at is just 900.
    const std::int64_t now = platform::unix_seconds().value_or(0);
    state::PendingDeviceFlow flow{.device_code = std::move(reply.device_code),
                                  .user_code = std::move(reply.user_code),
                                  .verification_uri = std::move(reply.verification_uri),
                                  .verification_uri_complete = std::move(reply.verification_uri_complete),
                                  .expires_at = expiry_after(now, reply.expires_in),
                                  .interval = reply.interval.value_or(kDefaultDevicePollInterval)};
    // The flow is stored in shared state so that later calls poll it instead of starting another.
    state.pending_device_flow.set(flow);
    return flow;
}

void forget_pending_device_flow(state::AppState& state, const std::string& device_code) {
    state.pending_device_flow.write([&](std::optional<state::PendingDeviceFlow>& slot) {
        // Only the flow with this device code is cleared. A different flow stored in the meantime
        // stays pending.
        if (slot && slot->device_code == device_code) slot.reset();
    });
}

std::optional<PendingDeviceFlowView> current_pending_device_flow(state::AppState& state) {
    std::optional<state::PendingDeviceFlow> flow = state.pending_device_flow.get();
    if (!flow) return std::nullopt;
    // A flow whose expiry has been reached is dropped while it is read, so the view never shows an
    // expired code.
    if (platform::unix_seconds().value_or(0) < flow->expires_at) return pending_device_flow_view(*flow);
    forget_pending_device_flow(state, flow->device_code);
    return std::nullopt;
}

LoginResult device_login_step(const state::SharedState& state, state::UserContextCell& context) {
    std::optional<state::PendingDeviceFlow> flow = state->pending_device_flow.get();

    if (!flow) {
        state::PendingDeviceFlow started;
        try {
            started = start_device_flow(*state);
        } catch (const api::ClientError& e) {
            throw api::device_authorization_error(e);
        }
        // The prompt prefers the address that embeds the user code. Later prompts show
        // verification_uri with the code beside it.
        std::string address = started.verification_uri_complete.value_or(started.verification_uri);
        std::string message = fmt::format(texts::kDeviceApprove, address, started.user_code);
        return awaiting_approval(DeviceLoginProgress{std::move(address), started.user_code, std::move(message)},
                                 std::nullopt);
    }

    // Expiry is checked locally before any request, so an expired code is never sent to the token
    // endpoint.
    if (flow->expires_at <= platform::unix_seconds().value_or(0)) {
        forget_pending_device_flow(*state, flow->device_code);
        return login_failure(std::string(texts::kDeviceExpiredLocally));
    }

    DeviceTokenOutcome outcome;
    try {
        outcome = poll_device_token(state->api_client, flow->device_code);
    } catch (const api::ClientError& e) {
        log::warn(texts::kOnboardingTarget, fmt::format(texts::kDevicePollWarning, e.text()));
        return awaiting_approval(DeviceLoginProgress{flow->verification_uri, flow->user_code,
                                                     fmt::format(texts::kDevicePollError, e.text())},
                                 e.text());
    }

    switch (outcome.kind) {
        case DeviceTokenOutcome::Kind::Pending:
        case DeviceTokenOutcome::Kind::SlowDown:
            return awaiting_approval(
                DeviceLoginProgress{flow->verification_uri, flow->user_code, std::string(texts::kDeviceStillWaiting)},
                std::nullopt);
        case DeviceTokenOutcome::Kind::Expired:
            forget_pending_device_flow(*state, flow->device_code);
            return login_failure(std::string(texts::kDeviceExpired));
        case DeviceTokenOutcome::Kind::Denied:
            forget_pending_device_flow(*state, flow->device_code);
            return login_failure(std::string(texts::kDeviceDenied));
        case DeviceTokenOutcome::Kind::Tokens: break;
    }
    // The flow is forgotten before sign-in completes, so if complete_sign_in fails, the next call
    // starts a new flow.
    forget_pending_device_flow(*state, flow->device_code);
    api::OIDCTokenResponse& tokens = outcome.tokens;
    return complete_sign_in(state, context, tokens.access_token, tokens.refresh_token.value_or(""), tokens.expires_in,
                            kDeviceTokenLifetime, std::nullopt);
}

DevicePollResponse complete_device_login(const state::SharedState& state) {
    std::optional<state::PendingDeviceFlow> flow = state->pending_device_flow.get();
    // With no pending flow, the panel is told "expired", never "pending".
    if (!flow) return poll_answer("expired");

    const std::int64_t now = platform::unix_seconds().value_or(0);
    if (now >= flow->expires_at) {
        forget_pending_device_flow(*state, flow->device_code);
        return poll_answer("expired");
    }

    DeviceTokenOutcome outcome;
    try {
        outcome = poll_device_token(state->api_client, flow->device_code);
    } catch (const api::ClientError& e) {
        log::warn(texts::kOnboardingTarget, fmt::format(texts::kPanelDevicePollWarning, e.text()));
        // Unlike device_login_step, a failed poll is reported to the panel as "pending", with the
        // error only in the log.
        return poll_answer("pending");
    }
    switch (outcome.kind) {
        case DeviceTokenOutcome::Kind::Pending: return poll_answer("pending");
        case DeviceTokenOutcome::Kind::SlowDown: return poll_answer("slow_down");
        case DeviceTokenOutcome::Kind::Expired:
            forget_pending_device_flow(*state, flow->device_code);
            return poll_answer("expired");
        case DeviceTokenOutcome::Kind::Denied:
            forget_pending_device_flow(*state, flow->device_code);
            return poll_answer("denied");
        case DeviceTokenOutcome::Kind::Tokens: break;
    }
    forget_pending_device_flow(*state, flow->device_code);

    // The panel signs in without an MCP session: activation empties a context of its own.
    state::UserContextCell scratch;
    api::OIDCTokenResponse& reply = outcome.tokens;
    db::StoredAuthTokens tokens = build_stored_tokens(reply.access_token, reply.refresh_token.value_or(""),
                                                      reply.expires_in, kDeviceTokenLifetime, std::nullopt, now);
    std::optional<std::string> to_activate;
    try {
        std::vector<api::WorkspaceSummary> workspaces =
            api::api_list_workspaces(state->api_client, tokens.access_token);
        auto marked = std::find_if(workspaces.begin(), workspaces.end(),
                                   [](const api::WorkspaceSummary& w) { return w.is_active.value_or(false); });
        // The first workspace the server marks active is chosen. If the list fails or none is
        // marked, sign-in still completes without activation.
        if (marked != workspaces.end()) to_activate = marked->id;
    } catch (const api::ClientError&) {
    }
    // The tokens are stored before activation, because activation's update changes only an
    // existing sign-in row. An activation error propagates after the tokens are stored.
    store_sign_in(*state, tokens);
    if (to_activate) activate_workspace(state, scratch, *to_activate);
    // Without an activation, this reports whichever workspace id was already active, if any.
    return DevicePollResponse{"success", true, snapshot_active_workspace_id(*state)};
}

}  // namespace vantrel::tools
