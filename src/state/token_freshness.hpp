#pragma once
// The access token handed to every backend call: refreshed first when fewer than 60 seconds of
// its validity remain, with exactly one refresh in flight at a time.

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
// signed in, TokenExpired when the refresh fails for any reason.
std::string ensure_valid_token(AppState& state);
std::string ensure_valid_token(AppState& state, Clock clock);

}  // namespace vantrel::state
