#pragma once
// The backend's connector resource: a workspace's configured links to outside platforms, each with
// the health status the backend reports, and the live connectivity test of one connector.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "serde/describe.hpp"

namespace vantrel::api {

namespace records {
// The fields of Connector and ConnectorSummary, described once for both.
template <class T>
serde::RecordDesc connector(std::string_view type_name) {
    return serde::record<T>(type_name, serde::field("id", &T::id), serde::field("name", &T::name),
                            serde::field("status", &T::status), serde::field("provider", &T::provider));
}
}  // namespace records

// One connector, as the get call answers. `status` and `provider` are the backend's texts.
struct Connector {
    std::string id;
    std::string name;
    std::optional<std::string> status;
    std::optional<std::string> provider;
};
inline auto describe(serde::of<Connector>) {
    return records::connector<Connector>("Connector");
}

// One entry of the connector list: the same fields under the same rules as Connector.
struct ConnectorSummary {
    std::string id;
    std::string name;
    std::optional<std::string> status;
    std::optional<std::string> provider;
};
inline auto describe(serde::of<ConnectorSummary>) {
    return records::connector<ConnectorSummary>("ConnectorSummary");
}

// The backend's verdict of a live connectivity test; `valid` false is an answer, not a failure.
struct ValidateConnectorResponse {
    bool valid = false;
    std::optional<std::string> message;
};
inline auto describe(serde::of<ValidateConnectorResponse>) {
    return serde::record<ValidateConnectorResponse>("ValidateConnectorResponse",
        serde::field("valid", &ValidateConnectorResponse::valid),
        serde::field("message", &ValidateConnectorResponse::message));
}

// GET /api/connectors/ with the query limit, offset, then status and provider when given (a given
// empty filter is still sent, as "status="). The caller settles limit and offset.
std::vector<ConnectorSummary> api_list_connectors(const ApiClient& client, const Auth& auth, std::uint32_t limit,
                                                  std::uint32_t offset, const std::optional<std::string>& status,
                                                  const std::optional<std::string>& provider);

// GET /api/connectors/{connector_id}. Throws InvalidId for an id that cannot be one path segment.
Connector api_get_connector(const ApiClient& client, const Auth& auth, std::string_view connector_id);

// POST /api/connectors/{connector_id}/test without a body.
ValidateConnectorResponse api_test_connector(const ApiClient& client, const Auth& auth, std::string_view connector_id);

}  // namespace vantrel::api
