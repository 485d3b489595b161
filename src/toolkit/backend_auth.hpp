#pragma once
// The credentials every backend call of a tool body carries.

#include "api/client.hpp"

namespace vantrel::state {
struct AppState;
}

namespace vantrel::toolkit {

// A fresh access token (refreshed first when it is about to expire), then a copy of the active
// workspace id taken under its lock, which is released at once. No lock is held afterwards.
// Throws ClientError: NotAuthenticated when nobody is signed in, TokenExpired when the refresh fails.
api::Auth backend_auth(state::AppState& state);

}  // namespace vantrel::toolkit
