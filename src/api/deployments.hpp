#pragma once
// The backend's deployments: one rollout into an environment, with its current status.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "serde/describe.hpp"

namespace vantrel::api {

namespace records {
// The fields of Deployment and DeploymentSummary, described once for both.
template <class T>
serde::RecordDesc deployment(std::string_view type_name) {
    return serde::record<T>(type_name, serde::field("id", &T::id), serde::field("status", &T::status),
                            serde::field("environment_id", &T::environment_id));
}
}  // namespace records

// One deployment, as the get and status-update calls answer. `status` is the backend's text.
struct Deployment {
    std::string id;
    std::optional<std::string> status;
    std::optional<std::string> environment_id;
};
inline auto describe(serde::of<Deployment>) {
    return records::deployment<Deployment>("Deployment");
}

// One entry of the deployment list: the same fields under the same rules as Deployment.
struct DeploymentSummary {
    std::string id;
    std::optional<std::string> status;
    std::optional<std::string> environment_id;
};
inline auto describe(serde::of<DeploymentSummary>) {
    return records::deployment<DeploymentSummary>("DeploymentSummary");
}

// GET /api/deployments/ with the query limit, offset, then environment_id and status when given
// (a given empty filter is still sent). The caller settles limit and offset.
std::vector<DeploymentSummary> api_list_deployments(const ApiClient& client, const Auth& auth,
                                                    const std::optional<std::string>& environment_id,
                                                    const std::optional<std::string>& status, std::uint32_t limit,
                                                    std::uint32_t offset);

// GET /api/deployments/{deployment_id}. Throws InvalidId for an id that cannot be one path segment.
Deployment api_get_deployment(const ApiClient& client, const Auth& auth, std::string_view deployment_id);

// PATCH /api/deployments/{deployment_id}/status with {"status": status}; the answer is the
// deployment as the backend now holds it.
Deployment api_update_deployment_status(const ApiClient& client, const Auth& auth, std::string_view deployment_id,
                                        const std::string& status);

}  // namespace vantrel::api
