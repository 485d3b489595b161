// The component catalogue tools: each tool's input record, body and definition, side by side.

#include "tools/components.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "serde/describe.hpp"
#include "tools/catalogue_paging.hpp"
#include "tools/tool.hpp"

namespace vantrel {

// ---- list_components ---------------------------------------------------------------------------

namespace tools {
namespace {

struct ListComponentsInput {
    std::optional<std::string> search;
    std::optional<std::uint32_t> limit;
    std::optional<std::uint32_t> offset;
};

ToolResult do_list_components(ToolCall& call, const ListComponentsInput&) { return not_available_yet(call); }

}  // namespace
}  // namespace tools

template <>
inline const auto serde::describe<tools::ListComponentsInput> = serde::record<tools::ListComponentsInput>(
    "ListComponentsInput",
    serde::field("search", &tools::ListComponentsInput::search).doc(R"(Optional free-text search string.)"),
    serde::field("limit", &tools::ListComponentsInput::limit).doc(tools::kLimitDoc),
    serde::field("offset", &tools::ListComponentsInput::offset).doc(tools::kOffsetDoc));

tools::ToolEntry tools::list_components_tool() {
    return tool<ListComponentsInput>("list_components", R"(List components. Optional free-text search.)",
                                     do_list_components, {.module = "components"});
}

// ---- get_component -----------------------------------------------------------------------------

namespace tools {
namespace {

struct GetComponentInput {
    std::string component_id;
};

ToolResult do_get_component(ToolCall& call, const GetComponentInput&) { return not_available_yet(call); }

}  // namespace
}  // namespace tools

template <>
inline const auto serde::describe<tools::GetComponentInput> = serde::record<tools::GetComponentInput>(
    "GetComponentInput",
    serde::field("component_id", &tools::GetComponentInput::component_id).doc(R"(ID of the component to fetch.)"));

tools::ToolEntry tools::get_component_tool() {
    return tool<GetComponentInput>("get_component", R"(Fetch full details for a single component by ID.)",
                                   do_get_component, {.module = "components"});
}

// ---- list_component_releases -------------------------------------------------------------------

namespace tools {
namespace {

struct ListComponentReleasesInput {
    std::string component_id;
    std::optional<std::uint32_t> limit;
    std::optional<std::uint32_t> offset;
};

ToolResult do_list_releases(ToolCall& call, const ListComponentReleasesInput&) { return not_available_yet(call); }

}  // namespace
}  // namespace tools

template <>
inline const auto serde::describe<tools::ListComponentReleasesInput> = serde::record<tools::ListComponentReleasesInput>(
    "ListComponentReleasesInput",
    serde::field("component_id", &tools::ListComponentReleasesInput::component_id)
        .doc(R"(ID of the component whose releases to list.)"),
    serde::field("limit", &tools::ListComponentReleasesInput::limit).doc(tools::kLimitDoc),
    serde::field("offset", &tools::ListComponentReleasesInput::offset).doc(tools::kOffsetDoc));

tools::ToolEntry tools::list_component_releases_tool() {
    return tool<ListComponentReleasesInput>("list_component_releases", R"(List releases for a component.)",
                                            do_list_releases, {.module = "components", .span = "do_list_releases"});
}

// ---- get_component_release ---------------------------------------------------------------------

namespace tools {
namespace {

struct GetComponentReleaseInput {
    std::string component_id;
    std::string release_id;
};

ToolResult do_get_release(ToolCall& call, const GetComponentReleaseInput&) { return not_available_yet(call); }

}  // namespace
}  // namespace tools

template <>
inline const auto serde::describe<tools::GetComponentReleaseInput> = serde::record<tools::GetComponentReleaseInput>(
    "GetComponentReleaseInput",
    serde::field("component_id", &tools::GetComponentReleaseInput::component_id).doc(R"(ID of the parent component.)"),
    serde::field("release_id", &tools::GetComponentReleaseInput::release_id).doc(R"(ID of the release to fetch.)"));

tools::ToolEntry tools::get_component_release_tool() {
    return tool<GetComponentReleaseInput>("get_component_release",
                                          R"(Fetch full details for a specific component release.)", do_get_release,
                                          {.module = "components", .span = "do_get_release"});
}

// ---- list_component_deployments ----------------------------------------------------------------

namespace tools {
namespace {

struct ListComponentDeploymentsInput {
    std::string component_id;
    std::optional<std::uint32_t> limit;
    std::optional<std::uint32_t> offset;
};

ToolResult do_list_component_deployments(ToolCall& call, const ListComponentDeploymentsInput&) {
    return not_available_yet(call);
}

}  // namespace
}  // namespace tools

template <>
inline const auto serde::describe<tools::ListComponentDeploymentsInput> =
    serde::record<tools::ListComponentDeploymentsInput>(
        "ListComponentDeploymentsInput",
        serde::field("component_id", &tools::ListComponentDeploymentsInput::component_id)
            .doc(R"(ID of the component whose deployments to list.)"),
        serde::field("limit", &tools::ListComponentDeploymentsInput::limit).doc(tools::kLimitDoc),
        serde::field("offset", &tools::ListComponentDeploymentsInput::offset).doc(tools::kOffsetDoc));

tools::ToolEntry tools::list_component_deployments_tool() {
    return tool<ListComponentDeploymentsInput>("list_component_deployments", R"(List deployments for a component.)",
                                               do_list_component_deployments, {.module = "components"});
}

}  // namespace vantrel
