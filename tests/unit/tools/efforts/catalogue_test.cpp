// The effort, stage and artifact tools as published (each against its golden file) and as their
// bindings decode the arguments of a call.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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
#include "tools/artifacts/artifacts.hpp"
#include "tools/efforts/efforts.hpp"
#include "tools/efforts/stages.hpp"

namespace vantrel::tools {

using state::ToolEntry;

namespace {

using nlohmann::json;
using Builder = ToolEntry (*)();

// Pairs the name a tool must publish under with its builder, so that a mismatch is reported under
// the expected name.
struct Named {
    std::string_view name;
    Builder build;
};

// In workspace registration order.
const Named kTools[] = {
    {"list_efforts", list_efforts_tool},
    {"get_effort", get_effort_tool},
    {"list_effort_stages", list_effort_stages_tool},
    {"get_stage", get_stage_tool},
    {"list_artifacts", list_artifacts_tool},
    {"get_artifact", get_artifact_tool},
    {"list_artifact_versions", list_artifact_versions_tool},
    {"diff_artifacts", diff_artifacts_tool},
    {"cancel_effort", cancel_effort_tool},
    {"create_artifact", create_artifact_tool},
    {"upload_artifact", upload_artifact_tool},
    {"update_artifact", update_artifact_tool},
    {"broadcast_artifact", broadcast_artifact_tool},
    {"retract_artifact", retract_artifact_tool},
    {"republish_canonical", republish_canonical_tool},
    {"delete_artifact", delete_artifact_tool},
    {"list_stage_inputs", list_stage_inputs_tool},
    {"create_effort", create_effort_tool},
    {"create_effort_from_version", create_effort_from_version_tool},
};

// The entry's own name must equal the listed one, and then the whole published entry is compared
// with its golden file.
TEST(EffortStageArtifactTools, EachMatchesItsGoldenFile) {
    for (const auto& tool : kTools) {
        SCOPED_TRACE(tool.name);
        const ToolEntry entry = tool.build();
        EXPECT_EQ(entry.name(), tool.name);
        testing::expect_matches_golden(entry);
    }
}

using Binding = testing::ToolBindingTest;

// Absent arguments count as an empty object: records with only optional fields decode, the
// others name their first required field.
TEST_F(Binding, EmptyArguments) {
    // failure is the decoder's message without the common prefix; nullptr means the arguments must
    // decode.
    struct Expect {
        Builder build;
        const char* failure;
    };
    const Expect cases[] = {
        {list_efforts_tool, nullptr},
        {get_effort_tool, nullptr},
        {list_effort_stages_tool, nullptr},
        {get_stage_tool, nullptr},
        {list_artifacts_tool, nullptr},
        {get_artifact_tool, nullptr},
        {list_artifact_versions_tool, "missing field `artifact_family_id`"},
        {diff_artifacts_tool, "missing field `artifact_id_a`"},
        {cancel_effort_tool, nullptr},
        {create_artifact_tool, "missing field `name`"},
        {upload_artifact_tool, "missing field `name`"},
        {update_artifact_tool, "missing field `artifact_family_id`"},
        {broadcast_artifact_tool, nullptr},
        {retract_artifact_tool, nullptr},
        {republish_canonical_tool, "missing field `content`"},
        {delete_artifact_tool, nullptr},
        {list_stage_inputs_tool, nullptr},
        {create_effort_tool, "missing field `category_type`"},
        {create_effort_from_version_tool, "missing field `flow_version_id`"},
    };
    const json empty = json::object();
    for (const auto& c : cases) {
        const ToolEntry entry = c.build();
        SCOPED_TRACE(entry.name());
        // The expected text is the message with "failed to deserialize parameters: " in front;
        // when several required fields are missing, only the first one is named, for example
        // category_type before name for create_effort.
        const std::optional<std::string> expected =
            c.failure ? std::optional<std::string>("failed to deserialize parameters: " + std::string(c.failure))
                      : std::nullopt;
        // A pointer to an empty object and a null pointer must give the same result.
        EXPECT_EQ(decode_failure(entry, &empty), expected);
        EXPECT_EQ(decode_failure(entry, nullptr), expected);
    }
}

// expect_cases takes pairs of argument text and expected failure, with nullptr meaning success. A
// required text field turns away null, integers, arrays and objects, and each message names the
// JSON type it found, including an integer's value.
TEST_F(Binding, RequiredTexts) {
    expect_cases(diff_artifacts_tool(),
                 {
                     {R"({"artifact_id_a":"a"})", "missing field `artifact_id_b`"},
                     {R"({"artifact_id_b":"b"})", "missing field `artifact_id_a`"},
                     {R"({"artifact_id_a":null,"artifact_id_b":"b"})", "invalid type: null, expected a string"},
                     {R"({"artifact_id_a":5,"artifact_id_b":"b"})", "invalid type: integer `5`, expected a string"},
                     {R"({"artifact_id_a":"a","artifact_id_b":["b"]})", "invalid type: sequence, expected a string"},
                     {R"({"artifact_id_a":"a","artifact_id_b":"b","effort_id":{}})",
                      "invalid type: map, expected a string"},
                     // null is absent for an optional field; unknown members are ignored
                     {R"({"artifact_id_a":"a","artifact_id_b":"b","effort_id":null,"extra":[1,{}]})", nullptr},
                 });
    // update_artifact needs artifact_family_id, name and content; with the family id given, the
    // message names whichever of the other two is missing.
    expect_cases(update_artifact_tool(), {
                                             {R"({"artifact_family_id":"f","name":"n"})", "missing field `content`"},
                                             {R"({"artifact_family_id":"f","content":"c"})", "missing field `name`"},
                                         });
}

// An optional flag accepts only true, false or null: the string "true" and the integer 1 are not
// converted.
TEST_F(Binding, OptionalFlagsAndLists) {
    expect_cases(get_stage_tool(), {
                                       {R"({"include_unlinked_artifacts":"true"})",
                                        R"(invalid type: string "true", expected a boolean)"},
                                       {R"({"include_unlinked_artifacts":1})",
                                        "invalid type: integer `1`, expected a boolean"},
                                       {R"({"include_unlinked_artifacts":null})", nullptr},
                                   });
    // An empty content string decodes: a required field must be present, but it may be empty.
    expect_cases(create_artifact_tool(), {
                                             {R"({"name":"n","content":"c","is_canonical":"yes"})",
                                              R"(invalid type: string "yes", expected a boolean)"},
                                             {R"({"name":"n","content":""})", nullptr},
                                         });
    // source_artifact_ids must be an array of strings. A bare string is not wrapped in a list, a
    // wrong element is reported by its own value, and an empty array decodes.
    expect_cases(republish_canonical_tool(), {
                                                 {R"({"content":"c","source_artifact_ids":"a"})",
                                                  R"(invalid type: string "a", expected a sequence)"},
                                                 {R"({"content":"c","source_artifact_ids":["a",2]})",
                                                  "invalid type: integer `2`, expected a string"},
                                                 {R"({"content":"c","source_artifact_ids":[]})", nullptr},
                                             });
}

// The category enumeration and the nested link-resolution records.
TEST_F(Binding, CategoryAndLinkResolutions) {
    // category_type is matched case-sensitively against five lowercase variants, and a non-string
    // is refused with "expected string or map". Each link resolution is a record of label and
    // source_stage_id, given either as an object, whose unknown keys are ignored, or as an array
    // of exactly two texts in that field order. The list may be empty or null.
    expect_cases(
        create_effort_tool(),
        {
            {R"({"name":"n"})", "missing field `category_type`"},
            {R"({"category_type":"feature"})", "missing field `name`"},
            {R"({"category_type":"Feature","name":"n"})",
             "unknown variant `Feature`, expected one of `feature`, `bugfix`, `improvement`, `spike`, `prototype`"},
            {R"({"category_type":"bug","name":"n"})",
             "unknown variant `bug`, expected one of `feature`, `bugfix`, `improvement`, `spike`, `prototype`"},
            {R"({"category_type":1,"name":"n"})", "invalid type: integer `1`, expected string or map"},
            {R"({"category_type":"prototype","name":"n"})", nullptr},
            {R"({"category_type":"spike","name":"n","link_resolutions":"l"})",
             R"(invalid type: string "l", expected a sequence)"},
            {R"({"category_type":"spike","name":"n","link_resolutions":["l"]})",
             R"(invalid type: string "l", expected struct LinkResolutionInput)"},
            {R"({"category_type":"spike","name":"n","link_resolutions":[{"label":"l"}]})",
             "missing field `source_stage_id`"},
            {R"({"category_type":"spike","name":"n","link_resolutions":[{"label":"l","source_stage_id":7}]})",
             "invalid type: integer `7`, expected a string"},
            // a record given as an array takes its fields in order
            {R"({"category_type":"spike","name":"n","link_resolutions":[["l"]]})",
             "invalid length 1, expected struct LinkResolutionInput with 2 elements"},
            {R"({"category_type":"spike","name":"n","link_resolutions":[[]]})",
             "invalid length 0, expected struct LinkResolutionInput with 2 elements"},
            {R"({"category_type":"spike","name":"n","link_resolutions":[["l","s","x"]]})",
             "invalid length 3, expected fewer elements in array"},
            {R"({"category_type":"spike","name":"n","link_resolutions":[["l","s"],{"label":"m","source_stage_id":"t","x":1}]})",
             nullptr},
            {R"({"category_type":"spike","name":"n","link_resolutions":[]})", nullptr},
            {R"({"category_type":"spike","name":"n","link_resolutions":null})", nullptr},
        });
    // create_effort_from_version needs flow_version_id and name. It takes no category_type, so
    // even an invalid value there is ignored as an unknown member; its link resolutions decode the
    // same records as create_effort.
    expect_cases(create_effort_from_version_tool(),
                 {
                     {R"({"name":"n"})", "missing field `flow_version_id`"},
                     {R"({"flow_version_id":"v"})", "missing field `name`"},
                     {R"({"flow_version_id":"v","name":"n","link_resolutions":[{"source_stage_id":"s"}]})",
                      "missing field `label`"},
                     {R"({"flow_version_id":"v","name":"n","link_resolutions":[["l"]]})",
                      "invalid length 1, expected struct LinkResolutionInput with 2 elements"},
                     {R"({"flow_version_id":"v","name":"n","category_type":"nonsense"})", nullptr},
                 });
}

}  // namespace
}  // namespace vantrel::tools
