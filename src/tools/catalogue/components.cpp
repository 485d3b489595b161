// The component catalogue tools: each tool's input record, body and definition, side by side.

#include "tools/catalogue/components.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/components.hpp"
#include "serde/describe.hpp"
#include "toolkit/answer.hpp"
#include "toolkit/backend_auth.hpp"
#include "toolkit/tool.hpp"
#include "tools/catalogue/catalogue_entries.hpp"
#include "tools/catalogue/catalogue_paging.hpp"

namespace vantrel::tools {

using state::ToolEntry;
using state::ToolResult;
using toolkit::ToolCall;
using toolkit::backend_auth;
using toolkit::pretty;
using toolkit::tool;
using toolkit::web_base;

// ---- list_components ---------------------------------------------------------------------------

namespace {

// Input of list_components; all three fields are optional, and the search text is passed to the
// backend unchanged.
struct ListComponentsInput {
    std::optional<std::string> search;
    std::optional<std::uint32_t> limit;
    std::optional<std::uint32_t> offset;
};
// Limit and offset reuse kLimitDoc and kOffsetDoc, so every catalogue list tool publishes the same
// paging text.
inline auto describe(serde::of<ListComponentsInput>) {
    return serde::record<ListComponentsInput>(
        "ListComponentsInput",
        serde::field("search", &ListComponentsInput::search).doc(R"(Optional free-text search string.)"),
        serde::field("limit", &ListComponentsInput::limit).doc(kLimitDoc),
        serde::field("offset", &ListComponentsInput::offset).doc(kOffsetDoc));
}

// One listed component; its description is not shown.
struct ComponentListEntry {
    std::string id;
    std::string name;
    std::optional<std::string> component_type;
};
inline auto describe(serde::of<ComponentListEntry>) {
    return serde::record<ComponentListEntry>(
        "ComponentListEntry", serde::field("id", &ComponentListEntry::id),
        serde::field("name", &ComponentListEntry::name),
        serde::field("component_type", &ComponentListEntry::component_type));
}

// Answer of list_components: the entries plus the limit and offset actually used after defaults
// and the 200 cap.
struct ComponentList {
    std::vector<ComponentListEntry> components;
    // Zero only as a default; the body always fills limit and offset from the effective page.
    std::uint32_t limit = 0;
    std::uint32_t offset = 0;
};
inline auto describe(serde::of<ComponentList>) {
    return serde::record<ComponentList>(
        "ComponentList", serde::field("components", &ComponentList::components),
        serde::field("limit", &ComponentList::limit), serde::field("offset", &ComponentList::offset));
}

// The backend searches and pages; every component it answers is listed, in its order.
ToolResult do_list_components(ToolCall& call, const ListComponentsInput& input) {
    const api::Auth auth = backend_auth(call.state());
    // An absent limit becomes 50 and an absent offset 0; a limit of 500 becomes 200, and a limit
    // of 0 stays 0 and is sent as 0.
    const Page page = effective_page(input.limit, input.offset);
    // The effective page, not the raw input, goes to the backend, so no cut_page is applied to
    // what comes back.
    std::vector<api::ComponentSummary> components =
        api::api_list_components(call.state().api_client, auth, page.limit, page.offset, input.search);
    // The echoed limit is the one asked for, not the count returned: 3 components answered for
    // limit 50 still report limit 50.
    ComponentList list{{}, page.limit, page.offset};
    list.components.reserve(components.size());
    for (auto& c : components)
        list.components.push_back({std::move(c.id), std::move(c.name), std::move(c.component_type)});
    return pretty(list);
}

}  // namespace

// Registered in the components module with neither span fields nor ids, unlike the tools below
// that take a component id.
ToolEntry list_components_tool() {
    return tool<ListComponentsInput>("list_components", R"(List components. Optional free-text search.)",
                                     do_list_components, {.module = "components"});
}

// ---- get_component -----------------------------------------------------------------------------

namespace {

// Required; no check is made here, so an empty id is passed to the backend as it stands.
struct GetComponentInput {
    std::string component_id;
};
inline auto describe(serde::of<GetComponentInput>) {
    return serde::record<GetComponentInput>(
        "GetComponentInput",
        serde::field("component_id", &GetComponentInput::component_id).doc(R"(ID of the component to fetch.)"));
}

// The component with the link to its page.
struct ComponentView {
    std::string id;
    std::string name;
    std::optional<std::string> component_type;
    std::optional<std::string> description;
    // Built here from web_base, not answered by the backend.
    std::string vantrel_url;
};
inline auto describe(serde::of<ComponentView>) {
    return serde::record<ComponentView>(
        "ComponentView", serde::field("id", &ComponentView::id), serde::field("name", &ComponentView::name),
        serde::field("component_type", &ComponentView::component_type),
        serde::field("description", &ComponentView::description),
        serde::field("vantrel_url", &ComponentView::vantrel_url));
}

// The link names the component by the id the backend answered, not the one asked for.
ToolResult do_get_component(ToolCall& call, const GetComponentInput& input) {
    api::Component component =
        api::api_get_component(call.state().api_client, backend_auth(call.state()), input.component_id);
    // Built before the view below moves component.id away; since web_base has trailing slashes
    // trimmed, the link has exactly one slash before "components".
    std::string link = std::string(web_base(call.state())) + "/components/" + component.id;
    // Every field is moved out of the backend record, which is not read again.
    return pretty(ComponentView{std::move(component.id), std::move(component.name), std::move(component.component_type),
                                std::move(component.description), std::move(link)});
}

}  // namespace

// Both span_fields and ids name component_id.
ToolEntry get_component_tool() {
    return tool<GetComponentInput>("get_component", R"(Fetch full details for a single component by ID.)",
                                   do_get_component,
                                   {.module = "components", .span_fields = {{"component_id"}}, .ids = {"component_id"}});
}

// ---- list_component_releases -------------------------------------------------------------------

namespace {

// component_id is required; limit and offset follow the shared paging rules of
// catalogue_paging.hpp.
struct ListComponentReleasesInput {
    std::string component_id;
    std::optional<std::uint32_t> limit;
    std::optional<std::uint32_t> offset;
};
inline auto describe(serde::of<ListComponentReleasesInput>) {
    return serde::record<ListComponentReleasesInput>(
        "ListComponentReleasesInput",
        serde::field("component_id", &ListComponentReleasesInput::component_id)
            .doc(R"(ID of the component whose releases to list.)"),
        serde::field("limit", &ListComponentReleasesInput::limit).doc(kLimitDoc),
        serde::field("offset", &ListComponentReleasesInput::offset).doc(kOffsetDoc));
}

// Answer of list_component_releases: the kept entries and the page used to cut them.
struct ReleaseList {
    std::vector<ReleaseListEntry> releases;
    std::uint32_t limit = 0;
    std::uint32_t offset = 0;
};
inline auto describe(serde::of<ReleaseList>) {
    return serde::record<ReleaseList>(
        "ReleaseList", serde::field("releases", &ReleaseList::releases),
        serde::field("limit", &ReleaseList::limit), serde::field("offset", &ReleaseList::offset));
}

// The backend answers every release of the component at once; the page echoed is the page cut
// here.
ToolResult do_list_releases(ToolCall& call, const ListComponentReleasesInput& input) {
    const api::Auth auth = backend_auth(call.state());
    // The same defaults and cap as list_components: an absent limit is 50 and a limit of 300
    // becomes 200.
    const Page page = effective_page(input.limit, input.offset);
    std::vector<api::ReleaseSummary> releases =
        cut_page(api::api_list_component_releases(call.state().api_client, auth, input.component_id), page);
    // The cut comes first, so only the kept summaries are converted into entries.
    return pretty(ReleaseList{collect_component_release_entries(std::move(releases)), page.limit, page.offset});
}

}  // namespace

// The span name do_list_releases is given explicitly, with component_id as both span field and id.
ToolEntry list_component_releases_tool() {
    return tool<ListComponentReleasesInput>("list_component_releases", R"(List releases for a component.)",
                                            do_list_releases,
                                            {.module = "components",
                                             .span = "do_list_releases",
                                             .span_fields = {{"component_id"}},
                                             .ids = {"component_id"}});
}

// ---- get_component_release ---------------------------------------------------------------------

namespace {

// Both ids are required by the schema.
struct GetComponentReleaseInput {
    std::string component_id;
    std::string release_id;
};
inline auto describe(serde::of<GetComponentReleaseInput>) {
    return serde::record<GetComponentReleaseInput>(
        "GetComponentReleaseInput",
        serde::field("component_id", &GetComponentReleaseInput::component_id).doc(R"(ID of the parent component.)"),
        serde::field("release_id", &GetComponentReleaseInput::release_id).doc(R"(ID of the release to fetch.)"));
}

// The release with the link to its page.
struct ReleaseView {
    std::string id;
    std::optional<std::string> version;
    std::optional<std::string> status;
    // created_at and notes appear only in this single-release view, not in ReleaseListEntry.
    std::optional<std::string> created_at;
    std::optional<std::string> notes;
    std::string vantrel_url;
};
inline auto describe(serde::of<ReleaseView>) {
    return serde::record<ReleaseView>(
        "ReleaseView", serde::field("id", &ReleaseView::id), serde::field("version", &ReleaseView::version),
        serde::field("status", &ReleaseView::status), serde::field("created_at", &ReleaseView::created_at),
        serde::field("notes", &ReleaseView::notes), serde::field("vantrel_url", &ReleaseView::vantrel_url));
}

// Only the release is asked for; the component id given serves the link alone, beside the id
// the backend answered.
ToolResult do_get_release(ToolCall& call, const GetComponentReleaseInput& input) {
    api::Release release =
        api::api_get_component_release(call.state().api_client, backend_auth(call.state()), input.release_id);
    // With component c1 and answered release r7, the link is the trimmed base followed by
    // "/components/c1/releases/r7".
    std::string link =
        std::string(web_base(call.state())) + "/components/" + input.component_id + "/releases/" + release.id;
    // release.id is moved only after the link has copied it.
    return pretty(ReleaseView{std::move(release.id),         std::move(release.version), std::move(release.status),
                              std::move(release.created_at), std::move(release.notes),   std::move(link)});
}

}  // namespace

// span_fields carry both ids, while ids names release_id alone.
ToolEntry get_component_release_tool() {
    return tool<GetComponentReleaseInput>("get_component_release",
                                          R"(Fetch full details for a specific component release.)", do_get_release,
                                          {.module = "components",
                                           .span = "do_get_release",
                                           .span_fields = {{"component_id"}, {"release_id"}},
                                           .ids = {"release_id"}});
}

// ---- list_component_deployments ----------------------------------------------------------------

namespace {

// component_id is required; limit and offset follow the shared paging rules.
struct ListComponentDeploymentsInput {
    std::string component_id;
    std::optional<std::uint32_t> limit;
    std::optional<std::uint32_t> offset;
};
inline auto describe(serde::of<ListComponentDeploymentsInput>) {
    return serde::record<ListComponentDeploymentsInput>(
        "ListComponentDeploymentsInput",
        serde::field("component_id", &ListComponentDeploymentsInput::component_id)
            .doc(R"(ID of the component whose deployments to list.)"),
        serde::field("limit", &ListComponentDeploymentsInput::limit).doc(kLimitDoc),
        serde::field("offset", &ListComponentDeploymentsInput::offset).doc(kOffsetDoc));
}

// Answer of list_component_deployments; its entries are the DeploymentListEntry type that
// list_deployments also uses.
struct ComponentDeploymentList {
    std::vector<ComponentDeploymentListEntry> deployments;
    std::uint32_t limit = 0;
    std::uint32_t offset = 0;
};
inline auto describe(serde::of<ComponentDeploymentList>) {
    return serde::record<ComponentDeploymentList>(
        "ComponentDeploymentList", serde::field("deployments", &ComponentDeploymentList::deployments),
        serde::field("limit", &ComponentDeploymentList::limit),
        serde::field("offset", &ComponentDeploymentList::offset));
}

// The backend pages; every deployment it answers is listed, also beyond the limit.
ToolResult do_list_component_deployments(ToolCall& call, const ListComponentDeploymentsInput& input) {
    const api::Auth auth = backend_auth(call.state());
    // Absent values become limit 50 and offset 0, and limits above 200 are capped at 200.
    const Page page = effective_page(input.limit, input.offset);
    // The effective limit and offset are sent to the backend and echoed as they are; each answered
    // summary becomes one entry, in the backend's order, with no cut_page.
    return pretty(ComponentDeploymentList{
        collect_component_deployment_entries(api::api_list_component_deployments(
            call.state().api_client, auth, input.component_id, page.limit, page.offset)),
        page.limit, page.offset});
}

}  // namespace

// Registered like get_component: component_id serves as both span field and id, and no span name
// is given.
ToolEntry list_component_deployments_tool() {
    return tool<ListComponentDeploymentsInput>("list_component_deployments", R"(List deployments for a component.)",
                                               do_list_component_deployments,
                                               {.module = "components",
                                                .span_fields = {{"component_id"}},
                                                .ids = {"component_id"}});
}

}  // namespace vantrel::tools
