/*
 * Lists, reads and live-tests connectors through the client's typed helpers. Ids go through
 * path(), which refuses an unusable id before sending.
 */
#include "api/connectors.hpp"

namespace vantrel::api {

std::vector<ConnectorSummary> api_list_connectors(const ApiClient& client, const Auth& auth, std::uint32_t limit,
                                                  std::uint32_t offset, const std::optional<std::string>& status,
                                                  const std::optional<std::string>& provider) {
    Query query{{"limit", std::to_string(limit)}, {"offset", std::to_string(offset)}};
    // Filters follow the paging pairs in a fixed order, status then provider. An absent filter is
    // left out.
    if (status) query.emplace_back("status", *status);
    if (provider) query.emplace_back("provider", *provider);
    return api_get_with_query<std::vector<ConnectorSummary>>(client, "/api/connectors/", auth, query);
}

Connector api_get_connector(const ApiClient& client, const Auth& auth, std::string_view connector_id) {
    return api_get<Connector>(client, path("/api/connectors/{}", {{"connector_id", connector_id}}), auth);
}

ValidateConnectorResponse api_test_connector(const ApiClient& client, const Auth& auth, std::string_view connector_id) {
    // No JSON argument is passed, so the POST goes without a body. An answer with valid false
    // returns normally.
    return api_request<ValidateConnectorResponse>(
        client, "POST", path("/api/connectors/{}/test", {{"connector_id", connector_id}}), auth);
}

}  // namespace vantrel::api
