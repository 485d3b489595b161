/*
 * Wraps the backend's platform-ref and platform-connector endpoints for an effort and its stages.
 * Private helpers build each URL from a pattern and named ids through path. Every public call
 * hands that URL, the caller's Auth and, for POSTs, a JSON body to the generic ApiClient helpers.
 * Refs come back as raw JSON, except from the link call, which decodes an Artifact; connector
 * calls decode PlatformConnectorStatus.
 */
#include "api/platform_refs.hpp"

namespace vantrel::api {
namespace {

// Fills a pattern with two {} slots, effort id then stage id. Callers pass either the list path or
// its /link variant.
std::string refs_path(std::string_view pattern, std::string_view effort_id, std::string_view stage_id) {
    return path(pattern, {{"effort_id", effort_id}, {"stage_id", stage_id}});
}

// The path of one ref, shared by the get and unlink calls so that both address the same artifact.
std::string ref_path(std::string_view effort_id, std::string_view stage_id, std::string_view artifact_id) {
    return path("/api/efforts/{}/stages/{}/platform-refs/{}",
                {{"effort_id", effort_id}, {"stage_id", stage_id}, {"artifact_id", artifact_id}});
}

// Listing and connecting use this same path and differ only by GET versus POST.
std::string connectors_path(std::string_view effort_id) {
    return path("/api/efforts/{}/platform-connectors", {{"effort_id", effort_id}});
}

}  // namespace

PlatformConnectorStatus deserialize_platform_connector_status(std::string_view body) {
    return serde::from_text<PlatformConnectorStatus>(body);
}

nlohmann::json api_create_platform_ref(const ApiClient& client, const Auth& auth, std::string_view effort_id,
                                       std::string_view stage_id, const CreatePlatformRefBody& body) {
    return api_request<nlohmann::json>(client, "POST",
                                       refs_path("/api/efforts/{}/stages/{}/platform-refs", effort_id, stage_id), auth,
                                       json_body(body));
}

Artifact api_link_platform_ref(const ApiClient& client, const Auth& auth, std::string_view effort_id,
                               std::string_view stage_id, const std::string& ref,
                               const std::optional<std::string>& platform, bool is_canonical) {
    // The aggregate is built by position, so its arguments must follow the member order of
    // LinkPlatformRefBody: is_canonical, platform, ref.
    return api_request<Artifact>(client, "POST",
                                 refs_path("/api/efforts/{}/stages/{}/platform-refs/link", effort_id, stage_id), auth,
                                 json_body(LinkPlatformRefBody{is_canonical, platform, ref}));
}

std::vector<nlohmann::json> api_list_platform_refs(const ApiClient& client, const Auth& auth,
                                                   std::string_view effort_id, std::string_view stage_id) {
    // Each ref comes back as undecoded JSON, which leaves its shape to the caller.
    return api_get<std::vector<nlohmann::json>>(
        client, refs_path("/api/efforts/{}/stages/{}/platform-refs", effort_id, stage_id), auth);
}

nlohmann::json api_get_platform_ref(const ApiClient& client, const Auth& auth, std::string_view effort_id,
                                    std::string_view stage_id, std::string_view artifact_id) {
    return api_get<nlohmann::json>(client, ref_path(effort_id, stage_id, artifact_id), auth);
}

void api_unlink_platform_ref(const ApiClient& client, const Auth& auth, std::string_view effort_id,
                             std::string_view stage_id, std::string_view artifact_id) {
    // The reply is not handed back to the caller.
    api_delete(client, ref_path(effort_id, stage_id, artifact_id), auth);
}

std::vector<PlatformConnectorStatus> api_list_platform_connectors(const ApiClient& client, const Auth& auth,
                                                                  std::string_view effort_id) {
    return api_get<std::vector<PlatformConnectorStatus>>(client, connectors_path(effort_id), auth);
}

PlatformConnectorStatus api_connect_platform(const ApiClient& client, const Auth& auth, std::string_view effort_id,
                                             const ConnectPlatformBody& body) {
    return api_request<PlatformConnectorStatus>(client, "POST", connectors_path(effort_id), auth, json_body(body));
}

}  // namespace vantrel::api
