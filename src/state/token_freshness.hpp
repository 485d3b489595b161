#pragma once
// The access token handed to every backend call: refreshed first when fewer than 60 seconds of
// its validity remain, with exactly one refresh in flight at a time. Callers wait for the stored
// tokens in the order they came, and stop waiting as soon as a cancel in force on their thread
// (api::CancelScope) turns true.

#include <cstdint>
#include <optional>
#include <string>

namespace vantrel::state {
struct AppState;
}

namespace vantrel::state {

inline constexpr std::int64_t kTokenFreshnessSeconds = 60;
inline constexpr std::int64_t kDefaultRefreshedLifetime = 1800;

using Clock = std::optional<std::int64_t> (*)();

// The stored access token when fresh, else the token of a successful refresh (persisted to the
// database, a failed write only logged). Throws ClientError: NotAuthenticated when nobody is
// signed in, TokenExpired when the refresh fails for any reason (a cancel that stops its request
// included), and the stopped NetworkError (stopped()) when a cancel ends the wait for the stored
// tokens, as it stops a request.
std::string ensure_valid_token(AppState& state);
std::string ensure_valid_token(AppState& state, Clock clock);

// The check of a wait for the stored tokens (AppState::auth_tokens): throws the stopped
// NetworkError once a cancel in force on the calling thread has turned true.
void stop_waiting_when_cancelled();

}  // namespace vantrel::state
