#include "state/token_freshness.hpp"

#include <limits>

#include "api/auth.hpp"
#include "api/bodies.hpp"
#include "api/http.hpp"
#include "core/log.hpp"
#include "db/auth_store.hpp"
#include "platform/clock.hpp"
#include "state/app_state.hpp"

namespace vantrel::state {
namespace {

constexpr std::string_view kTarget = "vantrel_tool::server";

bool is_fresh(const db::StoredAuthTokens& tokens, Clock clock) {
    // A clock before 1970 counts as the end of time: the token is always expiring.
    std::int64_t now = clock().value_or(std::numeric_limits<std::int64_t>::max());
    // Compare without overflow: expires_at - now >= 60.
    if (now > 0 && tokens.expires_at < std::numeric_limits<std::int64_t>::min() + now) return false;
    return tokens.expires_at - now >= kTokenFreshnessSeconds;
}

}  // namespace

void stop_waiting_when_cancelled() {
    if (api::CancelScope::cancelled())
        throw api::ClientError::stopped("request stopped while waiting for the access token");
}

std::string ensure_valid_token(AppState& state) { return ensure_valid_token(state, &platform::unix_seconds); }

std::string ensure_valid_token(AppState& state, Clock clock) {
    // 1. The common path: a shared look.
    std::optional<std::string> fresh = state.auth_tokens.read([&](const std::optional<db::StoredAuthTokens>& slot) {
        if (!slot) throw api::ClientError::not_authenticated();
        return is_fresh(*slot, clock) ? std::optional<std::string>(slot->access_token) : std::nullopt;
    }, stop_waiting_when_cancelled);
    if (fresh) return *fresh;

    // 2. The workspace written with the refreshed row.
    std::optional<std::string> workspace_id = state.active_workspace_id.get();

    // 3-11 under the write lock: callers queued behind a refresh find the new token fresh. The
    // lock is held across the refresh request, which a cancel stops like any other.
    return state.auth_tokens.write([&](std::optional<db::StoredAuthTokens>& slot) -> std::string {
        if (!slot) throw api::ClientError::not_authenticated();
        if (is_fresh(*slot, clock)) return slot->access_token;

        db::StoredAuthTokens refreshed;
        refreshed.user_email = slot->user_email;
        refreshed.user_id = slot->user_id;
        log::info(kTarget, "access token expired, attempting refresh");
        api::TokenResponse reply;
        try {
            reply = api::api_post_credential<api::TokenResponse>(
                state.api_client, "/auth/refresh", api::json_body(api::RefreshTokenBody{slot->refresh_token}));
        } catch (const api::ClientError& e) {
            log::warn(kTarget, "token refresh failed: " + e.text());
            throw api::ClientError::token_expired();
        }

        std::int64_t now = clock().value_or(0);
        refreshed.access_token = std::move(reply.access_token);
        refreshed.refresh_token = std::move(reply.refresh_token);
        std::int64_t lifetime = reply.expires_in.value_or(kDefaultRefreshedLifetime);
        constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
        refreshed.expires_at = lifetime > kMax - now ? kMax : now + lifetime;

        state.db.lock([&](db::Connection& connection) {
            try {
                db::save_auth_tokens(connection, refreshed, workspace_id);
            } catch (const Error& e) {
                log::warn(kTarget, "failed to persist refreshed token: " + e.message());
            }
        });
        log::info(kTarget, "access token refreshed successfully");
        slot = refreshed;
        return refreshed.access_token;
    }, stop_waiting_when_cancelled);
}

}  // namespace vantrel::state
