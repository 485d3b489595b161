#pragma once
// What the fuzz targets of the MCP transports share: one process-wide application state over a
// fresh database (no sign-in, a backend address that refuses connections), a worker pool for
// tool bodies, and log lines formatted at every level and then dropped, so the log form of
// fuzzed values is exercised too.

#include "mcp/executor.hpp"
#include "state/app_state.hpp"

namespace vantrel::fuzz {

const state::SharedState& server_state();
mcp::Executor worker_pool();

}  // namespace vantrel::fuzz
