// The environment catalogue tools: each tool's input record, body and definition, side by side.

#include "tools/environments.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "serde/describe.hpp"
#include "tools/catalogue_paging.hpp"
#include "tools/tool.hpp"

namespace vantrel {

// ---- list_environments -------------------------------------------------------------------------

namespace tools {
namespace {

struct ListEnvironmentsInput {
    std::optional<std::uint32_t> limit;
    std::optional<std::uint32_t> offset;
};

ToolResult do_list_environments(ToolCall& call, const ListEnvironmentsInput&) { return not_available_yet(call); }

}  // namespace
}  // namespace tools

template <>
inline const auto serde::describe<tools::ListEnvironmentsInput> = serde::record<tools::ListEnvironmentsInput>(
    "ListEnvironmentsInput", serde::field("limit", &tools::ListEnvironmentsInput::limit).doc(tools::kLimitDoc),
    serde::field("offset", &tools::ListEnvironmentsInput::offset).doc(tools::kOffsetDoc));

tools::ToolEntry tools::list_environments_tool() {
    return tool<ListEnvironmentsInput>("list_environments",
                                       R"(List all environments (dev, staging, production, etc.).)",
                                       do_list_environments, {.module = "environments"});
}

// ---- get_environment ---------------------------------------------------------------------------

namespace tools {
namespace {

struct GetEnvironmentInput {
    std::string environment_id;
};

ToolResult do_get_environment(ToolCall& call, const GetEnvironmentInput&) { return not_available_yet(call); }

}  // namespace
}  // namespace tools

template <>
inline const auto serde::describe<tools::GetEnvironmentInput> = serde::record<tools::GetEnvironmentInput>(
    "GetEnvironmentInput",
    serde::field("environment_id", &tools::GetEnvironmentInput::environment_id)
        .doc(R"(ID of the environment to fetch.)"));

tools::ToolEntry tools::get_environment_tool() {
    return tool<GetEnvironmentInput>("get_environment", R"(Fetch full details for a single environment by ID.)",
                                     do_get_environment, {.module = "environments"});
}

}  // namespace vantrel
