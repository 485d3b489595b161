#pragma once
// vantrel_login and the sign-in completion both of its branches share: the password branch (one
// form POST to /auth/login) lives here, the device branch in device_flow.hpp. A completed
// sign-in stores the tokens on disk and in memory and activates the workspace the backend marks
// active.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/auth.hpp"
#include "db/auth_store.hpp"
#include "serde/describe.hpp"
#include "state/app_state.hpp"
#include "state/tool_table.hpp"
#include "tools/signin/onboarding_state.hpp"

namespace vantrel::toolkit {
class ToolCall;
}

namespace vantrel::tools {

// Every answer of vantrel_login, success or not.
struct LoginResult {
    bool success = false;
    std::optional<std::string> user_email;
    std::optional<std::string> expires_at;
    std::vector<WorkspaceEntry> workspaces;
    std::string next_step;  // "ready", "select_workspace", "approve_device" or "login"
    std::optional<DeviceLoginProgress> device_flow;
    std::optional<std::string> error;
};
inline auto describe(serde::of<LoginResult>) {
    return serde::record<LoginResult>("LoginResult",
        serde::field("success", &LoginResult::success),
        serde::field("user_email", &LoginResult::user_email),
        serde::field("expires_at", &LoginResult::expires_at),
        serde::field("workspaces", &LoginResult::workspaces),
        serde::field("next_step", &LoginResult::next_step),
        serde::field("device_flow", &LoginResult::device_flow),
        serde::field("error", &LoginResult::error));
}

// Access-token lifetimes assumed when neither the token nor the reply gives one.
inline constexpr std::int64_t kPasswordTokenLifetime = 3600;
inline constexpr std::int64_t kDeviceTokenLifetime = 1800;

// The answer of a call that did not sign in: next_step "login" and the reason.
LoginResult login_failure(std::string error);

// POST {base}/auth/login with the form pairs username and password, on a client of its own
// (the configured time-out, none of the backend client's default headers). Throws ClientError:
// 401 is ApiError 401 "Invalid credentials"; another non-2xx status is ApiError with the body
// text; a 2xx body that is no TokenResponse is NetworkError "error decoding response body".
api::TokenResponse login_with_password(const state::AppState& state, const std::string& username,
                                       const std::string& password);

// The row a sign-in stores: expiry from the token's exp claim, else now + expires_in, else now +
// the default lifetime; e-mail from the email claim, else `fallback_email`; user id from sub.
// A token whose claims cannot be read counts as having none.
db::StoredAuthTokens build_stored_tokens(const std::string& access_token, std::string refresh_token,
                                         std::optional<std::int64_t> expires_in, std::int64_t default_lifetime,
                                         std::optional<std::string> fallback_email, std::int64_t now);

// Saves the row (with no active workspace) and then holds it in memory; the in-memory active
// workspace goes too, so nobody sends the previous user's workspace. Throws vantrel::Error
// "saving auth_tokens to database"; then nothing is stored on disk or in memory.
void store_sign_in(state::AppState& state, const db::StoredAuthTokens& tokens);

// The completion of both branches: reads the claims, asks /auth/me (for the e-mail shown) and
// the workspace list, stores the tokens and activates the first workspace marked active.
// Throws vantrel::Error when storing or activating fails.
LoginResult complete_sign_in(const state::SharedState& state, state::UserContextCell& context,
                             const std::string& access_token, std::string refresh_token,
                             std::optional<std::int64_t> expires_in, std::int64_t default_lifetime,
                             std::optional<std::string> username);

// One call of vantrel_login with its decoded fields: the device branch when `use_device_flow`
// is true, else the password branch. Throws vantrel::Error or api::ClientError for a failure.
LoginResult login_body(const state::SharedState& state, state::UserContextCell& context,
                       std::optional<bool> use_device_flow, const std::optional<std::string>& username,
                       const std::optional<std::string>& password);

// The tool's text: the pretty LoginResult; a failure as the LoginResult of login_failure.
std::string login_text(const state::SharedState& state, state::UserContextCell& context,
                       std::optional<bool> use_device_flow, const std::optional<std::string>& username,
                       const std::optional<std::string>& password);
state::ToolResult login_tool_body(toolkit::ToolCall& call, std::optional<bool> use_device_flow, std::optional<std::string> username,
                                  std::optional<std::string> password);

}  // namespace vantrel::tools
