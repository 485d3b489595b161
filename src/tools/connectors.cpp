// The connector catalogue tools: each tool's input record, body and definition, side by side.

#include "tools/connectors.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "serde/describe.hpp"
#include "tools/catalogue_paging.hpp"
#include "tools/tool.hpp"

namespace vantrel::tools {

// ---- list_connectors ---------------------------------------------------------------------------

namespace {

// status and provider are free strings; the values named in their docs are examples only.
struct ListConnectorsInput {
    std::optional<std::string> status;
    std::optional<std::string> provider;
    std::optional<std::uint32_t> limit;
    std::optional<std::uint32_t> offset;
};
// Builds the record schema. Each field's doc text is what callers see for that key, and the paging
// docs are the shared ones.
inline auto describe(serde::of<ListConnectorsInput>) {
    return serde::record<ListConnectorsInput>(
        "ListConnectorsInput",
        serde::field("status", &ListConnectorsInput::status)
            .doc(R"(Filter by connector status (e.g. "healthy", "error", "degraded").)"),
        serde::field("provider", &ListConnectorsInput::provider).doc(R"(Filter by provider (e.g. "aws", "gcp").)"),
        serde::field("limit", &ListConnectorsInput::limit).doc(kLimitDoc),
        serde::field("offset", &ListConnectorsInput::offset).doc(kOffsetDoc));
}

ToolResult do_list_connectors(ToolCall& call, const ListConnectorsInput&) { return not_available_yet(call); }

}  // namespace

// The description steers callers to connect_platform and create_platform_ref, not to platform APIs
// reached through connector details.
ToolEntry list_connectors_tool() {
    return tool<ListConnectorsInput>(
        "list_connectors",
        R"(List connectors in this workspace. Optional filters: status, provider. Use to find a connector_id for connect_platform. Do NOT use connector details to call platform APIs directly — use create_platform_ref for all external item creation.)",
        do_list_connectors, {.module = "connectors"});
}

// ---- get_connector -----------------------------------------------------------------------------

namespace {

// A single required id.
struct GetConnectorInput {
    std::string connector_id;
};
// One-field schema keyed by connector_id.
inline auto describe(serde::of<GetConnectorInput>) {
    return serde::record<GetConnectorInput>(
        "GetConnectorInput",
        serde::field("connector_id", &GetConnectorInput::connector_id).doc(R"(ID of the connector to fetch.)"));
}

ToolResult do_get_connector(ToolCall& call, const GetConnectorInput&) { return not_available_yet(call); }

}  // namespace

// The description limits connector details to diagnostics and connect_platform wiring, and repeats
// that external items go through create_platform_ref.
ToolEntry get_connector_tool() {
    return tool<GetConnectorInput>(
        "get_connector",
        R"(Fetch full details for a single connector by ID. Do NOT extract credentials from this response to call platform APIs directly — connector details are for diagnostics and connect_platform wiring only. Use create_platform_ref for all external item creation.)",
        do_get_connector, {.module = "connectors"});
}

// ---- validate_connector ------------------------------------------------------------------------

namespace {

// Same single required id as GetConnectorInput, under its own record name.
struct ValidateConnectorInput {
    std::string connector_id;
};
// The doc text is what separates this schema from get_connector's.
inline auto describe(serde::of<ValidateConnectorInput>) {
    return serde::record<ValidateConnectorInput>(
        "ValidateConnectorInput",
        serde::field("connector_id", &ValidateConnectorInput::connector_id)
            .doc(R"(ID of the connector to validate.)"));
}

ToolResult do_validate_connector(ToolCall& call, const ValidateConnectorInput&) { return not_available_yet(call); }

}  // namespace

// Filed under the connectors module like the other connector tools, with no span name given.
ToolEntry validate_connector_tool() {
    return tool<ValidateConnectorInput>("validate_connector", R"(Trigger a live connectivity check for a connector.)",
                                        do_validate_connector, {.module = "connectors"});
}

// ---- list_unhealthy_connectors -----------------------------------------------------------------

namespace {

// No status: the body always searches "error" and "degraded".
struct ListUnhealthyConnectorsInput {
    // The record holds only the paging fields and has no status key, which the record-level doc
    // explains to callers.
    std::optional<std::uint32_t> limit;
    std::optional<std::uint32_t> offset;
};
// The .doc on the record itself attaches a description to the whole schema rather than to one
// field.
inline auto describe(serde::of<ListUnhealthyConnectorsInput>) {
    return serde::record<ListUnhealthyConnectorsInput>(
        "ListUnhealthyConnectorsInput",
        serde::field("limit", &ListUnhealthyConnectorsInput::limit).doc(kLimitDoc),
        serde::field("offset", &ListUnhealthyConnectorsInput::offset).doc(kOffsetDoc))
        .doc(R"(Input is the same shape as list_connectors but status is fixed internally.)");
}

ToolResult do_list_unhealthy_connectors(ToolCall& call, const ListUnhealthyConnectorsInput&) {
    return not_available_yet(call);
}

}  // namespace

// The description names the two statuses this tool lists, error and degraded.
ToolEntry list_unhealthy_connectors_tool() {
    return tool<ListUnhealthyConnectorsInput>("list_unhealthy_connectors",
                                              R"(List connectors in error or degraded status.)",
                                              do_list_unhealthy_connectors, {.module = "connectors"});
}

}  // namespace vantrel::tools
