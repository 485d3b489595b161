// The flow, task and task-metrics tools as published (each against its golden file) and as
// their bindings decode the arguments of a call.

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
#include "tools/flows/flows.hpp"
#include "tools/tasks/task_metrics.hpp"
#include "tools/tasks/tasks.hpp"

namespace vantrel::tools {

using state::ToolEntry;

namespace {

using nlohmann::json;

// Each builder makes a fresh ToolEntry, which is compared with that tool's golden file. A flow or
// task tool is covered only if its builder is in this array.
TEST(FlowAndTaskTools, EachMatchesItsGoldenFile) {
    using Builder = ToolEntry (*)();
    // Builder is a pointer to a function that takes no arguments. Every name listed must therefore
    // be a free function returning ToolEntry.
    const Builder builders[] = {
        list_flows_tool,
        get_flow_tool,
        list_flow_versions_tool,
        create_draft_flow_version_tool,
        publish_draft_flow_version_tool,
        delete_flow_version_tool,
        list_stage_task_templates_tool,
        create_stage_task_template_tool,
        update_stage_task_template_tool,
        delete_stage_task_template_tool,
        reorder_stage_task_templates_tool,
        list_stage_tasks_tool,
        get_task_tool,
        update_task_status_tool,
        stage_advanceable_tool,
        list_subtasks_tool,
        get_integrity_gate_tool,
        approve_integrity_gate_tool,
        request_integrity_gate_revision_tool,
        list_task_artifact_links_tool,
        link_task_artifact_tool,
        unlink_task_artifact_tool,
        list_ready_agent_tasks_tool,
        claim_agent_task_tool,
        report_task_metrics_tool,
        get_task_metrics_tool,
    };
    // Each builder is called once, in array order, and its entry is checked straight away.
    for (Builder build : builders) testing::expect_matches_golden(build());
}

using Binding = testing::ToolBindingTest;

TEST_F(Binding, RequiredFieldsOfUpdateTaskStatus) {
    // Each case pairs argument JSON with the expected decoding error, and nullptr means the
    // arguments decode. A missing task_id is reported before a missing status, as the empty and
    // status-only cases show. A null, an integer or an array in place of a string is rejected. An
    // unknown extra field is ignored, and any string is accepted as status at this stage.
    expect_cases(update_task_status_tool(),
          {
              {R"({})", "missing field `task_id`"},
              {R"({"status":"complete"})", "missing field `task_id`"},
              {R"({"task_id":"t"})", "missing field `status`"},
              {R"({"task_id":null,"status":"complete"})", "invalid type: null, expected a string"},
              {R"({"task_id":5,"status":"complete"})", "invalid type: integer `5`, expected a string"},
              {R"({"task_id":"t","status":["complete"]})", "invalid type: sequence, expected a string"},
              {R"({"task_id":"t","status":"anything","extra":1})", nullptr},
          });
}

TEST_F(Binding, CountsAndDurationOfReportTaskMetrics) {
    // The token and turn counts decode as i64, so 1.5 and "3" fail. duration_seconds decodes as
    // f64, so both 2 and 2.5 pass while "2" fails. A null model is accepted, which shows that
    // model is optional.
    expect_cases(report_task_metrics_tool(),
          {
              {R"({"task_id":"t"})", "missing field `vendor`"},
              {R"({"task_id":"t","vendor":"v","input_tokens":1.5})", "invalid type: floating point `1.5`, expected i64"},
              {R"({"task_id":"t","vendor":"v","turn_count":"3"})", R"(invalid type: string "3", expected i64)"},
              {R"({"task_id":"t","vendor":"v","duration_seconds":"2"})", R"(invalid type: string "2", expected f64)"},
              {R"({"task_id":"t","vendor":"v","duration_seconds":2,"input_tokens":10,"model":null})", nullptr},
              {R"({"task_id":"t","vendor":"v","duration_seconds":2.5})", nullptr},
          });
}

TEST_F(Binding, NestedEntriesOfReorderStageTaskTemplates) {
    // The three path fields are held without braces, so each case can wrap them and add its own
    // order member.
    const std::string ids = R"("flow_id":"f","version_id":"v","stage_id":"s")";
    // arguments and failures are parallel arrays of ten entries each. Entry i of one belongs with
    // entry i of the other.
    const std::vector<std::string> arguments = {
        "{" + ids + "}",
        "{" + ids + R"(,"order":[]})",
        "{" + ids + R"(,"order":{"template_row_id":"r","template_order":1}})",
        "{" + ids + R"(,"order":[{"template_row_id":"r"}]})",
        "{" + ids + R"(,"order":[{"template_row_id":"r","template_order":1.5}]})",
        "{" + ids + R"(,"order":[{"template_row_id":"r","template_order":null}]})",
        "{" + ids + R"(,"order":["r"]})",
        "{" + ids + R"(,"order":[["r"]]})",
        "{" + ids + R"(,"order":[["r",1,2]]})",
        "{" + ids + R"(,"order":[["r",1],{"template_row_id":"q","template_order":-2}]})",
    };
    // An empty order array decodes. A lone object where a sequence is expected fails. The last
    // case mixes an array entry with an object entry, and a negative template_order is accepted.
    const char* failures[] = {
        "missing field `order`",
        nullptr,
        "invalid type: map, expected a sequence",
        "missing field `template_order`",
        "invalid type: floating point `1.5`, expected i64",
        "invalid type: null, expected i64",
        R"(invalid type: string "r", expected struct ReorderItemInput)",
        "invalid length 1, expected struct ReorderItemInput with 2 elements",
        "invalid length 3, expected fewer elements in array",
        nullptr,
    };
    std::vector<Case> cases;
    // The c_str pointers stay valid because arguments outlives cases and is not changed after this
    // loop.
    for (std::size_t i = 0; i < arguments.size(); ++i) cases.push_back({arguments[i].c_str(), failures[i]});
    expect_cases(reorder_stage_task_templates_tool(), cases);
}

// stages may be null, and each stage object needs a name. In array form a stage needs exactly
// seven elements, with name second, and a link input needs two, label then description. A short
// array reports the expected length, while a long one reports "expected fewer elements in array".
// [null,5] fails on its second element, which must be a string.
TEST_F(Binding, StagesOfCreateDraftFlowVersion) {
    expect_cases(create_draft_flow_version_tool(),
          {
              {R"({"stages":[]})", "missing field `flow_id`"},
              {R"({"flow_id":"f","stages":null})", nullptr},
              {R"({"flow_id":"f","stages":[{"name":"Discovery"}]})", nullptr},
              {R"({"flow_id":"f","stages":[{"id":"s"}]})", "missing field `name`"},
              {R"({"flow_id":"f","stages":["Discovery"]})",
               R"(invalid type: string "Discovery", expected struct FlowStageInput)"},
              {R"({"flow_id":"f","stages":[{"name":"x","review_required":null}]})",
               "invalid type: null, expected a boolean"},
              {R"({"flow_id":"f","stages":[{"name":"x","link_inputs":[{"description":"d"}]}]})",
               "missing field `label`"},
              // A stage, or a link input, may also be an array read field by field.
              {R"({"flow_id":"f","stages":[[null,"Design",null,true,null,"auto",[["spec","d"],["api",null]]]]})",
               nullptr},
              {R"({"flow_id":"f","stages":[["s1"]]})", "invalid length 1, expected struct FlowStageInput with 7 elements"},
              {R"({"flow_id":"f","stages":[[null,"Design",null,false,null,null,null,"extra"]]})",
               "invalid length 8, expected fewer elements in array"},
              {R"({"flow_id":"f","stages":[[null,5]]})", "invalid type: integer `5`, expected a string"},
              {R"({"flow_id":"f","stages":[{"name":"x","link_inputs":[["spec"]]}]})",
               "invalid length 1, expected struct LinkInputDeclaration with 2 elements"},
          });
}

TEST_F(Binding, RecordsWithoutRequiredFieldsTakeEmptyArguments) {
    // The argument records of these tools have no required field, so an empty object decodes for
    // each of them.
    for (const auto& entry : {list_flows_tool(), list_stage_tasks_tool(), stage_advanceable_tool(),
                              list_ready_agent_tasks_tool(), claim_agent_task_tool()}) {
        // Streaming the name labels which tool failed to decode.
        EXPECT_EQ(decode_failure(entry, json::object()), std::nullopt) << entry.name();
    }
    // get_flow requires flow_id, so the empty object fails. decode_failure returns the whole
    // message, including its "failed to deserialize parameters: " prefix.
    EXPECT_EQ(decode_failure(get_flow_tool(), json::object()),
              "failed to deserialize parameters: missing field `flow_id`");
}

}  // namespace
}  // namespace vantrel::tools
