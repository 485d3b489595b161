// The component catalogue tools: each tool's input record, body and definition, side by side.

#include "tools/components.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "serde/describe.hpp"
#include "tools/catalogue_paging.hpp"
#include "tools/tool.hpp"

namespace vantrel::tools {

// ---- list_components ---------------------------------------------------------------------------

namespace {

// Every field is optional. limit and offset are unsigned 32-bit, so they cannot hold a negative
// count.
struct ListComponentsInput {
    std::optional<std::string> search;
    std::optional<std::uint32_t> limit;
    std::optional<std::uint32_t> offset;
};
// Builds the schema for this input: the record name, plus each field's key and doc text. limit and
// offset share the paging docs from catalogue_paging.
inline auto describe(serde::of<ListComponentsInput>) {
    return serde::record<ListComponentsInput>(
        "ListComponentsInput",
        serde::field("search", &ListComponentsInput::search).doc(R"(Optional free-text search string.)"),
        serde::field("limit", &ListComponentsInput::limit).doc(kLimitDoc),
        serde::field("offset", &ListComponentsInput::offset).doc(kOffsetDoc));
}

ToolResult do_list_components(ToolCall& call, const ListComponentsInput&) { return not_available_yet(call); }

}  // namespace

// Registers the tool under its public name with the description callers see, binds
// do_list_components as its body and files it under the components module.
ToolEntry list_components_tool() {
    return tool<ListComponentsInput>("list_components", R"(List components. Optional free-text search.)",
                                     do_list_components, {.module = "components"});
}

// ---- get_component -----------------------------------------------------------------------------

namespace {

// component_id is a plain string, not an optional, unlike the paging fields of the list inputs.
struct GetComponentInput {
    std::string component_id;
};
// A single-field schema whose key matches the member name.
inline auto describe(serde::of<GetComponentInput>) {
    return serde::record<GetComponentInput>(
        "GetComponentInput",
        serde::field("component_id", &GetComponentInput::component_id).doc(R"(ID of the component to fetch.)"));
}

ToolResult do_get_component(ToolCall& call, const GetComponentInput&) { return not_available_yet(call); }

}  // namespace

// Same module as the other catalogue tools; these options give no span name.
ToolEntry get_component_tool() {
    return tool<GetComponentInput>("get_component", R"(Fetch full details for a single component by ID.)",
                                   do_get_component, {.module = "components"});
}

// ---- list_component_releases -------------------------------------------------------------------

namespace {

// A component id plus the same optional paging pair that list_components takes.
struct ListComponentReleasesInput {
    std::string component_id;
    std::optional<std::uint32_t> limit;
    std::optional<std::uint32_t> offset;
};
// The component_id doc is worded for releases; limit and offset reuse the shared paging texts.
inline auto describe(serde::of<ListComponentReleasesInput>) {
    return serde::record<ListComponentReleasesInput>(
        "ListComponentReleasesInput",
        serde::field("component_id", &ListComponentReleasesInput::component_id)
            .doc(R"(ID of the component whose releases to list.)"),
        serde::field("limit", &ListComponentReleasesInput::limit).doc(kLimitDoc),
        serde::field("offset", &ListComponentReleasesInput::offset).doc(kOffsetDoc));
}

ToolResult do_list_releases(ToolCall& call, const ListComponentReleasesInput&) { return not_available_yet(call); }

}  // namespace

// Unlike list_components and get_component, the options here also name a span, and the name
// matches the body's function name.
ToolEntry list_component_releases_tool() {
    return tool<ListComponentReleasesInput>("list_component_releases", R"(List releases for a component.)",
                                            do_list_releases, {.module = "components", .span = "do_list_releases"});
}

// ---- get_component_release ---------------------------------------------------------------------

namespace {

// Both ids are required strings, because a release is addressed through its parent component.
struct GetComponentReleaseInput {
    std::string component_id;
    std::string release_id;
};
// Each id gets its own doc text so callers can tell the parent id from the release id.
inline auto describe(serde::of<GetComponentReleaseInput>) {
    return serde::record<GetComponentReleaseInput>(
        "GetComponentReleaseInput",
        serde::field("component_id", &GetComponentReleaseInput::component_id).doc(R"(ID of the parent component.)"),
        serde::field("release_id", &GetComponentReleaseInput::release_id).doc(R"(ID of the release to fetch.)"));
}

ToolResult do_get_release(ToolCall& call, const GetComponentReleaseInput&) { return not_available_yet(call); }

}  // namespace

// This tool also names its span after its body function.
ToolEntry get_component_release_tool() {
    return tool<GetComponentReleaseInput>("get_component_release",
                                          R"(Fetch full details for a specific component release.)", do_get_release,
                                          {.module = "components", .span = "do_get_release"});
}

// ---- list_component_deployments ----------------------------------------------------------------

namespace {

// Same shape as ListComponentReleasesInput, with its own record name and doc texts.
struct ListComponentDeploymentsInput {
    std::string component_id;
    std::optional<std::uint32_t> limit;
    std::optional<std::uint32_t> offset;
};
// The record name given here is the one the schema reports, separate from the tool name.
inline auto describe(serde::of<ListComponentDeploymentsInput>) {
    return serde::record<ListComponentDeploymentsInput>(
        "ListComponentDeploymentsInput",
        serde::field("component_id", &ListComponentDeploymentsInput::component_id)
            .doc(R"(ID of the component whose deployments to list.)"),
        serde::field("limit", &ListComponentDeploymentsInput::limit).doc(kLimitDoc),
        serde::field("offset", &ListComponentDeploymentsInput::offset).doc(kOffsetDoc));
}

ToolResult do_list_component_deployments(ToolCall& call, const ListComponentDeploymentsInput&) {
    return not_available_yet(call);
}

}  // namespace

// No span name is given, so the tool takes whatever ToolOptions leaves by default, as
// list_components does.
ToolEntry list_component_deployments_tool() {
    return tool<ListComponentDeploymentsInput>("list_component_deployments", R"(List deployments for a component.)",
                                               do_list_component_deployments, {.module = "components"});
}

}  // namespace vantrel::tools
