#pragma once
// Every tool a signed-in session can call: the base tools and the workspace tools together.

#include "tools/routers.hpp"

namespace vantrel::tools {

inline ToolTable live_router() {
    ToolTable router = build_base_tool_router();
    ToolTable workspace = build_workspace_tool_router();
    for (const ToolEntry* entry : workspace.entries()) insert_route(router, *entry);
    return router;
}

}  // namespace vantrel::tools
