/*
 * Turns backend summary lists into catalogue list entries. A template shared by both deployment
 * kinds moves id, status and environment id out of each summary, while the release collector moves
 * id, version and status. Each result has the input's length and order.
 */
#include "tools/catalogue/catalogue_entries.hpp"

#include <utility>

namespace vantrel::tools {
namespace {

// Works for any summary type with id, status and environment_id members;
// ComponentDeploymentListEntry is an alias of DeploymentListEntry, so one template serves both
// deployment collectors.
template <class Summary>
std::vector<DeploymentListEntry> deployment_entries(std::vector<Summary> deployments) {
    std::vector<DeploymentListEntry> entries;
    // Sized once to the input, so the loop never reallocates.
    entries.reserve(deployments.size());
    for (auto& d : deployments)
        entries.push_back({std::move(d.id), std::move(d.status), std::move(d.environment_id)});
    return entries;
}

}  // namespace

std::vector<DeploymentListEntry> collect_deployment_entries(std::vector<api::DeploymentSummary> deployments) {
    return deployment_entries(std::move(deployments));
}

std::vector<ReleaseListEntry> collect_component_release_entries(std::vector<api::ReleaseSummary> releases) {
    std::vector<ReleaseListEntry> entries;
    entries.reserve(releases.size());
    // Other summary fields, such as a creation time, are dropped.
    for (auto& r : releases) entries.push_back({std::move(r.id), std::move(r.version), std::move(r.status)});
    return entries;
}

std::vector<ComponentDeploymentListEntry> collect_component_deployment_entries(
    std::vector<api::ComponentDeploymentSummary> deployments) {
    return deployment_entries(std::move(deployments));
}

}  // namespace vantrel::tools
