/*
 * Decodes capability lists and fetches them from the backend through the shared API helpers.
 */
#include "api/platform_capabilities.hpp"

namespace vantrel::api {

std::vector<PlatformCapability> parse_platform_capability(std::string_view body) {
    return serde::from_text<std::vector<PlatformCapability>>(body);
}

std::vector<PlatformCapability> api_list_platform_capabilities(const ApiClient& client, const Auth& auth,
                                                               const std::optional<std::string>& effort_id) {
    Query query;
    // Without an effort id the query carries no effort_id entry.
    if (effort_id) query.emplace_back("effort_id", *effort_id);
    return api_get_with_query<std::vector<PlatformCapability>>(client, "/api/efforts/platform-refs/platforms", auth,
                                                               query);
}

}  // namespace vantrel::api
