// The connector catalogue tools: each tool's input record, body and definition, side by side.

#include "tools/catalogue/connectors.hpp"

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/connectors.hpp"
#include "core/log.hpp"
#include "serde/describe.hpp"
#include "toolkit/backend_auth.hpp"
#include "toolkit/together.hpp"
#include "toolkit/tool.hpp"
#include "tools/catalogue/catalogue_paging.hpp"

namespace vantrel::tools {

using state::ToolEntry;
using state::ToolResult;
using toolkit::ToolCall;
using toolkit::backend_auth;
using toolkit::pretty;
using toolkit::start;
using toolkit::tool;

// ---- the connector list answer ---------------------------------------------------------------

namespace {

// A listed connector is the backend's summary, every value unchanged.
using ConnectorListEntry = api::ConnectorSummary;

struct ConnectorList {
    std::vector<ConnectorListEntry> connectors;
    std::uint32_t limit = 0;
    std::uint32_t offset = 0;
};
inline auto describe(serde::of<ConnectorList>) {
    return serde::record<ConnectorList>(
        "ConnectorList", serde::field("connectors", &ConnectorList::connectors),
        serde::field("limit", &ConnectorList::limit), serde::field("offset", &ConnectorList::offset));
}

}  // namespace

// ---- list_connectors ---------------------------------------------------------------------------

namespace {

struct ListConnectorsInput {
    std::optional<std::string> status;
    std::optional<std::string> provider;
    std::optional<std::uint32_t> limit;
    std::optional<std::uint32_t> offset;
};
inline auto describe(serde::of<ListConnectorsInput>) {
    return serde::record<ListConnectorsInput>(
        "ListConnectorsInput",
        serde::field("status", &ListConnectorsInput::status)
            .doc(R"(Filter by connector status (e.g. "healthy", "error", "degraded").)"),
        serde::field("provider", &ListConnectorsInput::provider).doc(R"(Filter by provider (e.g. "aws", "gcp").)"),
        serde::field("limit", &ListConnectorsInput::limit).doc(kLimitDoc),
        serde::field("offset", &ListConnectorsInput::offset).doc(kOffsetDoc));
}

// The backend filters and pages; its list is shown as it comes.
ToolResult do_list_connectors(ToolCall& call, const ListConnectorsInput& input) {
    const api::Auth auth = backend_auth(call.state());
    const Page page = effective_page(input.limit, input.offset);
    return pretty(ConnectorList{api::api_list_connectors(call.state().api_client, auth, page.limit, page.offset,
                                                         input.status, input.provider),
                                page.limit, page.offset});
}

}  // namespace

ToolEntry list_connectors_tool() {
    return tool<ListConnectorsInput>(
        "list_connectors",
        R"(List connectors in this workspace. Optional filters: status, provider. Use to find a connector_id for connect_platform. Do NOT use connector details to call platform APIs directly — use create_platform_ref for all external item creation.)",
        do_list_connectors, {.module = "connectors"});
}

// ---- get_connector -----------------------------------------------------------------------------

namespace {

struct GetConnectorInput {
    std::string connector_id;
};
inline auto describe(serde::of<GetConnectorInput>) {
    return serde::record<GetConnectorInput>(
        "GetConnectorInput",
        serde::field("connector_id", &GetConnectorInput::connector_id).doc(R"(ID of the connector to fetch.)"));
}

ToolResult do_get_connector(ToolCall& call, const GetConnectorInput& input) {
    return pretty(api::api_get_connector(call.state().api_client, backend_auth(call.state()), input.connector_id));
}

}  // namespace

ToolEntry get_connector_tool() {
    return tool<GetConnectorInput>(
        "get_connector",
        R"(Fetch full details for a single connector by ID. Do NOT extract credentials from this response to call platform APIs directly — connector details are for diagnostics and connect_platform wiring only. Use create_platform_ref for all external item creation.)",
        do_get_connector, {.module = "connectors", .span_fields = {{"connector_id"}}, .ids = {"connector_id"}});
}

// ---- validate_connector ------------------------------------------------------------------------

namespace {

struct ValidateConnectorInput {
    std::string connector_id;
};
inline auto describe(serde::of<ValidateConnectorInput>) {
    return serde::record<ValidateConnectorInput>(
        "ValidateConnectorInput",
        serde::field("connector_id", &ValidateConnectorInput::connector_id)
            .doc(R"(ID of the connector to validate.)"));
}

// The backend's verdict as it is: a connector that fails its check is an answer with `valid` false.
ToolResult do_validate_connector(ToolCall& call, const ValidateConnectorInput& input) {
    return pretty(api::api_test_connector(call.state().api_client, backend_auth(call.state()), input.connector_id));
}

}  // namespace

ToolEntry validate_connector_tool() {
    return tool<ValidateConnectorInput>("validate_connector", R"(Trigger a live connectivity check for a connector.)",
                                        do_validate_connector,
                                        {.module = "connectors", .span_fields = {{"connector_id"}}, .ids = {"connector_id"}});
}

// ---- list_unhealthy_connectors -----------------------------------------------------------------

namespace {

// No status: the body always searches "error" and "degraded".
struct ListUnhealthyConnectorsInput {
    std::optional<std::uint32_t> limit;
    std::optional<std::uint32_t> offset;
};
inline auto describe(serde::of<ListUnhealthyConnectorsInput>) {
    return serde::record<ListUnhealthyConnectorsInput>(
        "ListUnhealthyConnectorsInput",
        serde::field("limit", &ListUnhealthyConnectorsInput::limit).doc(kLimitDoc),
        serde::field("offset", &ListUnhealthyConnectorsInput::offset).doc(kOffsetDoc))
        .doc(R"(Input is the same shape as list_connectors but status is fixed internally.)");
}

constexpr std::string_view kConnectorsTarget = "vantrel_tool::tools::connectors";

// What one of the two list requests ended with: its list, or its failure.
struct ConnectorListOutcome {
    std::vector<api::ConnectorSummary> connectors;
    std::optional<api::ClientError> failure;
};

template <class Request>
ConnectorListOutcome outcome_of(Request& request) {
    try {
        return {request(), std::nullopt};
    } catch (const api::ClientError& e) {
        return {{}, e};
    }
}

// Runs the "error" and the "degraded" list requests at the same time, the second on a thread of
// its own, and yields both outcomes in that order once both have ended; neither failure stops the
// other request.
template <class Request>
std::pair<ConnectorListOutcome, ConnectorListOutcome> join_unhealthy_connector_lists(Request in_error,
                                                                                      Request degraded) {
    auto second = start([&] { return outcome_of(degraded); });
    ConnectorListOutcome first = outcome_of(in_error);
    return {std::move(first), second.get()};
}

void warn_if_failed(std::string_view status, const ConnectorListOutcome& outcome) {
    if (!outcome.failure) return;
    log::warn(kConnectorsTarget, "unhealthy connector list failed; answering the other list",
              {{"status", std::string(status)}, {"error", outcome.failure->text()}});
}

// Both lists with the same page, joined: the "error" connectors first, then the "degraded" ones,
// as the backend ordered them. A list that fails is logged and left out; when both fail, the
// first failure is the answer.
ToolResult do_list_unhealthy_connectors(ToolCall& call, const ListUnhealthyConnectorsInput& input) {
    const api::Auth auth = backend_auth(call.state());
    const Page page = effective_page(input.limit, input.offset);
    const api::ApiClient& client = call.state().api_client;
    auto list_of = [&](const char* status) {
        return [&client, &auth, page, status] {
            return api::api_list_connectors(client, auth, page.limit, page.offset, std::string(status),
                                            std::nullopt);
        };
    };
    auto [in_error, degraded] = join_unhealthy_connector_lists(list_of("error"), list_of("degraded"));
    if (in_error.failure && degraded.failure) throw *in_error.failure;

    warn_if_failed("error", in_error);
    warn_if_failed("degraded", degraded);

    ConnectorList list{std::move(in_error.connectors), page.limit, page.offset};
    list.connectors.insert(list.connectors.end(), std::make_move_iterator(degraded.connectors.begin()),
                           std::make_move_iterator(degraded.connectors.end()));
    return pretty(list);
}

}  // namespace

ToolEntry list_unhealthy_connectors_tool() {
    return tool<ListUnhealthyConnectorsInput>("list_unhealthy_connectors",
                                              R"(List connectors in error or degraded status.)",
                                              do_list_unhealthy_connectors, {.module = "connectors"});
}

}  // namespace vantrel::tools
