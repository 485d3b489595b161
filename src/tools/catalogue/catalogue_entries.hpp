#pragma once
// The entries of the catalogue lists that show deployments and releases, made from the backend's
// summary records: one entry per record, in the list's order, each keeping three of the record's
// fields, moved and unchanged. Nothing is filtered, merged or sorted.

#include <optional>
#include <string>
#include <vector>

#include "api/components.hpp"
#include "api/deployments.hpp"
#include "serde/describe.hpp"

namespace vantrel::tools {

// One deployment of list_deployments and of list_component_deployments (whose summaries carry the
// deployment's time, which is not carried).
struct DeploymentListEntry {
    std::string id;
    std::optional<std::string> status;
    std::optional<std::string> environment_id;
};
inline auto describe(serde::of<DeploymentListEntry>) {
    return serde::record<DeploymentListEntry>("DeploymentListEntry",
        serde::field("id", &DeploymentListEntry::id),
        serde::field("status", &DeploymentListEntry::status),
        serde::field("environment_id", &DeploymentListEntry::environment_id));
}

// One release of list_component_releases; the release's creation time is not carried.
struct ReleaseListEntry {
    std::string id;
    std::optional<std::string> version;
    std::optional<std::string> status;
};
inline auto describe(serde::of<ReleaseListEntry>) {
    return serde::record<ReleaseListEntry>("ReleaseListEntry",
        serde::field("id", &ReleaseListEntry::id),
        serde::field("version", &ReleaseListEntry::version),
        serde::field("status", &ReleaseListEntry::status));
}

using ComponentDeploymentListEntry = DeploymentListEntry;

std::vector<DeploymentListEntry> collect_deployment_entries(std::vector<api::DeploymentSummary> deployments);
std::vector<ReleaseListEntry> collect_component_release_entries(std::vector<api::ReleaseSummary> releases);
std::vector<ComponentDeploymentListEntry> collect_component_deployment_entries(
    std::vector<api::ComponentDeploymentSummary> deployments);

}  // namespace vantrel::tools
