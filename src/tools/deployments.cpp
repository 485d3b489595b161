// The deployment catalogue tools: each tool's input record, body and definition, side by side.

#include "tools/deployments.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "serde/describe.hpp"
#include "tools/catalogue_paging.hpp"
#include "tools/tool.hpp"

namespace vantrel {

// ---- list_deployments --------------------------------------------------------------------------

namespace tools {
namespace {

// Input record of list_deployments: every member is std::optional, so a call may name any subset
// of the two filters and the two paging values.
struct ListDeploymentsInput {
    std::optional<std::string> environment_id;
    std::optional<std::string> status;
    std::optional<std::uint32_t> limit;
    std::optional<std::uint32_t> offset;
};

// The parsed input is left unnamed; the answer is whatever not_available_yet builds for this call.
ToolResult do_list_deployments(ToolCall& call, const ListDeploymentsInput&) { return not_available_yet(call); }

}  // namespace
}  // namespace tools

// Specialized in namespace vantrel because serde::describe lives in serde. Each field's JSON name
// is written out here, so it stays fixed when a member is renamed; limit and offset share the
// paging docs.
template <>
inline const auto serde::describe<tools::ListDeploymentsInput> = serde::record<tools::ListDeploymentsInput>(
    "ListDeploymentsInput",
    serde::field("environment_id", &tools::ListDeploymentsInput::environment_id).doc(R"(Filter by environment ID.)"),
    serde::field("status", &tools::ListDeploymentsInput::status)
        .doc(R"(Filter by deployment status (e.g. "running", "stopped", "failed").)"),
    serde::field("limit", &tools::ListDeploymentsInput::limit).doc(tools::kLimitDoc),
    serde::field("offset", &tools::ListDeploymentsInput::offset).doc(tools::kOffsetDoc));

// Registers the tool under module "deployments", the same module the other two entries here use.
tools::ToolEntry tools::list_deployments_tool() {
    return tool<ListDeploymentsInput>("list_deployments",
                                      R"(List deployments. Optional filters: environment_id, status.)",
                                      do_list_deployments, {.module = "deployments"});
}

// ---- get_deployment ----------------------------------------------------------------------------

namespace tools {
namespace {

// deployment_id is a plain string, so unlike the list filters it has no absent state in the
// record.
struct GetDeploymentInput {
    std::string deployment_id;
};

ToolResult do_get_deployment(ToolCall& call, const GetDeploymentInput&) { return not_available_yet(call); }

}  // namespace
}  // namespace tools

// Described like the list input, but with a single required field.
template <>
inline const auto serde::describe<tools::GetDeploymentInput> = serde::record<tools::GetDeploymentInput>(
    "GetDeploymentInput",
    serde::field("deployment_id", &tools::GetDeploymentInput::deployment_id).doc(R"(ID of the deployment to fetch.)"));

tools::ToolEntry tools::get_deployment_tool() {
    return tool<GetDeploymentInput>("get_deployment", R"(Fetch full details for a single deployment by ID.)",
                                    do_get_deployment, {.module = "deployments"});
}

// ---- update_deployment_status ------------------------------------------------------------------

namespace tools {
namespace {

// Both members are plain strings; nothing here limits status to the values its doc names.
struct UpdateDeploymentStatusInput {
    std::string deployment_id;
    std::string status;
};

ToolResult do_update_deployment_status(ToolCall& call, const UpdateDeploymentStatusInput&) {
    return not_available_yet(call);
}

}  // namespace
}  // namespace tools

// The examples in the status doc are only schema text; nothing compares the input against them.
template <>
inline const auto serde::describe<tools::UpdateDeploymentStatusInput> =
    serde::record<tools::UpdateDeploymentStatusInput>(
        "UpdateDeploymentStatusInput",
        serde::field("deployment_id", &tools::UpdateDeploymentStatusInput::deployment_id)
            .doc(R"(ID of the deployment to update.)"),
        serde::field("status", &tools::UpdateDeploymentStatusInput::status)
            .doc(R"(New status value (e.g. "stopped", "running").)"));

// Its description marks it as a write that is always live, while its module matches the read
// tools.
tools::ToolEntry tools::update_deployment_status_tool() {
    return tool<UpdateDeploymentStatusInput>("update_deployment_status",
                                             R"(Update the status of a deployment (write operation — always live).)",
                                             do_update_deployment_status, {.module = "deployments"});
}

}  // namespace vantrel
