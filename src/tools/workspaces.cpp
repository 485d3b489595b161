// The workspace (org) catalogue tools: each tool's input record, body and definition, side by side.

#include "tools/workspaces.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "serde/describe.hpp"
#include "tools/catalogue_paging.hpp"
#include "tools/tool.hpp"

namespace vantrel {

// ---- list_workspaces ---------------------------------------------------------------------------

namespace tools {
namespace {

struct ListWorkspacesInput {
    std::optional<std::uint32_t> limit;
    std::optional<std::uint32_t> offset;
};

ToolResult do_list_workspaces(ToolCall& call, const ListWorkspacesInput&) { return not_available_yet(call); }

}  // namespace
}  // namespace tools

template <>
inline const auto serde::describe<tools::ListWorkspacesInput> = serde::record<tools::ListWorkspacesInput>(
    "ListWorkspacesInput", serde::field("limit", &tools::ListWorkspacesInput::limit).doc(tools::kLimitDoc),
    serde::field("offset", &tools::ListWorkspacesInput::offset).doc(tools::kOffsetDoc));

tools::ToolEntry tools::list_workspaces_tool() {
    return tool<ListWorkspacesInput>("list_workspaces", R"(List workspaces (orgs) the authenticated user belongs to.)",
                                     do_list_workspaces, {.module = "workspaces"});
}

// ---- get_workspace -----------------------------------------------------------------------------

namespace tools {
namespace {

struct GetWorkspaceInput {
    std::string workspace_id;
};

ToolResult do_get_workspace(ToolCall& call, const GetWorkspaceInput&) { return not_available_yet(call); }

}  // namespace
}  // namespace tools

template <>
inline const auto serde::describe<tools::GetWorkspaceInput> = serde::record<tools::GetWorkspaceInput>(
    "GetWorkspaceInput",
    serde::field("workspace_id", &tools::GetWorkspaceInput::workspace_id).doc(R"(ID of the workspace (org) to fetch.)"));

tools::ToolEntry tools::get_workspace_tool() {
    return tool<GetWorkspaceInput>("get_workspace", R"(Fetch full details for a single workspace (org) by ID.)",
                                   do_get_workspace, {.module = "workspaces"});
}

}  // namespace vantrel
