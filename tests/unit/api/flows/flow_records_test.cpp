// The flow, flow version, stage and task template records; the version search; the stage body
// made from a submitted stage; the link-input body.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/bodies.hpp"
#include "api/flows.hpp"
#include "serde/decode.hpp"
#include "serde/write.hpp"

namespace vantrel::api {
namespace {

using nlohmann::json;

// Decodes body as T and returns the DecodeError message, or "decoded" on success. Checks that only
// need a refusal compare against "decoded".
template <class T>
std::string failure(std::string_view body) {
    try {
        serde::from_text<T>(body);
    } catch (const serde::DecodeError& e) {
        return e.message();
    }
    return "decoded";
}

// The ten keys a TaskTemplate requires, with every optional field left out.
json required_template() {
    return json{{"id", "row-1"},         {"template_id", "write-spec"}, {"flow_stage_id", "fs1"},
                {"title", "Write spec"}, {"workforce_type", "script"},  {"auto_start", true},
                {"is_required", false},  {"depends_on", json::array()}, {"policy_tags", json::array()},
                {"template_order", 3}};
}

TEST(TaskTemplateRecord, RequiredOptionalAndRefused) {
    const TaskTemplate t = serde::from_text<TaskTemplate>(required_template().dump());
    EXPECT_EQ(t.template_id, "write-spec");
    EXPECT_EQ(t.workforce_type, "script");
    EXPECT_EQ(t.template_order, 3);
    EXPECT_EQ(t.instructions, std::nullopt);
    EXPECT_EQ(t.parent_template_id, std::nullopt);
    EXPECT_EQ(t.agent_connector_id, std::nullopt);
    EXPECT_EQ(t.created_at, std::nullopt);

    json full = required_template();
    // An explicit null for an optional field decodes to nullopt, just as an absent key does.
    full["instructions"] = nullptr;
    full["parent_template_id"] = "row-0";
    full["agent_connector_id"] = "ac";
    full["created_at"] = "2024-01-01";
    full["depends_on"] = {"a", "b"};
    full["template_order"] = -1;
    const TaskTemplate f = serde::from_text<TaskTemplate>(full.dump());
    EXPECT_EQ(f.instructions, std::nullopt);
    EXPECT_EQ(f.parent_template_id, "row-0");
    EXPECT_EQ(f.depends_on, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(f.template_order, -1);

    // Removing any one required key gives "missing field" with that key's name.
    for (const char* key : {"id", "template_id", "flow_stage_id", "title", "workforce_type", "auto_start",
                            "is_required", "depends_on", "policy_tags", "template_order"}) {
        json without = required_template();
        without.erase(key);
        EXPECT_EQ(failure<TaskTemplate>(without.dump()), std::string("missing field `") + key + "`");
    }
    // Required arrays and strings refuse null, and a bool refuses the string "true".
    // template_order refuses 2.0 and 2^63, one more than the largest int64 value of
    // 9223372036854775807.
    const std::pair<const char*, json> wrong[] = {
        {"depends_on", nullptr}, {"policy_tags", nullptr}, {"title", nullptr}, {"auto_start", "true"},
        {"template_order", 2.0}, {"template_order", 9223372036854775808u},
    };
    for (const auto& [key, value] : wrong) {
        json bad = required_template();
        bad[key] = value;
        EXPECT_NE(failure<TaskTemplate>(bad.dump()), "decoded") << key << "=" << value.dump();
    }
    // With two keys missing, only one is reported, here `title`.
    json two_missing = required_template();
    two_missing.erase("title");
    two_missing.erase("template_order");
    EXPECT_EQ(failure<TaskTemplate>(two_missing.dump()), "missing field `title`");
    std::string twice = required_template().dump();
    // The insert goes just after the opening brace, so title appears twice. The unknown key zz
    // also appears twice but is not reported, and the error names title.
    twice.insert(1, R"("title":"x","zz":1,"zz":2,)");
    EXPECT_EQ(failure<TaskTemplate>(twice), "duplicate field `title`");
    // Keys are case-sensitive: "Title" is ignored as unknown, so title counts as missing.
    json capital = required_template();
    capital.erase("title");
    capital["Title"] = "x";
    EXPECT_EQ(failure<TaskTemplate>(capital.dump()), "missing field `title`");
    EXPECT_EQ(failure<TaskTemplate>("\"row\""), R"(invalid type: string "row", expected struct TaskTemplate)");
    // An array is read in positional form and needs 14 elements: the ten required fields plus
    // instructions, parent_template_id, agent_connector_id and created_at.
    EXPECT_EQ(failure<TaskTemplate>(R"(["row-1","slug"])"), "invalid length 2, expected struct TaskTemplate with 14 elements");
}

TEST(FlowRecords, FlowsAndFlowLists) {
    // Only id is required. Unknown keys, even a nested object such as owner, are skipped.
    const Flow only_id = serde::from_text<Flow>(R"({"id":"f1","created_at":"x","owner":{"id":[1]}})");
    EXPECT_EQ(only_id.name, std::nullopt);
    EXPECT_EQ(only_id.category_type, std::nullopt);
    const Flow full = serde::from_text<Flow>(R"({"id":"f1","name":"N","description":"D","category_type":"spike"} )");
    EXPECT_EQ(full.category_type, CategoryType::Spike);
    // A null category_type decodes to nullopt.
    EXPECT_EQ(serde::from_text<Flow>(R"({"id":"f1","category_type":null})").category_type, std::nullopt);

    const auto list = serde::from_text<std::vector<FlowSummary>>(
        R"([{"id":"a","category_type":"bugfix"},{"id":"b","name":null}] )" "\n");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].category_type, CategoryType::Bugfix);
    // Category words stay case-sensitive inside list elements, and one bad element fails the whole
    // list.
    EXPECT_EQ(failure<std::vector<FlowSummary>>(R"([{"id":"a"},{"id":"b","category_type":"Feature"}])"),
              "unknown variant `Feature`, expected one of `feature`, `bugfix`, `improvement`, `spike`, `prototype`");
    EXPECT_EQ(failure<Flow>(R"({"name":"n"})"), "missing field `id`");
    EXPECT_EQ(failure<FlowSummary>("5"), "invalid type: integer `5`, expected struct FlowSummary");
    // Two top-level values, empty input, and an object where an array is expected are all refused.
    EXPECT_NE(failure<Flow>(R"({"id":"f1"} {"id":"f2"})"), "decoded");
    EXPECT_NE(failure<Flow>(""), "decoded");
    EXPECT_NE(failure<std::vector<FlowSummary>>(R"({"id":"f1"})"), "decoded");
}

TEST(FlowRecords, VersionsAndTheirStages) {
    // In a stage only id and name are required. A null or absent stages gives nullopt, while []
    // gives an engaged empty vector.
    const auto versions = serde::from_text<std::vector<FlowVersionSummary>>(
        R"([{"id":"v1","version":1,"status":"published","stages":[)"
        R"({"id":"s1","name":"Discovery","stage_order":1,"task_template_count":2,"link_inputs":["upstream_spec"]},)"
        R"({"id":"s2","name":"Build","description":null}]},)"
        R"({"id":"v2","version":null,"stages":null},{"id":"v3","stages":[]}])");
    ASSERT_EQ(versions.size(), 3u);
    ASSERT_TRUE(versions[0].stages.has_value());
    EXPECT_EQ((*versions[0].stages)[0].link_inputs, std::vector<std::string>{"upstream_spec"});
    EXPECT_EQ((*versions[0].stages)[0].task_template_count, 2);
    EXPECT_TRUE((*versions[0].stages)[1].link_inputs.empty());
    EXPECT_EQ((*versions[0].stages)[1].stage_order, std::nullopt);
    EXPECT_EQ(versions[1].version, std::nullopt);
    EXPECT_FALSE(versions[1].stages.has_value());
    ASSERT_TRUE(versions[2].stages.has_value());
    EXPECT_TRUE(versions[2].stages->empty());

    EXPECT_EQ(failure<std::vector<FlowVersionSummary>>(R"([{"id":"v1"},{"version":2}])"), "missing field `id`");
    EXPECT_EQ(failure<FlowVersionSummary>(R"({"id":"v1","stages":[{"id":"s1"}]})"), "missing field `name`");
    EXPECT_NE(failure<FlowVersionSummary>(R"({"id":"v1","version":3.0})"), "decoded");
    // A stage's link_inputs may be absent (giving an empty list) but not null.
    EXPECT_NE(failure<FlowVersionSummary>(R"({"id":"v1","stages":[{"id":"s","name":"n","link_inputs":null}]})"),
              "decoded");
    // A repeated key is refused even when both values are the same.
    EXPECT_EQ(failure<FlowVersionSummary>(R"({"id":"v1","status":"draft","status":"draft"})"), "duplicate field `status`");
}

TEST(FlowRecords, FindVersionById) {
    // Two entries share id "v2". The search returns the first, whose version is 2, not 3.
    std::vector<FlowVersionSummary> versions{{"v1", 1, "published", std::nullopt}, {"v2", 2, "draft", std::nullopt},
                                             {"v2", 3, "draft", std::nullopt}};
    const auto found = find_flow_version_by_id(versions, "v2");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->version, 2);
    // Matching is exact: case and a trailing space both prevent a match, and an empty list gives
    // nullopt.
    EXPECT_EQ(find_flow_version_by_id(versions, "V2"), std::nullopt);
    EXPECT_EQ(find_flow_version_by_id(versions, "v2 "), std::nullopt);
    EXPECT_EQ(find_flow_version_by_id({}, "v1"), std::nullopt);
}

TEST(FlowStageBodies, StageBodiesFromSubmittedStages) {
    const auto stages = serde::from_value<std::vector<FlowStageInput>>(json::parse(
        R"([{"name":"Discovery","stage_order":9,"task_templates":[]},)"
        R"({"id":"s2","name":"Design Review","review_required":true,"review_instructions":"Check it",)"
        R"("link_inputs":[{"label":"spec"}]},)"
        R"({"name":"Ship","agent_rebase_config":"","description":"d","link_inputs":null}])"));
    DraftFlowVersionBody body;
    // Each stage gets its 1-based position, so the submitted stage_order 9 is replaced by 1.
    for (std::size_t i = 0; i < stages.size(); ++i) {
        body.stages.push_back(stage_body_from_input(stages[i], static_cast<std::int64_t>(i + 1)));
    }
    // task_templates and link_inputs are not copied into the body. A missing review_required is
    // written as false. A missing agent_rebase_config becomes "human", but an empty string is
    // kept.
    EXPECT_EQ(json_body(body),
              R"({"stages":[{"name":"Discovery","stage_order":1,"review_required":false,"agent_rebase_config":"human"},)"
              R"({"id":"s2","name":"Design Review","stage_order":2,"review_required":true,)"
              R"("review_instructions":"Check it","agent_rebase_config":"human"},)"
              R"({"name":"Ship","description":"d","stage_order":3,"review_required":false,"agent_rebase_config":""}]})");
}

TEST(FlowStageBodies, LinkInputBodyLeavesAnAbsentDescriptionOut) {
    // An absent description is left out rather than written as null.
    EXPECT_EQ(link_input_declaration_body(LinkInputDeclaration{"upstream_spec", std::nullopt}),
              R"({"label":"upstream_spec"})");
    // Quotes and backslashes in the values are escaped in the JSON text.
    EXPECT_EQ(link_input_declaration_body(LinkInputDeclaration{"a\"b", "The \\ spec"}),
              R"({"label":"a\"b","description":"The \\ spec"})");
    // An empty description is still written, unlike an absent one.
    EXPECT_EQ(link_input_declaration_body(LinkInputDeclaration{"l", ""}), R"({"label":"l","description":""})");
}

}  // namespace
}  // namespace vantrel::api
