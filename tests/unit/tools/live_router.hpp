#pragma once
// Every tool a signed-in session can call: the base tools and the workspace tools together.

#include "tools/routers.hpp"

namespace vantrel::tools {

inline state::ToolTable live_router() {
    state::ToolTable router = build_base_tool_router();
    state::ToolTable workspace = build_workspace_tool_router();
    for (const state::ToolEntry* entry : workspace.entries()) state::insert_route(router, *entry);
    return router;
}

}  // namespace vantrel::tools
