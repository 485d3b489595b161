#pragma once
// The platform-reference tools: the outside platforms (Jira, Figma, Google Drive, Notion, …) with
// their capabilities, items of those platforms created or linked as platform references of a
// stage, listed, read and unlinked, and a workspace connector connected to an effort.

#include "state/tool_table.hpp"

namespace vantrel::tools {

state::ToolEntry list_platform_capabilities_tool();
state::ToolEntry create_platform_ref_tool();
state::ToolEntry link_platform_ref_tool();
state::ToolEntry list_platform_refs_tool();
state::ToolEntry get_platform_ref_tool();
state::ToolEntry unlink_platform_ref_tool();
state::ToolEntry connect_platform_tool();

}  // namespace vantrel::tools
