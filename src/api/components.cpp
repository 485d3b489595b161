/*
 * Maps the component and release calls onto the client's typed helpers. Each call that takes an id
 * builds its path with path(), which throws InvalidId before any request when the id cannot be a
 * segment. The list calls add a paging query, and each 2xx body is decoded into the records the
 * header describes.
 */
#include "api/components.hpp"

namespace vantrel::api {
namespace {

// The pairs are sent in this order, limit then offset, as decimal text: limit 20 and offset 40
// give ("limit","20"), ("offset","40").
Query page(std::uint32_t limit, std::uint32_t offset) {
    return Query{{"limit", std::to_string(limit)}, {"offset", std::to_string(offset)}};
}

}  // namespace

std::vector<ComponentSummary> api_list_components(const ApiClient& client, const Auth& auth, std::uint32_t limit,
                                                  std::uint32_t offset, const std::optional<std::string>& search) {
    Query query = page(limit, offset);
    // search goes after the paging pairs, and only when present; a present empty string is still
    // sent.
    if (search) query.emplace_back("search", *search);
    return api_get_with_query<std::vector<ComponentSummary>>(client, "/api/components/", auth, query);
}

Component api_get_component(const ApiClient& client, const Auth& auth, std::string_view component_id) {
    return api_get<Component>(client, path("/api/components/{}", {{"component_id", component_id}}), auth);
}

std::vector<ComponentDeploymentSummary> api_list_component_deployments(const ApiClient& client, const Auth& auth,
                                                                       std::string_view component_id,
                                                                       std::uint32_t limit, std::uint32_t offset) {
    return api_get_with_query<std::vector<ComponentDeploymentSummary>>(
        client, path("/api/components/{}/deployments", {{"component_id", component_id}}), auth, page(limit, offset));
}

std::vector<ReleaseSummary> api_list_component_releases(const ApiClient& client, const Auth& auth,
                                                        std::string_view component_id) {
    // No paging query is built here, so the backend's whole list is decoded.
    return api_get<std::vector<ReleaseSummary>>(
        client, path("/api/component-releases/component/{}", {{"component_id", component_id}}), auth);
}

Release api_get_component_release(const ApiClient& client, const Auth& auth, std::string_view release_id) {
    return api_get<Release>(client, path("/api/component-releases/{}", {{"release_id", release_id}}), auth);
}

}  // namespace vantrel::api
