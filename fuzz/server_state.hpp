#pragma once
// What the fuzz targets of the MCP transports share: application states over fresh databases in
// the run's temporary folder (which is the application-data folder too), with a backend address
// that refuses connections; a worker pool for tool bodies; and log lines formatted at every level
// and then dropped, so the log form of fuzzed values is exercised too.

#include "mcp/executor.hpp"
#include "state/app_state.hpp"

namespace vantrel::fuzz {

// One state for the whole process: nobody signed in, no tools.
const state::SharedState& server_state();

// A state of its own for one input, so that what one input changes (a sign-out, the context, the
// stored rows) never reaches the next: every tool of the program, a stored sign-in that does not
// expire with an active workspace, and an active effort, stage and artifact in the context. Tool
// bodies get past the token and the context to their own checks; their first backend request
// fails at once (the connection is refused; every request is bounded by a one-second time-out
// all the same). The state's folder goes with the last reference to the state.
state::SharedState signed_in_state();

mcp::Executor worker_pool();

}  // namespace vantrel::fuzz
