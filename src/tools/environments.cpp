// The environment catalogue tools: each tool's input record, body and definition, side by side.

#include "tools/environments.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "serde/describe.hpp"
#include "tools/catalogue_paging.hpp"
#include "tools/tool.hpp"

namespace vantrel::tools {

// ---- list_environments -------------------------------------------------------------------------

namespace {

// Paging fields for the catalogue list, documented by the shared kLimitDoc and kOffsetDoc strings.
// Being std::uint32_t, neither can hold a negative value.
struct ListEnvironmentsInput {
    std::optional<std::uint32_t> limit;
    std::optional<std::uint32_t> offset;
};
inline auto describe(serde::of<ListEnvironmentsInput>) {
    return serde::record<ListEnvironmentsInput>(
        "ListEnvironmentsInput", serde::field("limit", &ListEnvironmentsInput::limit).doc(kLimitDoc),
        serde::field("offset", &ListEnvironmentsInput::offset).doc(kOffsetDoc));
}

// The input is unnamed and never read. Every call goes to not_available_yet with the call,
// whatever limit and offset hold.
ToolResult do_list_environments(ToolCall& call, const ListEnvironmentsInput&) { return not_available_yet(call); }

}  // namespace

ToolEntry list_environments_tool() {
    // The options set only the module, with no ids list like the effort tools use.
    return tool<ListEnvironmentsInput>("list_environments",
                                       R"(List all environments (dev, staging, production, etc.).)",
                                       do_list_environments, {.module = "environments"});
}

// ---- get_environment ---------------------------------------------------------------------------

namespace {

struct GetEnvironmentInput {
    // Not optional, unlike the effort tools' ids, so there is no context fallback for it.
    std::string environment_id;
};
inline auto describe(serde::of<GetEnvironmentInput>) {
    return serde::record<GetEnvironmentInput>(
        "GetEnvironmentInput",
        serde::field("environment_id", &GetEnvironmentInput::environment_id)
            .doc(R"(ID of the environment to fetch.)"));
}

// Like list_environments, the input is ignored and the call is handed to not_available_yet.
ToolResult do_get_environment(ToolCall& call, const GetEnvironmentInput&) { return not_available_yet(call); }

}  // namespace

ToolEntry get_environment_tool() {
    // Registered under the same "environments" module as list_environments.
    return tool<GetEnvironmentInput>("get_environment", R"(Fetch full details for a single environment by ID.)",
                                     do_get_environment, {.module = "environments"});
}

}  // namespace vantrel::tools
