// The agent-session, platform-reference, review and category tools as published (each against
// its golden file) and as their bindings decode the arguments of a call.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "mcp/protocol.hpp"
#include "mcp/request_context.hpp"
#include "server/instances.hpp"
#include "support/app_state.hpp"
#include "support/golden_tools.hpp"
#include "support/temp_dir.hpp"
#include "support/tool_binding.hpp"
#include "toolkit/tool_call.hpp"
#include "tools/flows/categories.hpp"
#include "tools/review/platform_refs.hpp"
#include "tools/review/review.hpp"
#include "tools/sessions/agent_sessions.hpp"

namespace vantrel::tools {

using state::ToolEntry;

namespace {

using nlohmann::json;
using Builder = ToolEntry (*)();

TEST(SessionReviewAndCategoryTools, EachMatchesItsGoldenFile) {
    const Builder builders[] = {
        register_agent_session_tool,
        heartbeat_agent_session_tool,
        deregister_agent_session_tool,
        poll_session_events_tool,
        send_context_tool,
        handoff_context_tool,
        setup_agent_installation_tool,
        list_platform_capabilities_tool,
        create_platform_ref_tool,
        link_platform_ref_tool,
        list_platform_refs_tool,
        get_platform_ref_tool,
        unlink_platform_ref_tool,
        connect_platform_tool,
        find_effort_for_branch_tool,
        get_review_package_tool,
        link_branch_to_effort_tool,
        list_pending_artifact_reviews_tool,
        list_my_categories_tool,
        list_categories_tool,
        list_user_category_flows_tool,
        fork_category_tool,
        fork_category_from_tool,
        unfork_category_tool,
        promote_user_flow_to_workspace_tool,
    };
    for (Builder build : builders) testing::expect_matches_golden(build());
}

using Binding = testing::ToolBindingTest;

// Each tool's binding decodes an empty object. The expected error names the first required field
// the decoder misses, so it follows the order in which the binding checks fields. For example,
// send_context needs session_id, target_stage_id and message, yet only `session_id` is reported
// for `{}`, as the next test confirms field by field.
TEST_F(Binding, AnEmptyObjectNamesTheFirstMissingRequiredField) {
    // One case per tool: the builder to call and the exact decode error expected for `{}`.
    struct Row {
        Builder build;
        const char* failure;  // nullptr: every field may be absent
    };
    // A nullptr row means the tool has no required field, so `{}` must decode. For
    // link_platform_ref the reported key really is `ref_` with the trailing underscore; a test
    // below shows that a plain `ref` does not satisfy it.
    const Row rows[] = {
        {register_agent_session_tool, nullptr},
        {heartbeat_agent_session_tool, "missing field `session_id`"},
        {deregister_agent_session_tool, "missing field `session_id`"},
        {poll_session_events_tool, "missing field `session_id`"},
        {send_context_tool, "missing field `session_id`"},
        {handoff_context_tool, "missing field `session_id`"},
        {setup_agent_installation_tool, "missing field `name`"},
        {list_platform_capabilities_tool, nullptr},
        {create_platform_ref_tool, "missing field `title`"},
        {link_platform_ref_tool, "missing field `ref_`"},
        {list_platform_refs_tool, nullptr},
        {get_platform_ref_tool, "missing field `artifact_id`"},
        {unlink_platform_ref_tool, "missing field `artifact_id`"},
        {connect_platform_tool, "missing field `platform`"},
        {find_effort_for_branch_tool, "missing field `branch_url`"},
        {get_review_package_tool, nullptr},
        {link_branch_to_effort_tool, "missing field `branch_url`"},
        {list_pending_artifact_reviews_tool, nullptr},
        {list_my_categories_tool, nullptr},
        {list_categories_tool, nullptr},
        {list_user_category_flows_tool, nullptr},
        {fork_category_tool, "missing field `category_type`"},
        {fork_category_from_tool, "missing field `category_type`"},
        {unfork_category_tool, "missing field `category_type`"},
        {promote_user_flow_to_workspace_tool, "missing field `category_type`"},
    };
    // Each row becomes a single case: the input text "{}" paired with its expected message, or
    // nullptr for a successful decode.
    for (const auto& row : rows) expect_cases(row.build(), {{"{}", row.failure}});
}

// Each of the three required strings is reported when it alone is absent. Explicit null, an
// integer or an array on a string field fails with the decoder's type message. Optional fields
// accept explicit null, and an unknown key such as "extra" with nested content is ignored rather
// than rejected.
TEST_F(Binding, RequiredTextsOfSendContext) {
    expect_cases(send_context_tool(),
          {
              {R"({"target_stage_id":"t","message":"m"})", "missing field `session_id`"},
              {R"({"session_id":"s","message":"m"})", "missing field `target_stage_id`"},
              {R"({"session_id":"s","target_stage_id":"t"})", "missing field `message`"},
              {R"({"session_id":null,"target_stage_id":"t","message":"m"})", "invalid type: null, expected a string"},
              {R"({"session_id":"s","target_stage_id":"t","message":5})", "invalid type: integer `5`, expected a string"},
              {R"({"session_id":"s","target_stage_id":"t","message":["m"]})", "invalid type: sequence, expected a string"},
              {R"({"session_id":"s","target_stage_id":"t","message":"m","artifact_id":7})",
               "invalid type: integer `7`, expected a string"},
              {R"({"session_id":"s","target_stage_id":"t","message":"m","artifact_id":null,"entire_checkpoint_id":null,
                  "entire_branch":null,"target_user_id":null,"effort_id":null,"stage_id":null})",
               nullptr},
              {R"({"session_id":"s","target_stage_id":"t","message":"m","extra":{"any":1}})", nullptr},
          });
}

// The ranges the descriptions state are the bodies' checks; decoding only takes the JSON type.
TEST_F(Binding, NumbersAndFlagsOfTheSessionTools) {
    // ttl_seconds is decoded as a u32. 0, 604801 and 4294967295 (the u32 maximum) all pass
    // decoding. -1 and 4294967296 fail as out of range, 1.5 fails as a float and "60" fails as a
    // string. An optional number accepts null, but the flag `force` must be a JSON boolean, not
    // the string "true".
    expect_cases(register_agent_session_tool(),
          {
              {R"({"ttl_seconds":0})", nullptr},
              {R"({"ttl_seconds":604801})", nullptr},
              {R"({"ttl_seconds":4294967295})", nullptr},
              {R"({"ttl_seconds":-1})", "invalid value: integer `-1`, expected u32"},
              {R"({"ttl_seconds":4294967296})", "invalid value: integer `4294967296`, expected u32"},
              {R"({"ttl_seconds":1.5})", "invalid type: floating point `1.5`, expected u32"},
              {R"({"ttl_seconds":"60"})", R"(invalid type: string "60", expected u32)"},
              {R"({"force":true,"ttl_seconds":null})", nullptr},
              {R"({"force":"true"})", R"(invalid type: string "true", expected a boolean)"},
          });
    // heartbeat uses the same u32 decoding for ttl_seconds, and here session_id is also required.
    expect_cases(heartbeat_agent_session_tool(),
          {
              {R"({"session_id":"s","ttl_seconds":0})", nullptr},
              {R"({"session_id":"s","ttl_seconds":-1})", "invalid value: integer `-1`, expected u32"},
          });
    // since_sequence decodes as i64, so -1 passes, while max_events is a u32: 0 and 201 pass and
    // -1 fails. since_sequence rejects both a float and a numeric string.
    expect_cases(poll_session_events_tool(),
          {
              {R"({"session_id":"s","since_sequence":-1,"max_events":0})", nullptr},
              {R"({"session_id":"s","max_events":201})", nullptr},
              {R"({"session_id":"s","max_events":-1})", "invalid value: integer `-1`, expected u32"},
              {R"({"session_id":"s","since_sequence":1.5})", "invalid type: floating point `1.5`, expected i64"},
              {R"({"session_id":"s","since_sequence":"0"})", R"(invalid type: string "0", expected i64)"},
          });
}

// The key must be spelled `ref_`. A plain `ref` is only an unknown key, so the required-field
// error still appears. is_canonical and platform accept null, but is_canonical given as the string
// "false" fails the boolean check.
TEST_F(Binding, FieldsOfThePlatformReferenceTools) {
    expect_cases(link_platform_ref_tool(),
          {
              {R"({"ref":"DADI-67"})", "missing field `ref_`"},
              {R"({"ref_":"DADI-67","is_canonical":null,"platform":null})", nullptr},
              {R"({"ref_":"DADI-67","is_canonical":"false"})", R"(invalid type: string "false", expected a boolean)"},
          });
    // connect_platform needs connector_id as well as platform, and default_project_key is optional
    // and may be null.
    expect_cases(connect_platform_tool(),
          {
              {R"({"platform":"jira"})", "missing field `connector_id`"},
              {R"({"platform":"jira","connector_id":"c","default_project_key":null})", nullptr},
          });
}

// name and agent_class are required strings, and null for name is a type error. capabilities is
// decoded as an arbitrary JSON value, so an object, array, string, float or null are all accepted
// unchanged.
TEST_F(Binding, CapabilitiesOfSetupAgentInstallationTakeAnyValue) {
    expect_cases(setup_agent_installation_tool(),
          {
              {R"({"name":"n"})", "missing field `agent_class`"},
              {R"({"name":null,"agent_class":"a"})", "invalid type: null, expected a string"},
              {R"({"name":"n","agent_class":"a"})", nullptr},
              {R"({"name":"n","agent_class":"a","capabilities":{"gpu":true}})", nullptr},
              {R"({"name":"n","agent_class":"a","capabilities":["x"]})", nullptr},
              {R"({"name":"n","agent_class":"a","capabilities":"x"})", nullptr},
              {R"({"name":"n","agent_class":"a","capabilities":1.5})", nullptr},
              {R"({"name":"n","agent_class":"a","capabilities":null})", nullptr},
          });
}

TEST_F(Binding, FieldsOfTheReviewTools) {
    // stages is a single comma-separated string, not an array; passing a list fails as a sequence.
    // effort_id may be null.
    expect_cases(get_review_package_tool(),
          {
              {R"({"stages":"Discovery,Design","effort_id":null})", nullptr},
              {R"({"stages":["Discovery"]})", "invalid type: sequence, expected a string"},
          });
    // limit is a u32 at decoding time, so 0 and 1000 both pass. Negative, fractional and string
    // values fail with the decoder's messages.
    expect_cases(list_pending_artifact_reviews_tool(),
          {
              {R"({"limit":0})", nullptr},
              {R"({"limit":1000})", nullptr},
              {R"({"limit":-1})", "invalid value: integer `-1`, expected u32"},
              {R"({"limit":2.5})", "invalid type: floating point `2.5`, expected u32"},
              {R"({"limit":"20"})", R"(invalid type: string "20", expected u32)"},
          });
    // branch_url must be a string even though it is present: null is a type error, not a missing
    // field.
    expect_cases(find_effort_for_branch_tool(),
          {
              {R"({"branch_url":null})", "invalid type: null, expected a string"},
              {R"({"branch_url":"https://github.com/org/repo/tree/feature/x","effort_id":null})", nullptr},
          });
}

// The category is a reference to the shared enumeration: exactly one of five lower-case names.
TEST_F(Binding, CategoryTypeOfForkCategoryFrom) {
    // Both category_type and user_id are required, and whichever is absent is reported. Variant
    // names match case-sensitively, so "Feature" and "bug" fail with the list of five accepted
    // names. An empty user_id still decodes. The "expected string or map" messages show the
    // enumeration decoder also admits a map form. An extra key beside a valid pair is ignored.
    expect_cases(fork_category_from_tool(),
          {
              {R"({"category_type":"feature"})", "missing field `user_id`"},
              {R"({"user_id":"u"})", "missing field `category_type`"},
              {R"({"category_type":"feature","user_id":"u"})", nullptr},
              {R"({"category_type":"bugfix","user_id":""})", nullptr},
              {R"({"category_type":"improvement","user_id":"u"})", nullptr},
              {R"({"category_type":"spike","user_id":"u"})", nullptr},
              {R"({"category_type":"prototype","user_id":"u","extra":1})", nullptr},
              {R"({"category_type":"Feature","user_id":"u"})",
               "unknown variant `Feature`, expected one of `feature`, `bugfix`, `improvement`, `spike`, `prototype`"},
              {R"({"category_type":"bug","user_id":"u"})",
               "unknown variant `bug`, expected one of `feature`, `bugfix`, `improvement`, `spike`, `prototype`"},
              {R"({"category_type":null,"user_id":"u"})", "invalid type: null, expected string or map"},
              {R"({"category_type":1,"user_id":"u"})", "invalid type: integer `1`, expected string or map"},
              {R"({"category_type":["feature"],"user_id":"u"})", "invalid type: sequence, expected string or map"},
              {R"({"category_type":"feature","user_id":5})", "invalid type: integer `5`, expected a string"},
          });
}

// The three listing tools read no arguments at all. Values that would fail elsewhere, such as a
// made-up category_type or limit -1, pass here because every key is unknown and therefore ignored.
TEST_F(Binding, ListingCategoriesIgnoresEveryKey) {
    // The braced list deduces to an initializer_list of function pointers, each decaying to a
    // Builder.
    for (Builder build : {list_my_categories_tool, list_categories_tool, list_user_category_flows_tool}) {
        expect_cases(build(), {{R"({"category_type":"nonsense","limit":-1,"x":[1,{"y":null}]})", nullptr}});
    }
}

}  // namespace
}  // namespace vantrel::tools
