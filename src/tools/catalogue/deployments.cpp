// The deployment catalogue tools: each tool's input record, body and definition, side by side.

#include "tools/catalogue/deployments.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/deployments.hpp"
#include "serde/describe.hpp"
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

// ---- list_deployments --------------------------------------------------------------------------

namespace {

// Every field is optional. An absent environment_id or status reaches the backend as an empty
// optional, and an absent limit or offset is resolved by effective_page in the body.
struct ListDeploymentsInput {
    std::optional<std::string> environment_id;
    std::optional<std::string> status;
    std::optional<std::uint32_t> limit;
    std::optional<std::uint32_t> offset;
};
// These doc texts become the published input schema. The paging texts are the shared ones from
// catalogue_paging.hpp; the defaults they announce are applied in the body, not here.
inline auto describe(serde::of<ListDeploymentsInput>) {
    return serde::record<ListDeploymentsInput>(
        "ListDeploymentsInput",
        serde::field("environment_id", &ListDeploymentsInput::environment_id).doc(R"(Filter by environment ID.)"),
        serde::field("status", &ListDeploymentsInput::status)
            .doc(R"(Filter by deployment status (e.g. "running", "stopped", "failed").)"),
        serde::field("limit", &ListDeploymentsInput::limit).doc(kLimitDoc),
        serde::field("offset", &ListDeploymentsInput::offset).doc(kOffsetDoc));
}

// The answer echoes the page that was actually requested, so a caller who sent no limit still
// learns the limit used and can step offset by it.
struct DeploymentList {
    std::vector<DeploymentListEntry> deployments;
    std::uint32_t limit = 0;
    std::uint32_t offset = 0;
};
inline auto describe(serde::of<DeploymentList>) {
    return serde::record<DeploymentList>(
        "DeploymentList", serde::field("deployments", &DeploymentList::deployments),
        serde::field("limit", &DeploymentList::limit), serde::field("offset", &DeploymentList::offset));
}

// The backend filters and pages; every deployment it answers is listed, in its order.
ToolResult do_list_deployments(ToolCall& call, const ListDeploymentsInput& input) {
    const api::Auth auth = backend_auth(call.state());
    // One Page value feeds both the backend request and the echoed limit and offset, so the two
    // cannot differ.
    const Page page = effective_page(input.limit, input.offset);
    // This backend call takes the filters before the page, unlike api_list_connectors, which takes
    // the page first; keep that order when adding arguments. The backend's records pass through
    // collect_deployment_entries before they are listed.
    return pretty(DeploymentList{collect_deployment_entries(api::api_list_deployments(
                                     call.state().api_client, auth, input.environment_id, input.status, page.limit,
                                     page.offset)),
                                 page.limit, page.offset});
}

}  // namespace

// No span_fields or ids are given, since a list call names no single deployment.
ToolEntry list_deployments_tool() {
    return tool<ListDeploymentsInput>("list_deployments",
                                      R"(List deployments. Optional filters: environment_id, status.)",
                                      do_list_deployments, {.module = "deployments"});
}

// ---- get_deployment ----------------------------------------------------------------------------

namespace {

// deployment_id is required and goes to the backend as given; an empty string is not rejected
// here.
struct GetDeploymentInput {
    std::string deployment_id;
};
inline auto describe(serde::of<GetDeploymentInput>) {
    return serde::record<GetDeploymentInput>(
        "GetDeploymentInput",
        serde::field("deployment_id", &GetDeploymentInput::deployment_id).doc(R"(ID of the deployment to fetch.)"));
}

// The backend's record is shown unchanged. An exception from the api call is not caught here and
// propagates to whoever runs the body.
ToolResult do_get_deployment(ToolCall& call, const GetDeploymentInput& input) {
    return pretty(api::api_get_deployment(call.state().api_client, backend_auth(call.state()), input.deployment_id));
}

}  // namespace

ToolEntry get_deployment_tool() {
    return tool<GetDeploymentInput>("get_deployment", R"(Fetch full details for a single deployment by ID.)",
                                    do_get_deployment,
                                    {.module = "deployments", .span_fields = {{"deployment_id"}}, .ids = {"deployment_id"}});
}

// ---- update_deployment_status ------------------------------------------------------------------

namespace {

// Both fields are required. status is free text and is not checked against the example values in
// its doc.
struct UpdateDeploymentStatusInput {
    std::string deployment_id;
    std::string status;
};
inline auto describe(serde::of<UpdateDeploymentStatusInput>) {
    return serde::record<UpdateDeploymentStatusInput>(
        "UpdateDeploymentStatusInput",
        serde::field("deployment_id", &UpdateDeploymentStatusInput::deployment_id)
            .doc(R"(ID of the deployment to update.)"),
        serde::field("status", &UpdateDeploymentStatusInput::status)
            .doc(R"(New status value (e.g. "stopped", "running").)"));
}

// The one writing tool of the catalogue: the status is sent as given, once, and the deployment
// is shown as the backend now holds it.
ToolResult do_update_deployment_status(ToolCall& call, const UpdateDeploymentStatusInput& input) {
    // The status is sent once with no retry. If the call throws, the error propagates and no
    // fallback read of the deployment is made.
    return pretty(api::api_update_deployment_status(call.state().api_client, backend_auth(call.state()),
                                                    input.deployment_id, input.status));
}

}  // namespace

ToolEntry update_deployment_status_tool() {
    // status is recorded on the span under the name new_status, while ids lists only
    // deployment_id, the record the write targets.
    return tool<UpdateDeploymentStatusInput>("update_deployment_status",
                                             R"(Update the status of a deployment (write operation — always live).)",
                                             do_update_deployment_status,
                                             {.module = "deployments",
                                              .span_fields = {{"deployment_id"}, {"new_status", "status"}},
                                              .ids = {"deployment_id"}});
}

}  // namespace vantrel::tools
