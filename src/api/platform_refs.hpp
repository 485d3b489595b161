#pragma once
// Platform references and connectors of an effort. A reference ties a stage to an item on an
// outside platform (a GitHub branch, a Jira issue, a Figma file); the backend keeps it as an
// artifact of kind "platform_ref" whose `content_ref` carries the item's URL. Create, list and
// get hand the backend's JSON on whole. The platform list itself is in platform_capabilities.hpp.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/artifacts.hpp"
#include "api/client.hpp"
#include "serde/describe.hpp"

namespace vantrel::api {

struct CreatePlatformRefBody {
    std::string title;
    std::optional<std::string> platform;
    std::optional<std::string> object_type;
    std::optional<std::string> description;
};
inline auto describe(serde::of<CreatePlatformRefBody>) {
    return serde::record<CreatePlatformRefBody>(
        "CreatePlatformRefBody",
        serde::field("title", &CreatePlatformRefBody::title),
        serde::field("platform", &CreatePlatformRefBody::platform).skip_if_absent(),
        serde::field("object_type", &CreatePlatformRefBody::object_type).skip_if_absent(),
        serde::field("description", &CreatePlatformRefBody::description).skip_if_absent());
}

// The link body. Its members are declared in the byte order of their names, the order the
// backend has always received them in.
struct LinkPlatformRefBody {
    bool is_canonical = false;
    std::optional<std::string> platform;
    std::string ref;
};
inline auto describe(serde::of<LinkPlatformRefBody>) {
    return serde::record<LinkPlatformRefBody>(
        "LinkPlatformRefBody",
        serde::field("is_canonical", &LinkPlatformRefBody::is_canonical),
        serde::field("platform", &LinkPlatformRefBody::platform).skip_if_absent(),
        serde::field("ref", &LinkPlatformRefBody::ref));
}

struct ConnectPlatformBody {
    std::string platform;
    std::string connector_id;
    std::optional<std::string> default_project_key;
};
inline auto describe(serde::of<ConnectPlatformBody>) {
    return serde::record<ConnectPlatformBody>(
        "ConnectPlatformBody",
        serde::field("platform", &ConnectPlatformBody::platform),
        serde::field("connector_id", &ConnectPlatformBody::connector_id),
        serde::field("default_project_key", &ConnectPlatformBody::default_project_key).skip_if_absent());
}

// The connection state of one platform for an effort.
struct PlatformConnectorStatus {
    std::string platform;
    bool connected = false;
    std::optional<std::string> default_project_key;
};
inline auto describe(serde::of<PlatformConnectorStatus>) {
    return serde::record<PlatformConnectorStatus>(
        "PlatformConnectorStatus",
        serde::field("platform", &PlatformConnectorStatus::platform),
        serde::field("connected", &PlatformConnectorStatus::connected),
        serde::field("default_project_key", &PlatformConnectorStatus::default_project_key));
}

// One element of the connector list, or the answer of a connect; throws serde::DecodeError.
PlatformConnectorStatus deserialize_platform_connector_status(std::string_view body);

// The paths below are under /api/efforts/{effort_id}/stages/{stage_id}; `artifact_id` is the id
// of the artifact that holds a reference.

// POST .../platform-refs with the body; the answer as sent.
nlohmann::json api_create_platform_ref(const ApiClient& client, const Auth& auth, std::string_view effort_id,
                                       std::string_view stage_id, const CreatePlatformRefBody& body);

// POST .../platform-refs/link with {"is_canonical", "platform" when given, "ref"}: the artifact
// that now holds the reference.
Artifact api_link_platform_ref(const ApiClient& client, const Auth& auth, std::string_view effort_id,
                               std::string_view stage_id, const std::string& ref,
                               const std::optional<std::string>& platform, bool is_canonical);

// GET .../platform-refs: the array's elements as sent.
std::vector<nlohmann::json> api_list_platform_refs(const ApiClient& client, const Auth& auth,
                                                   std::string_view effort_id, std::string_view stage_id);

// GET .../platform-refs/{artifact_id}; the answer as sent.
nlohmann::json api_get_platform_ref(const ApiClient& client, const Auth& auth, std::string_view effort_id,
                                    std::string_view stage_id, std::string_view artifact_id);

// DELETE .../platform-refs/{artifact_id}; any 2xx answer is success, its body unread.
void api_unlink_platform_ref(const ApiClient& client, const Auth& auth, std::string_view effort_id,
                             std::string_view stage_id, std::string_view artifact_id);

// GET /api/efforts/{effort_id}/platform-connectors
std::vector<PlatformConnectorStatus> api_list_platform_connectors(const ApiClient& client, const Auth& auth,
                                                                  std::string_view effort_id);

// POST /api/efforts/{effort_id}/platform-connectors with the body.
PlatformConnectorStatus api_connect_platform(const ApiClient& client, const Auth& auth, std::string_view effort_id,
                                             const ConnectPlatformBody& body);

}  // namespace vantrel::api
