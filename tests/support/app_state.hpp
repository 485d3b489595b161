#pragma once
// An AppState for in-process tests: default settings, a fresh database under a temporary
// folder, no sign-in, an empty live router.

#include "state/app_state.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::testing {

state::SharedState make_app_state(const TempDir& dir);

}  // namespace vantrel::testing
