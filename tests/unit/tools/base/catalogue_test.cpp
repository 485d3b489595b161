// The base tools and the first nineteen workspace tools (effort selection and the catalogue
// reads) as published, each against its golden file, and as their bindings decode the arguments
// of a call.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "mcp/protocol.hpp"
#include "mcp/request_context.hpp"
#include "server/instances.hpp"
#include "support/app_state.hpp"
#include "support/golden_tools.hpp"
#include "support/temp_dir.hpp"
#include "support/tool_binding.hpp"
#include "toolkit/tool_call.hpp"
#include "tools/catalogue/components.hpp"
#include "tools/catalogue/connectors.hpp"
#include "tools/catalogue/deployments.hpp"
#include "tools/catalogue/environments.hpp"
#include "tools/catalogue/workspaces.hpp"
#include "tools/context/activate.hpp"
#include "tools/context/bootstrap.hpp"
#include "tools/context/context.hpp"
#include "tools/context/find_or_create.hpp"
#include "tools/signin/onboarding.hpp"

namespace vantrel::tools {

using state::ToolEntry;

namespace {

using nlohmann::json;
using Builder = ToolEntry (*)();

struct Named {
    std::string_view name;
    Builder build;
};

// The base router's ten tools, in registration order.
const Named kBaseTools[] = {
    {"vantrel_status", vantrel_status_tool},
    {"vantrel_login", vantrel_login_tool},
    {"switch_workspace", switch_workspace_tool},
    {"vantrel_logout", vantrel_logout_tool},
    {"vantrel_complete_onboarding", vantrel_complete_onboarding_tool},
    {"get_context", get_context_tool},
    {"set_active_effort", set_active_effort_tool},
    {"set_active_stage", set_active_stage_tool},
    {"set_active_artifact", set_active_artifact_tool},
    {"clear_context", clear_context_tool},
};

// The workspace router's first nineteen tools, in registration order.
const Named kWorkspaceTools[] = {
    {"activate_effort", activate_effort_tool},
    {"find_or_create_effort", find_or_create_effort_tool},
    {"bootstrap_stage", bootstrap_stage_tool},
    {"list_workspaces", list_workspaces_tool},
    {"get_workspace", get_workspace_tool},
    {"list_connectors", list_connectors_tool},
    {"get_connector", get_connector_tool},
    {"validate_connector", validate_connector_tool},
    {"list_unhealthy_connectors", list_unhealthy_connectors_tool},
    {"list_components", list_components_tool},
    {"get_component", get_component_tool},
    {"list_component_releases", list_component_releases_tool},
    {"get_component_release", get_component_release_tool},
    {"list_component_deployments", list_component_deployments_tool},
    {"list_environments", list_environments_tool},
    {"get_environment", get_environment_tool},
    {"list_deployments", list_deployments_tool},
    {"get_deployment", get_deployment_tool},
    {"update_deployment_status", update_deployment_status_tool},
};

// Builds each base tool and checks that the entry reports the name listed beside its builder. It
// then compares the whole published entry with that tool's golden file. SCOPED_TRACE tags any
// failure with the table name, so a mismatch inside the loop still says which tool it came from.
TEST(BaseTools, EachMatchesItsGoldenFile) {
    for (const auto& tool : kBaseTools) {
        SCOPED_TRACE(tool.name);
        const ToolEntry entry = tool.build();
        EXPECT_EQ(entry.name(), tool.name);
        testing::expect_matches_golden(entry);
    }
}

// Runs the same two checks over the workspace table. A builder listed under the wrong name fails
// the name check, and the trace then points at the table's name rather than the entry's.
TEST(SelectionAndCatalogueTools, EachMatchesItsGoldenFile) {
    for (const auto& tool : kWorkspaceTools) {
        SCOPED_TRACE(tool.name);
        const ToolEntry entry = tool.build();
        EXPECT_EQ(entry.name(), tool.name);
        testing::expect_matches_golden(entry);
    }
}

using Binding = testing::ToolBindingTest;

// Absent arguments count as an empty object: records with only optional fields decode, the
// others name their first required field. (The sign-in, status, sign-out and onboarding tools
// decode an empty object too; their bodies are not run here.)
TEST_F(Binding, EmptyArguments) {
    // One row per tool: its builder, and the bare decode message that an empty argument object
    // should produce. A nullptr marks a tool whose fields are all optional, so decoding succeeds.
    struct Expect {
        Builder build;
        const char* failure;
    };
    // Required fields: `workspace_id`, `effort_id`, `stage_id`, `artifact_id`, `query` and the id
    // fields fail when absent. Tools with only filters, paging or optional fields decode from
    // nothing.
    const Expect cases[] = {
        {switch_workspace_tool, "missing field `workspace_id`"},
        {get_context_tool, nullptr},
        {set_active_effort_tool, "missing field `effort_id`"},
        {set_active_stage_tool, "missing field `stage_id`"},
        {set_active_artifact_tool, "missing field `artifact_id`"},
        {clear_context_tool, nullptr},
        {activate_effort_tool, nullptr},
        {find_or_create_effort_tool, "missing field `query`"},
        {bootstrap_stage_tool, nullptr},
        {list_workspaces_tool, nullptr},
        {get_workspace_tool, "missing field `workspace_id`"},
        {list_connectors_tool, nullptr},
        {get_connector_tool, "missing field `connector_id`"},
        {validate_connector_tool, "missing field `connector_id`"},
        {list_unhealthy_connectors_tool, nullptr},
        {list_components_tool, nullptr},
        {get_component_tool, "missing field `component_id`"},
        {list_component_releases_tool, "missing field `component_id`"},
        {get_component_release_tool, "missing field `component_id`"},
        {list_component_deployments_tool, "missing field `component_id`"},
        {list_environments_tool, nullptr},
        {get_environment_tool, "missing field `environment_id`"},
        {list_deployments_tool, nullptr},
        {get_deployment_tool, "missing field `deployment_id`"},
        {update_deployment_status_tool, "missing field `deployment_id`"},
    };
    // Each row is checked twice, with an explicit {} and with no argument pointer at all. Both
    // must give the same outcome.
    const json empty = json::object();
    for (const auto& c : cases) {
        const ToolEntry entry = c.build();
        // The row holds no name of its own, so the trace takes it from the built entry.
        SCOPED_TRACE(entry.name());
        // Builds the full expected text from the bare message. For switch_workspace that is
        // "failed to deserialize parameters: missing field `workspace_id`". A nullptr row becomes
        // nullopt, meaning decode_failure reports no failure.
        const std::optional<std::string> expected =
            c.failure ? std::optional<std::string>("failed to deserialize parameters: " + std::string(c.failure))
                      : std::nullopt;
        EXPECT_EQ(decode_failure(entry, &empty), expected);
        EXPECT_EQ(decode_failure(entry, nullptr), expected);
    }
}

// A tool with required texts: switch_workspace.
TEST_F(Binding, RequiredTexts) {
    // expect_cases takes a built entry and pairs of argument text and expected message, with
    // nullptr meaning the call decodes. Here a string field is fed an integer, null, an array and
    // an object, each named in its own message. A near-miss key counts as the field missing, and
    // extra members of any type are tolerated.
    expect_cases(switch_workspace_tool(),
                 {
                     {R"({"workspace_id":5})", "invalid type: integer `5`, expected a string"},
                     {R"({"workspace_id":null})", "invalid type: null, expected a string"},
                     {R"({"workspace_id":["w"]})", "invalid type: sequence, expected a string"},
                     {R"({"workspace_id":{"id":"w"}})", "invalid type: map, expected a string"},
                     {R"({"org_id":"w"})", "missing field `workspace_id`"},
                     // unknown members are ignored
                     {R"({"workspace_id":"w","org_id":[1,{}]})", nullptr},
                 });
    // With two required strings, the message names whichever one is absent, `component_id` first
    // when both are. The type of `release_id` is checked only once both are present.
    expect_cases(get_component_release_tool(),
                 {
                     {R"({"release_id":"r"})", "missing field `component_id`"},
                     {R"({"component_id":"c"})", "missing field `release_id`"},
                     {R"({"component_id":"c","release_id":7})", "invalid type: integer `7`, expected a string"},
                 });
    // Supplying `deployment_id` alone moves the failure on to `status`. A boolean status is
    // rejected with its value quoted in the message.
    expect_cases(update_deployment_status_tool(),
                 {
                     {R"({"deployment_id":"d"})", "missing field `status`"},
                     {R"({"deployment_id":"d","status":true})", "invalid type: boolean `true`, expected a string"},
                 });
}

// A tool with a nested record: set_active_effort and its candidate list.
TEST_F(Binding, NestedCandidateRecords) {
    // Covers `effort_id`, the `confidence` number ("high" is rejected as not f32) and the
    // `candidates` list, all in one tool. The list must be a sequence, and each candidate a record
    // with `id` and `name`. When a candidate is written as an array, it needs exactly two
    // elements: one element reports length 1 against 2, three report "expected fewer elements",
    // and a wrong second element fails on its type.
    expect_cases(
        set_active_effort_tool(),
        {
            {R"({"candidates":[]})", "missing field `effort_id`"},
            {R"({"effort_id":7})", "invalid type: integer `7`, expected a string"},
            {R"({"effort_id":"e","confidence":"high"})", R"(invalid type: string "high", expected f32)"},
            {R"({"effort_id":"e","candidates":{}})", "invalid type: map, expected a sequence"},
            {R"({"effort_id":"e","candidates":["e1"]})", R"(invalid type: string "e1", expected struct CandidateSummary)"},
            {R"({"effort_id":"e","candidates":[{"id":"e1"}]})", "missing field `name`"},
            {R"({"effort_id":"e","candidates":[{"id":"e1","name":2}]})", "invalid type: integer `2`, expected a string"},
            // a record given as an array: its fields in declaration order, all of them
            {R"({"effort_id":"e","candidates":[["e1"]]})",
             "invalid length 1, expected struct CandidateSummary with 2 elements"},
            {R"({"effort_id":"e","candidates":[["e1","Alpha","x"]]})", "invalid length 3, expected fewer elements in array"},
            {R"({"effort_id":"e","candidates":[["e1",2]]})", "invalid type: integer `2`, expected a string"},
        });
}

// The two enumerations of find_or_create_effort accept their lower-case names only.
TEST_F(Binding, CategoryAndConfidence) {
    // The variant names are matched case for case, so "Feature" and "HIGH" are refused, and each
    // message lists every accepted name. A number in place of a variant fails with "expected
    // string or map". A null `query` counts as a wrong type, not as a missing field.
    expect_cases(find_or_create_effort_tool(),
                 {
                     {R"({"query":null})", "invalid type: null, expected a string"},
                     {R"({"query":"q","proposed_category":"Feature"})",
                      "unknown variant `Feature`, expected one of `feature`, `bugfix`, `improvement`, `spike`, "
                      "`prototype`"},
                     {R"({"query":"q","category_confidence":"HIGH"})",
                      "unknown variant `HIGH`, expected one of `high`, `medium`, `low`"},
                     {R"({"query":"q","category_confidence":1})", "invalid type: integer `1`, expected string or map"},
                 });
}

// The paging pair: whole numbers from 0 to 4294967295, or null.
TEST_F(Binding, PagingNumbers) {
    // Bounds worked through: -1 and 4294967296 lie just outside 0..4294967295, 1.5 is a float and
    // "5" is a string, so all four fail. The upper bound 4294967295, an offset of 0, and null in
    // every optional member decode.
    expect_cases(list_connectors_tool(),
                 {
                     {R"({"limit":-1})", "invalid value: integer `-1`, expected u32"},
                     {R"({"limit":4294967296})", "invalid value: integer `4294967296`, expected u32"},
                     {R"({"offset":1.5})", "invalid type: floating point `1.5`, expected u32"},
                     {R"({"offset":"5"})", R"(invalid type: string "5", expected u32)"},
                     {R"({"limit":4294967295,"offset":0,"status":null,"provider":null})", nullptr},
                 });
    // No status field of its own: a given status is an unknown member and ignored.
    expect_cases(list_unhealthy_connectors_tool(), {
                                                       {R"({"status":5,"limit":null})", nullptr},
                                                       {R"({"limit":-1})", "invalid value: integer `-1`, expected u32"},
                                                   });
}

}  // namespace
}  // namespace vantrel::tools
