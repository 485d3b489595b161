// The workspace (org) catalogue tools: each tool's input record, body and definition, side by side.

#include "tools/catalogue/workspaces.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/workspaces.hpp"
#include "serde/describe.hpp"
#include "state/token_freshness.hpp"
#include "toolkit/tool.hpp"
#include "tools/catalogue/catalogue_paging.hpp"

namespace vantrel::tools {

using state::ToolEntry;
using state::ToolResult;
using toolkit::ToolCall;
using toolkit::pretty;
using toolkit::tool;

// ---- list_workspaces ---------------------------------------------------------------------------

namespace {

// Only paging: there are no filters, and the whole list is fetched before the page is cut.
struct ListWorkspacesInput {
    std::optional<std::uint32_t> limit;
    std::optional<std::uint32_t> offset;
};
inline auto describe(serde::of<ListWorkspacesInput>) {
    return serde::record<ListWorkspacesInput>(
        "ListWorkspacesInput", serde::field("limit", &ListWorkspacesInput::limit).doc(kLimitDoc),
        serde::field("offset", &ListWorkspacesInput::offset).doc(kOffsetDoc));
}

// One workspace of the list; whether it is the active one is not shown.
struct WorkspaceListEntry {
    std::string id;
    std::string name;
    // Optional in the backend's summary and carried over as is; any other summary fields are
    // dropped when the entries are built.
    std::optional<std::string> subscription_tier;
};
inline auto describe(serde::of<WorkspaceListEntry>) {
    return serde::record<WorkspaceListEntry>(
        "WorkspaceListEntry", serde::field("id", &WorkspaceListEntry::id),
        serde::field("name", &WorkspaceListEntry::name),
        serde::field("subscription_tier", &WorkspaceListEntry::subscription_tier));
}

// limit and offset echo the effective page, not the raw input, so absent values show the ones
// actually applied.
struct WorkspaceList {
    std::vector<WorkspaceListEntry> workspaces;
    std::uint32_t limit = 0;
    std::uint32_t offset = 0;
};
inline auto describe(serde::of<WorkspaceList>) {
    return serde::record<WorkspaceList>(
        "WorkspaceList", serde::field("workspaces", &WorkspaceList::workspaces),
        serde::field("limit", &WorkspaceList::limit), serde::field("offset", &WorkspaceList::offset));
}

// Needs no active workspace: the backend answers the user's whole list, and the page is cut here.
ToolResult do_list_workspaces(ToolCall& call, const ListWorkspacesInput& input) {
    // A bare token from ensure_valid_token is sent, not the api::Auth value that the other
    // catalogue bodies build with backend_auth.
    const std::string token = state::ensure_valid_token(call.state());
    const Page page = effective_page(input.limit, input.offset);
    std::vector<api::WorkspaceSummary> workspaces =
        cut_page(api::api_list_workspaces(call.state().api_client, token), page);
    // The entries are filled below. The page fields are set now, from the same Page used for the
    // cut.
    WorkspaceList list{{}, page.limit, page.offset};
    list.workspaces.reserve(workspaces.size());
    // Each summary's strings are moved rather than copied, since the fetched vector is not read
    // after this loop.
    for (auto& w : workspaces)
        list.workspaces.push_back({std::move(w.id), std::move(w.name), std::move(w.subscription_tier)});
    return pretty(list);
}

}  // namespace

// No span_fields or ids are given, since the list names no single workspace.
ToolEntry list_workspaces_tool() {
    return tool<ListWorkspacesInput>("list_workspaces", R"(List workspaces (orgs) the authenticated user belongs to.)",
                                     do_list_workspaces, {.module = "workspaces"});
}

// ---- get_workspace -----------------------------------------------------------------------------

namespace {

struct GetWorkspaceInput {
    std::string workspace_id;
};
inline auto describe(serde::of<GetWorkspaceInput>) {
    return serde::record<GetWorkspaceInput>(
        "GetWorkspaceInput",
        serde::field("workspace_id", &GetWorkspaceInput::workspace_id).doc(R"(ID of the workspace (org) to fetch.)"));
}

// The workspace as the backend answers it; the active workspace is neither read nor changed.
ToolResult do_get_workspace(ToolCall& call, const GetWorkspaceInput& input) {
    // This uses the same bare token as the list. workspace_id is passed as given, with no check
    // against the user's list.
    const std::string token = state::ensure_valid_token(call.state());
    return pretty(api::api_get_workspace(call.state().api_client, token, input.workspace_id));
}

}  // namespace

ToolEntry get_workspace_tool() {
    return tool<GetWorkspaceInput>("get_workspace", R"(Fetch full details for a single workspace (org) by ID.)",
                                   do_get_workspace,
                                   {.module = "workspaces", .span_fields = {{"workspace_id"}}, .ids = {"workspace_id"}});
}

}  // namespace vantrel::tools
