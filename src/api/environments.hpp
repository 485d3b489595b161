#pragma once
// The backend's environments: the named targets (development, staging, production, ...) into
// which releases are deployed.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "serde/describe.hpp"

namespace vantrel::api {

namespace records {
// The fields of Environment and EnvironmentSummary, described once for both.
template <class T>
serde::RecordDesc environment(std::string_view type_name) {
    return serde::record<T>(type_name, serde::field("id", &T::id), serde::field("name", &T::name),
                            serde::field("status", &T::status));
}
}  // namespace records

// One environment, as the get call answers. `id` is what deployments carry as `environment_id`.
struct Environment {
    std::string id;
    std::string name;
    std::optional<std::string> status;
};
inline auto describe(serde::of<Environment>) {
    return records::environment<Environment>("Environment");
}

// One entry of the environment list: the same fields under the same rules as Environment.
struct EnvironmentSummary {
    std::string id;
    std::string name;
    std::optional<std::string> status;
};
inline auto describe(serde::of<EnvironmentSummary>) {
    return records::environment<EnvironmentSummary>("EnvironmentSummary");
}

// GET /api/environments/: the whole list; paging is the caller's.
std::vector<EnvironmentSummary> api_list_environments(const ApiClient& client, const Auth& auth);

// GET /api/environments/{environment_id}. Throws InvalidId for an id that cannot be one path segment.
Environment api_get_environment(const ApiClient& client, const Auth& auth, std::string_view environment_id);

}  // namespace vantrel::api
