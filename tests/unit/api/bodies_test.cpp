// Request bodies: members, order, omission and value forms, byte for byte.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "api/bodies.hpp"
#include "api/client.hpp"
#include "support/fake_backend.hpp"

namespace vantrel::api {
namespace {

// Each pair compares json_body output with exact text, so member order, spacing, escapes and
// omitted members all count.
TEST(RequestBodies, WrittenFormsOfEachRecord) {
    // Bodies differ only in duration. The expected texts write duration_seconds before source,
    // although source is set first, so the order follows the record rather than assignment. 3.0
    // keeps its decimal point, infinity and NaN become null, and an empty optional drops the
    // member.
    auto with_duration = [](std::optional<double> d) {
        TaskMetricsBody b;
        b.task_id = "t1";
        b.vendor = "anthropic";
        b.source = "self_report";
        b.duration_seconds = d;
        return json_body(b);
    };
    CreateArtifactBody artifact;
    artifact.name = "Spec";
    artifact.artifact_kind = "inline_text";
    artifact.artifact_label = "v1";
    artifact.is_canonical = true;
    artifact.content_ref = content_ref("# Title\n", "markdown");
    artifact.agent_id = "vantrel-tool";

    // Empty optionals are omitted: from_version writes only flow_version_id and name. An empty but
    // present vector is still written as [], and the category enum is written in lower case.
    CreateEffortBody from_version{"fv-1", std::nullopt, "E", std::nullopt, std::nullopt};
    CreateEffortBody created{std::nullopt, CategoryType::Bugfix, "E", "why", std::vector<LinkResolutionInput>{}};
    CreateEffortBody find_or_create{std::nullopt, CategoryType::Feature, "E", std::nullopt, std::nullopt};

    // The expected text shows instructions set to the text "null" written as JSON null, while an
    // empty string and "Null" are written as ordinary strings.
    UpdateTaskTemplateBody update;
    update.instructions = "null";
    update.parent_template_id = "";
    update.agent_connector_id = "Null";

    // Capabilities come out with keys sorted at every depth: {"b":1,"a":{"d":2,"c":3}} is written
    // as {"a":{"c":3,"d":2},"b":1}.
    AgentInstallationBody install{"laptop", "coding_agent", nlohmann::json::parse(R"({"b":1,"a":{"d":2,"c":3}})")};

    // The first stage's empty id, description and review_instructions are left out; the second
    // stage writes them in record order.
    DraftFlowVersionBody draft{{StageBody{std::nullopt, "Plan", std::nullopt, 1, false, std::nullopt, "human"},
                                StageBody{"s2", "Build", "d", 2, true, "check", "agent"}}};

    const std::pair<std::string, std::string> cases[] = {
        {json_body(StatusBody{"cancelled"}), R"({"status":"cancelled"})"},
        {json_body(BroadcastArtifactBody{}), "{}"},
        {json_body(BroadcastArtifactBody{"v2"}), R"({"version_label":"v2"})"},
        {json_body(UpdateTaskTemplateBody{}), "{}"},
        {json_body(artifact),
         R"({"name":"Spec","artifact_kind":"inline_text","artifact_label":"v1","is_canonical":true,)"
         R"("content_ref":{"content":"# Title\n","format":"markdown"},"agent_id":"vantrel-tool"})"},
        {json_body(from_version), R"({"flow_version_id":"fv-1","name":"E"})"},
        {json_body(created), R"({"category_type":"bugfix","name":"E","description":"why","link_resolutions":[]})"},
        {json_body(find_or_create), R"({"category_type":"feature","name":"E"})"},
        {with_duration(3.0), R"({"task_id":"t1","vendor":"anthropic","duration_seconds":3.0,"source":"self_report"})"},
        {with_duration(std::numeric_limits<double>::infinity()),
         R"({"task_id":"t1","vendor":"anthropic","duration_seconds":null,"source":"self_report"})"},
        {with_duration(std::nan("")), R"({"task_id":"t1","vendor":"anthropic","duration_seconds":null,"source":"self_report"})"},
        {with_duration(std::nullopt), R"({"task_id":"t1","vendor":"anthropic","source":"self_report"})"},
        {json_body(HeartbeatBody{604800}), R"({"ttl_seconds":604800})"},
        {json_body(ReorderTemplatesBody{{{"r1", -1}, {"r2", 3}}}),
         R"({"order":[{"template_row_id":"r1","template_order":-1},{"template_row_id":"r2","template_order":3}]})"},
        {json_body(GateJustificationBody{"q\"b\\s\nx\x01\xC3\xA9/\x7F"}),
         "{\"justification\":\"q\\\"b\\\\s\\nx\\u0001\xC3\xA9/\x7F\"}"},
        {json_body(update), R"({"instructions":null,"parent_template_id":"","agent_connector_id":"Null"})"},
        {json_body(install), R"({"name":"laptop","agent_class":"coding_agent","capabilities":{"a":{"c":3,"d":2},"b":1}})"},
        {json_body(draft),
         R"({"stages":[{"name":"Plan","stage_order":1,"review_required":false,"agent_rebase_config":"human"},)"
         R"({"id":"s2","name":"Build","description":"d","stage_order":2,"review_required":true,)"
         R"("review_instructions":"check","agent_rebase_config":"agent"}]})"},
        {json_body(RegisterSessionBody{std::nullopt, "lbl", 3600, false, std::nullopt}),
         R"({"session_label":"lbl","ttl_seconds":3600,"force":false})"},
        {json_body(CreateTaskTemplateBody{"t", "T", std::nullopt, "agent", true, true, {}, {}, std::nullopt, 0, std::nullopt}),
         R"({"template_id":"t","title":"T","workforce_type":"agent","auto_start":true,"is_required":true,)"
         R"("depends_on":[],"policy_tags":[],"template_order":0})"},
        {json_body(SendContextBody{"s", "m", std::nullopt, std::nullopt, std::nullopt, "u"}),
         R"({"target_stage_id":"s","message":"m","target_user_id":"u"})"},
        {json_body(RefreshTokenBody{"r"}), R"({"refresh_token":"r"})"},
    };
    // Across the cases only empty optionals drop out: false, 0, negative orders and empty lists
    // are still written.
    for (const auto& [written, expected] : cases) EXPECT_EQ(written, expected);
}

TEST(RequestBodies, SentAsJsonWithTheirContentType) {
    testing::FakeBackend backend;
    // Every POST path matching .* is answered with an empty object, so only the request the client
    // sends matters.
    backend.on("POST", ".*", testing::FakeReply::json("{}"));
    ApiClient client = new_api_client(backend.base_url(), 5, "");
    // The placeholders filled from the named values give the target checked below: e, s and a in
    // place.
    api_post(client, path("/api/efforts/{}/stages/{}/artifacts/{}/broadcast",
                          {{"effort_id", "e"}, {"stage_id", "s"}, {"artifact_id", "a"}}),
             Auth{"t", "w"}, json_body(BroadcastArtifactBody{}));
    auto req = backend.last_request();
    EXPECT_EQ(req.target, "/api/efforts/e/stages/s/artifacts/a/broadcast");
    EXPECT_EQ(req.body, "{}");
    // An empty object body is still sent with the JSON content type.
    EXPECT_EQ(req.header("Content-Type"), "application/json");
}

}  // namespace
}  // namespace vantrel::api
