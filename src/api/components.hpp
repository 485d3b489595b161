#pragma once
// The backend's post-merge components and their releases: a component is a service the backend
// manages, a release a versioned snapshot of one, a deployment a record of which version of a
// component runs in an environment. Every value is held as the text the backend wrote.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "serde/describe.hpp"

namespace vantrel::api {

namespace records {
// The fields of Component and ComponentSummary, described once for both.
template <class T>
serde::RecordDesc component(std::string_view type_name) {
    return serde::record<T>(type_name, serde::field("id", &T::id), serde::field("name", &T::name),
                            serde::field("component_type", &T::component_type),
                            serde::field("description", &T::description));
}
}  // namespace records

// One component, as the get call answers.
struct Component {
    std::string id;
    std::string name;
    std::optional<std::string> component_type;
    std::optional<std::string> description;
};
inline auto describe(serde::of<Component>) {
    return records::component<Component>("Component");
}

// One entry of the component list: the same fields under the same rules as Component.
struct ComponentSummary {
    std::string id;
    std::string name;
    std::optional<std::string> component_type;
    std::optional<std::string> description;
};
inline auto describe(serde::of<ComponentSummary>) {
    return records::component<ComponentSummary>("ComponentSummary");
}

// One entry of a component's deployment list; `deployed_at` is kept as written.
struct ComponentDeploymentSummary {
    std::string id;
    std::optional<std::string> status;
    std::optional<std::string> environment_id;
    std::optional<std::string> deployed_at;
};
inline auto describe(serde::of<ComponentDeploymentSummary>) {
    return serde::record<ComponentDeploymentSummary>("ComponentDeploymentSummary",
        serde::field("id", &ComponentDeploymentSummary::id),
        serde::field("status", &ComponentDeploymentSummary::status),
        serde::field("environment_id", &ComponentDeploymentSummary::environment_id),
        serde::field("deployed_at", &ComponentDeploymentSummary::deployed_at));
}

// One release, as the get call answers. `created_at` comes before `notes`.
struct Release {
    std::string id;
    std::optional<std::string> version;
    std::optional<std::string> status;
    std::optional<std::string> created_at;
    std::optional<std::string> notes;
};
inline auto describe(serde::of<Release>) {
    return serde::record<Release>("Release",
        serde::field("id", &Release::id),
        serde::field("version", &Release::version),
        serde::field("status", &Release::status),
        serde::field("created_at", &Release::created_at),
        serde::field("notes", &Release::notes));
}

// One entry of a component's release list; a "notes" member of the answer is dropped.
struct ReleaseSummary {
    std::string id;
    std::optional<std::string> version;
    std::optional<std::string> status;
    std::optional<std::string> created_at;
};
inline auto describe(serde::of<ReleaseSummary>) {
    return serde::record<ReleaseSummary>("ReleaseSummary",
        serde::field("id", &ReleaseSummary::id),
        serde::field("version", &ReleaseSummary::version),
        serde::field("status", &ReleaseSummary::status),
        serde::field("created_at", &ReleaseSummary::created_at));
}

// GET /api/components/ with the query limit, offset, then search when given (a given empty search
// is still sent). The caller settles limit and offset.
std::vector<ComponentSummary> api_list_components(const ApiClient& client, const Auth& auth, std::uint32_t limit,
                                                  std::uint32_t offset, const std::optional<std::string>& search);

// GET /api/components/{component_id}. Throws InvalidId for an id that cannot be one path segment.
Component api_get_component(const ApiClient& client, const Auth& auth, std::string_view component_id);

// GET /api/components/{component_id}/deployments with the query limit, offset.
std::vector<ComponentDeploymentSummary> api_list_component_deployments(const ApiClient& client, const Auth& auth,
                                                                       std::string_view component_id,
                                                                       std::uint32_t limit, std::uint32_t offset);

// GET /api/component-releases/component/{component_id}: the whole list, no paging.
std::vector<ReleaseSummary> api_list_component_releases(const ApiClient& client, const Auth& auth,
                                                        std::string_view component_id);

// GET /api/component-releases/{release_id}.
Release api_get_component_release(const ApiClient& client, const Auth& auth, std::string_view release_id);

}  // namespace vantrel::api
