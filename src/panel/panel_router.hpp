#pragma once
// The local panel server's router: the routes behind the local secret, the open routes
// (GET /health, GET /auth/status), and the MCP service nested at /mcp by start-up.

#include <string>

#include "http_server/router.hpp"
#include "state/app_state.hpp"

namespace vantrel::panel {

// The panel routes, with the local-secret check in front of the guarded ones. The routes that
// call the backend, wait for an access token (GET /auth/status among them) or write the database
// (POST /onboarding/reset) run on the runtime's panel lane, the others but /health on its control
// lane, all under the stop's cancel (AppState::stopping). Start-up nests the MCP service at
// "/mcp" in the result.
http_server::Router build_panel_router(const state::SharedState& state);

// The check in front of the guarded routes: the first "x-vantrel-local-secret" header must
// consist of tab or 0x20..0x7E bytes and equal `secret` byte for byte (compared in constant
// time); otherwise 401 {"error":"unauthorized"} and the handler does not run.
http_server::Middleware require_local_secret(std::string secret);

// True when `value` passes the check against `secret`.
bool local_secret_matches(std::string_view value, std::string_view secret);

// GET /health: 200 {"status":"ok","version":"0.0.38"}.
http_server::Response health();

// POST /v1/logs: a body read as JSON goes to the telemetry intake when telemetry runs, and is
// dropped otherwise; the answer is 200 "{}" either way.
http_server::Response post_panel_logs(const state::SharedState& state, const http_server::Request& request);

}  // namespace vantrel::panel
