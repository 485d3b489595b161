#pragma once
// Sign-in, status, workspace choice, sign-out and onboarding: tools of the base router.

#include "state/tool_table.hpp"

namespace vantrel::tools {

ToolEntry vantrel_status_tool();
ToolEntry vantrel_login_tool();
ToolEntry switch_workspace_tool();
ToolEntry vantrel_logout_tool();
ToolEntry vantrel_complete_onboarding_tool();

}  // namespace vantrel::tools
