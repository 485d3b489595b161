#pragma once
// Sign-in, status, workspace choice, sign-out and onboarding: tools of the base router.

#include "state/tool_table.hpp"

namespace vantrel::tools {

state::ToolEntry vantrel_status_tool();
state::ToolEntry vantrel_login_tool();
state::ToolEntry switch_workspace_tool();
state::ToolEntry vantrel_logout_tool();
state::ToolEntry vantrel_complete_onboarding_tool();

}  // namespace vantrel::tools
