/*
 * Signs a user in for vantrel_login, by password here or through the device branch, and finishes
 * both branches the same way. login_tool_body passes the call's state to login_text, which turns
 * any ClientError or vantrel::Error from login_body into a login_failure answer. login_body checks
 * the fields and posts the form through login_with_password. complete_sign_in then builds the
 * token row, asks the backend for the e-mail and the workspaces with the new token, stores the row
 * on disk and in memory, and only after that activates a workspace. The shared state it changes is
 * the AppState's database, auth_tokens and active_workspace_id.
 */
#include "tools/signin/sign_in.hpp"

#include <algorithm>
#include <limits>

#include "api/client.hpp"
#include "api/http.hpp"
#include "api/jwt.hpp"
#include "api/workspaces.hpp"
#include "core/error.hpp"
#include "platform/clock.hpp"
#include "serde/write.hpp"
#include "toolkit/tool_call.hpp"
#include "tools/signin/activation.hpp"
#include "tools/signin/device_flow.hpp"
#include "tools/signin/sign_in_texts.hpp"
#include "tools/signin/status.hpp"

namespace vantrel::tools {

using state::ToolResult;
using toolkit::ToolCall;

namespace {

// Clamps the sum to the int64 range instead of overflowing; each guard is arranged so that kMax -
// seconds and kMin - seconds cannot overflow themselves. For example, now = kMax - 10 and seconds
// = 3600 gives kMax rather than a wrapped negative expiry.
std::int64_t plus_seconds(std::int64_t now, std::int64_t seconds) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    if (seconds > 0 && now > kMax - seconds) return kMax;
    if (seconds < 0 && now < kMin - seconds) return kMin;
    return now + seconds;
}

}  // namespace

// success keeps its default false and the workspaces stay empty, so the caller sees only next_step
// and the reason.
LoginResult login_failure(std::string error) {
    LoginResult result;
    result.next_step = "login";
    result.error = std::move(error);
    return result;
}

api::TokenResponse login_with_password(const state::AppState& state, const std::string& username,
                                       const std::string& password) {
    api::HttpClient client(state.config.request_timeout_seconds, {});
    api::HttpRequest request;
    request.method = "POST";
    request.url = state.api_client.base_url + "/auth/login";
    request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    request.body = api::form_urlencode({{"username", username}, {"password", password}});
    request.redirects = api::RedirectRule::SameOrigin;
    api::HttpResponse response;
    // Transport failures are rethrown as the ClientError of request_failure, so callers only ever
    // handle ClientError.
    try {
        response = client.send(request);
    } catch (const api::HttpFailure& failure) {
        throw api::request_failure(failure);
    }
    // 401 is tested before the 2xx range, so it always yields the fixed invalid-credentials text,
    // whatever body the backend sends.
    if (response.status == 401) throw api::api_error_with_status(401, texts::kInvalidCredentials);
    if (response.status >= 200 && response.status <= 299) {
        // A 2xx reply whose body could not be read is rejected before any decoding is tried.
        if (response.body_failed) throw api::ClientError::network_error("error decoding response body");
        return api::decode_reply<api::TokenResponse>(response.body);
    }
    // For any other status, the message is the status's standard text when the body failed, else
    // the body decoded by its content-type, with an empty type when the header is absent.
    throw api::api_error_with_status(
        response.status, response.body_failed
                             ? api::status_text(response.status)
                             : api::decode_body_text(response.body, response.header("content-type").value_or("")));
}

db::StoredAuthTokens build_stored_tokens(const std::string& access_token, std::string refresh_token,
                                         std::optional<std::int64_t> expires_in, std::int64_t default_lifetime,
                                         std::optional<std::string> fallback_email, std::int64_t now) {
    api::JwtClaims claims;
    // Any std::exception from decoding leaves default claims, so a token that is not a readable
    // JWT still signs in and falls back to expires_in and the fallback e-mail.
    try {
        claims = api::decode_jwt_claims(access_token);
    } catch (const std::exception&) {
        claims = api::JwtClaims{};
    }
    db::StoredAuthTokens tokens;
    tokens.access_token = access_token;
    tokens.refresh_token = std::move(refresh_token);
    // The exp claim wins even over expires_in. Example: with no exp, expires_in absent, a default
    // of 3600 and now = 1000, the expiry is 4600.
    tokens.expires_at = claims.exp ? *claims.exp : plus_seconds(now, expires_in.value_or(default_lifetime));
    tokens.user_email = claims.email ? std::move(claims.email) : std::move(fallback_email);
    tokens.user_id = std::move(claims.sub);
    return tokens;
}

// The disk is written first, so a throw from the save leaves memory untouched.
void store_sign_in(state::AppState& state, const db::StoredAuthTokens& tokens) {
    state.db.lock([&](db::Connection& connection) { db::save_auth_tokens(connection, tokens, std::nullopt); });
    state.auth_tokens.set(tokens);
    // The row now names no workspace; memory follows, so a new user never sends the last one's.
    state.active_workspace_id.set(std::nullopt);
}

LoginResult complete_sign_in(const state::SharedState& state, state::UserContextCell& context,
                             const std::string& access_token, std::string refresh_token,
                             std::optional<std::int64_t> expires_in, std::int64_t default_lifetime,
                             std::optional<std::string> username) {
    // An unreadable clock counts as 0, so a token without exp expires at the bare lifetime; 3600,
    // for example, is shown as 1970-01-01T01:00:00Z.
    const std::int64_t now = platform::unix_seconds().value_or(0);
    db::StoredAuthTokens tokens = build_stored_tokens(access_token, std::move(refresh_token), expires_in,
                                                      default_lifetime, std::move(username), now);

    // The e-mail shown: the backend's when it gives one, else the stored one.
    std::optional<std::string> shown_email;
    // A failed /auth/me is ignored, and the e-mail from the token row is shown instead.
    try {
        shown_email = api::api_get_me(state->api_client, access_token).email;
    } catch (const api::ClientError&) {
    }
    if (!shown_email) shown_email = tokens.user_email;

    std::vector<api::WorkspaceSummary> workspaces;
    // A failed workspace list is ignored and leaves the list empty, which ends in next_step
    // "select_workspace" with no entries offered.
    try {
        workspaces = api::api_list_workspaces(state->api_client, access_token);
    } catch (const api::ClientError&) {
    }
    // Only the first workspace marked active is taken; an absent is_active counts as false.
    auto marked = std::find_if(workspaces.begin(), workspaces.end(),
                               [](const api::WorkspaceSummary& w) { return w.is_active.value_or(false); });
    std::optional<std::string> to_activate;
    if (marked != workspaces.end()) to_activate = marked->id;

    LoginResult result;
    // Every workspace is listed, even when one is about to be activated.
    result.workspaces = collect_workspace_entries(workspaces);
    // This must come before activate_workspace, because store_sign_in clears active_workspace_id
    // and would undo an earlier activation. If it throws, nothing is activated and the exception
    // leaves complete_sign_in.
    store_sign_in(*state, tokens);
    result.expires_at = format_unix_timestamp(tokens.expires_at);
    if (to_activate) {
        activate_workspace(state, context, *to_activate);
        result.next_step = "ready";
    } else {
        result.next_step = "select_workspace";
    }
    result.success = true;
    result.user_email = std::move(shown_email);
    return result;
}

LoginResult login_body(const state::SharedState& state, state::UserContextCell& context,
                       std::optional<bool> use_device_flow, const std::optional<std::string>& username,
                       const std::optional<std::string>& password) {
    // Only an explicit true selects the device branch; false or absent goes on to the password
    // checks.
    if (use_device_flow.value_or(false)) return device_login_step(state, context);
    // username is checked before password, so when both are missing the error names the username.
    if (!username) throw Error(std::string(texts::kUsernameRequired));
    if (!password) throw Error(std::string(texts::kPasswordRequired));
    api::TokenResponse reply = login_with_password(*state, *username, *password);
    // The username doubles as the stored e-mail when the token has no email claim.
    return complete_sign_in(state, context, reply.access_token, std::move(reply.refresh_token), reply.expires_in,
                            kPasswordTokenLifetime, *username);
}

std::string login_text(const state::SharedState& state, state::UserContextCell& context,
                       std::optional<bool> use_device_flow, const std::optional<std::string>& username,
                       const std::optional<std::string>& password) {
    LoginResult result;
    // Only ClientError and vantrel::Error become failure answers; any other exception propagates
    // out of login_text.
    try {
        result = login_body(state, context, use_device_flow, username, password);
    } catch (const api::ClientError& e) {
        result = login_failure(e.text());
    } catch (const Error& e) {
        result = login_failure(e.message());
    }
    return serde::to_text(result, serde::Style::Pretty);
}

ToolResult login_tool_body(ToolCall& call, std::optional<bool> use_device_flow, std::optional<std::string> username,
                           std::optional<std::string> password) {
    return ToolResult::text(login_text(call.shared_state(), call.context(), use_device_flow, username, password));
}

}  // namespace vantrel::tools
