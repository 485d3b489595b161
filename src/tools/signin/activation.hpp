#pragma once
// Workspace activation: the one step that makes a workspace the one the agent works in. It stores
// the id in the sign-in row and in memory, empties the caller's working context, merges the
// workspace tools into the live router, announces the changed tool list and moves the workspace
// event channel to the new workspace. Sign-in, switch_workspace, the status report and the
// panel's device sign-in run it.

#include <string>

#include "state/app_state.hpp"

namespace vantrel::tools {

// The empty working context of `current`'s session: every field cleared except the client's
// session id, which belongs to the connection and is only learnt at initialize.
state::UserContext empty_context_of(const state::UserContext& current);

// Runs every step, also for the workspace already active. Throws vantrel::Error "updating
// active_workspace_id in database" (over the SQLite error) when the row cannot be updated; then
// nothing has changed. No later step fails it: a channel that cannot connect is logged as a
// warning and leaves the channel slot empty. Blocks for as long as the channel connect takes
// (at most its 15-second bound); run it on a blocking-pool thread.
void activate_workspace(const state::SharedState& state, state::UserContextCell& context, const std::string& workspace_id);

}  // namespace vantrel::tools
