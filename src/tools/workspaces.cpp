// The workspace (org) catalogue tools: each tool's input record, body and definition, side by side.

#include "tools/workspaces.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "serde/describe.hpp"
#include "tools/catalogue_paging.hpp"
#include "tools/tool.hpp"

namespace vantrel::tools {

// ---- list_workspaces ---------------------------------------------------------------------------

namespace {

// Both paging fields are optional, so a call may leave out either one. Their docs are the shared
// kLimitDoc and kOffsetDoc texts.
struct ListWorkspacesInput {
    std::optional<std::uint32_t> limit;
    std::optional<std::uint32_t> offset;
};
// The record name and field names set here become the published input schema and the argument keys
// that from_arguments decodes.
inline auto describe(serde::of<ListWorkspacesInput>) {
    return serde::record<ListWorkspacesInput>(
        "ListWorkspacesInput", serde::field("limit", &ListWorkspacesInput::limit).doc(kLimitDoc),
        serde::field("offset", &ListWorkspacesInput::offset).doc(kOffsetDoc));
}

// The input is ignored, and every call gets the not_available_yet error line instead of a list.
ToolResult do_list_workspaces(ToolCall& call, const ListWorkspacesInput&) { return not_available_yet(call); }

}  // namespace

// The module "workspaces" makes the span target end in "::tools::workspaces". The span name falls
// back to "do_list_workspaces".
ToolEntry list_workspaces_tool() {
    return tool<ListWorkspacesInput>("list_workspaces", R"(List workspaces (orgs) the authenticated user belongs to.)",
                                     do_list_workspaces, {.module = "workspaces"});
}

// ---- get_workspace -----------------------------------------------------------------------------

namespace {

// workspace_id is a plain string, not optional like the paging fields of list_workspaces.
struct GetWorkspaceInput {
    std::string workspace_id;
};
// The doc text here is what the schema shows callers for workspace_id.
inline auto describe(serde::of<GetWorkspaceInput>) {
    return serde::record<GetWorkspaceInput>(
        "GetWorkspaceInput",
        serde::field("workspace_id", &GetWorkspaceInput::workspace_id).doc(R"(ID of the workspace (org) to fetch.)"));
}

// Like do_list_workspaces, this body ignores its input and answers with the not-available error.
ToolResult do_get_workspace(ToolCall& call, const GetWorkspaceInput&) { return not_available_yet(call); }

}  // namespace

ToolEntry get_workspace_tool() {
    return tool<GetWorkspaceInput>("get_workspace", R"(Fetch full details for a single workspace (org) by ID.)",
                                   do_get_workspace, {.module = "workspaces"});
}

}  // namespace vantrel::tools
