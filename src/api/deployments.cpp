/*
 * Lists, reads and changes the status of deployments. Each call builds its path with path(), then
 * the typed helper sends the request and decodes the 2xx body into Deployment records.
 */
#include "api/deployments.hpp"

#include "api/bodies.hpp"

namespace vantrel::api {

std::vector<DeploymentSummary> api_list_deployments(const ApiClient& client, const Auth& auth,
                                                    const std::optional<std::string>& environment_id,
                                                    const std::optional<std::string>& status, std::uint32_t limit,
                                                    std::uint32_t offset) {
    Query query{{"limit", std::to_string(limit)}, {"offset", std::to_string(offset)}};
    if (environment_id) query.emplace_back("environment_id", *environment_id);
    // limit and offset come last among the parameters but first in the query; environment_id then
    // status follow them only when present.
    if (status) query.emplace_back("status", *status);
    return api_get_with_query<std::vector<DeploymentSummary>>(client, "/api/deployments/", auth, query);
}

Deployment api_get_deployment(const ApiClient& client, const Auth& auth, std::string_view deployment_id) {
    return api_get<Deployment>(client, path("/api/deployments/{}", {{"deployment_id", deployment_id}}), auth);
}

Deployment api_update_deployment_status(const ApiClient& client, const Auth& auth, std::string_view deployment_id,
                                        const std::string& status) {
    // The new status is sent as a compact JSON body. The decoded reply is the deployment the
    // backend returns, so callers should use it rather than assume the status they sent.
    return api_request<Deployment>(client, "PATCH",
                                   path("/api/deployments/{}/status", {{"deployment_id", deployment_id}}), auth,
                                   json_body(StatusBody{status}));
}

}  // namespace vantrel::api
