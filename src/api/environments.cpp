/*
 * Both reads hand a path to api_get, which decodes the reply into the record type; the list path
 * keeps its trailing slash, and the single read builds its path from the id.
 */
#include "api/environments.hpp"

namespace vantrel::api {

std::vector<EnvironmentSummary> api_list_environments(const ApiClient& client, const Auth& auth) {
    return api_get<std::vector<EnvironmentSummary>>(client, "/api/environments/", auth);
}

Environment api_get_environment(const ApiClient& client, const Auth& auth, std::string_view environment_id) {
    return api_get<Environment>(client, path("/api/environments/{}", {{"environment_id", environment_id}}), auth);
}

}  // namespace vantrel::api
