/*
 * Describes one platform capability record as the backend sends it, and declares its parser and
 * the GET call that returns a list of them. The describe overload binds each JSON member to the
 * field of the same name. parse_platform_capability and api_list_platform_capabilities both decode
 * through that binding.
 */
#pragma once
// The outside platforms the backend can reference from an effort, and what each allows.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "serde/describe.hpp"

namespace vantrel::api {

// One entry per platform. Before decoding fills them, the booleans start false and the optional
// strings start absent.
struct PlatformCapability {
    std::string name;
    std::string display_name;
    bool can_create_ref = false;
    bool can_enrich_ref = false;
    bool can_fetch_status = false;
    bool connector_required = false;
    std::vector<std::string> object_types;
    bool connected = false;
    std::optional<std::string> default_project_key;
    std::optional<std::string> available_connector_id;
    std::optional<std::string> available_connector_name;
};
// The strings given here are the wire names. Renaming a field's string changes what the reader
// accepts, while renaming the C++ member alone does not.
inline auto describe(serde::of<PlatformCapability>) {
    return serde::record<PlatformCapability>(
        "PlatformCapability", serde::field("name", &PlatformCapability::name),
        serde::field("display_name", &PlatformCapability::display_name),
        serde::field("can_create_ref", &PlatformCapability::can_create_ref),
        serde::field("can_enrich_ref", &PlatformCapability::can_enrich_ref),
        serde::field("can_fetch_status", &PlatformCapability::can_fetch_status),
        serde::field("connector_required", &PlatformCapability::connector_required),
        serde::field("object_types", &PlatformCapability::object_types),
        serde::field("connected", &PlatformCapability::connected),
        serde::field("default_project_key", &PlatformCapability::default_project_key),
        serde::field("available_connector_id", &PlatformCapability::available_connector_id),
        serde::field("available_connector_name", &PlatformCapability::available_connector_name));
}

// The reply body as a list; throws serde::DecodeError.
std::vector<PlatformCapability> parse_platform_capability(std::string_view body);

// GET /api/efforts/platform-refs/platforms, with `effort_id` as the query when given.
std::vector<PlatformCapability> api_list_platform_capabilities(const ApiClient& client, const Auth& auth,
                                                               const std::optional<std::string>& effort_id);

}  // namespace vantrel::api
