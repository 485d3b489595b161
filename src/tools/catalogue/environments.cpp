// The environment catalogue tools: each tool's input record, body and definition, side by side.

#include "tools/catalogue/environments.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "api/environments.hpp"
#include "serde/describe.hpp"
#include "toolkit/answer.hpp"
#include "toolkit/backend_auth.hpp"
#include "toolkit/tool.hpp"
#include "tools/catalogue/catalogue_paging.hpp"

namespace vantrel::tools {

using state::ToolEntry;
using state::ToolResult;
using toolkit::ToolCall;
using toolkit::backend_auth;
using toolkit::pretty;
using toolkit::tool;
using toolkit::web_base;

// ---- list_environments -------------------------------------------------------------------------

namespace {

struct ListEnvironmentsInput {
    std::optional<std::uint32_t> limit;
    std::optional<std::uint32_t> offset;
};
inline auto describe(serde::of<ListEnvironmentsInput>) {
    return serde::record<ListEnvironmentsInput>(
        "ListEnvironmentsInput", serde::field("limit", &ListEnvironmentsInput::limit).doc(kLimitDoc),
        serde::field("offset", &ListEnvironmentsInput::offset).doc(kOffsetDoc));
}

// The page of the environment list: the records at positions skip to skip + take - 1, as far as
// they exist, unchanged and in their order.
std::vector<api::EnvironmentSummary> collect_environment_entries(std::vector<api::EnvironmentSummary> environments,
                                                                 std::uint32_t skip, std::uint32_t take) {
    return cut_page(std::move(environments), Page{take, skip});
}

// The page alone: the limit and offset it was cut with are not echoed.
struct EnvironmentList {
    std::vector<api::EnvironmentSummary> environments;
};
inline auto describe(serde::of<EnvironmentList>) {
    return serde::record<EnvironmentList>(
        "EnvironmentList", serde::field("environments", &EnvironmentList::environments));
}

// The backend answers every environment at once; the page is cut here.
ToolResult do_list_environments(ToolCall& call, const ListEnvironmentsInput& input) {
    const api::Auth auth = backend_auth(call.state());
    const Page page = effective_page(input.limit, input.offset);
    return pretty(EnvironmentList{collect_environment_entries(api::api_list_environments(call.state().api_client, auth),
                                                              page.offset, page.limit)});
}

}  // namespace

ToolEntry list_environments_tool() {
    return tool<ListEnvironmentsInput>("list_environments",
                                       R"(List all environments (dev, staging, production, etc.).)",
                                       do_list_environments, {.module = "environments"});
}

// ---- get_environment ---------------------------------------------------------------------------

namespace {

struct GetEnvironmentInput {
    std::string environment_id;
};
inline auto describe(serde::of<GetEnvironmentInput>) {
    return serde::record<GetEnvironmentInput>(
        "GetEnvironmentInput",
        serde::field("environment_id", &GetEnvironmentInput::environment_id)
            .doc(R"(ID of the environment to fetch.)"));
}

// The environment with the link to its page.
struct EnvironmentView {
    std::string id;
    std::string name;
    std::optional<std::string> status;
    std::string vantrel_url;
};
inline auto describe(serde::of<EnvironmentView>) {
    return serde::record<EnvironmentView>(
        "EnvironmentView", serde::field("id", &EnvironmentView::id),
        serde::field("name", &EnvironmentView::name), serde::field("status", &EnvironmentView::status),
        serde::field("vantrel_url", &EnvironmentView::vantrel_url));
}

// The link names the environment by the id the backend answered, not the one asked for.
ToolResult do_get_environment(ToolCall& call, const GetEnvironmentInput& input) {
    api::Environment environment =
        api::api_get_environment(call.state().api_client, backend_auth(call.state()), input.environment_id);
    std::string link = std::string(web_base(call.state())) + "/environments/" + environment.id;
    return pretty(EnvironmentView{std::move(environment.id), std::move(environment.name), std::move(environment.status),
                                  std::move(link)});
}

}  // namespace

ToolEntry get_environment_tool() {
    return tool<GetEnvironmentInput>("get_environment", R"(Fetch full details for a single environment by ID.)",
                                     do_get_environment,
                                     {.module = "environments", .span_fields = {{"environment_id"}}, .ids = {"environment_id"}});
}

}  // namespace vantrel::tools
