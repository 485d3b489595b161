// The flow calls against the fake backend: each call's method, path, body bytes and headers, the
// decoding of its reply, and the replies that must fail.

#include <gtest/gtest.h>

#include <functional>

#include "api/bodies.hpp"
#include "api/flows.hpp"
#include "support/api_calls.hpp"
#include "support/fake_backend.hpp"

namespace vantrel::api {
namespace {

using testing::client_error_of;

using testing::FakeBackend;
using testing::FakeReply;

// A version with one stage. It is reused as the reply for listing (wrapped in an array), creating
// and writing draft stages.
const std::string kVersion =
    R"({"id":"v2","version":2,"status":"draft","stages":[{"id":"s1","name":"Discovery","stage_order":1}]})";
// Every field a TaskTemplate requires, with policy_tags set to one tag so the list case can check
// it.
const std::string kTemplate =
    R"({"id":"row-1","template_id":"spec","flow_stage_id":"s1","title":"Spec","workforce_type":"agent",)"
    R"("auto_start":true,"is_required":true,"depends_on":[],"policy_tags":["pii"],"template_order":1})";

using testing::CallCase;

TEST(FlowCalls, EachCallSendsItsRequestAndDecodesItsReply) {
    // Sets all eleven fields, including the optional ones, so the expected create body shows every
    // key in field order. The negative template_order of -2 is passed through unchanged.
    const CreateTaskTemplateBody every_field{"spec", "Spec", "Write it", "agent", false, false, {"a"}, {},
                                             "row-0", -2, "ac-1"};
    // The update leaves every other field unset, and the expected PATCH body below holds only
    // title and instructions.
    UpdateTaskTemplateBody update;
    update.title = "New";
    update.instructions = "null";
    // In each case the last field is the expected request body text, or std::nullopt where the
    // case gives none.
    const CallCase cases[] = {
        {"list_flows_request", "GET", FakeReply::json(R"([{"id":"f1","category_type":"feature"}])"),
         [](const ApiClient& c, const Auth& a) {
             EXPECT_EQ(list_flows_request(c, a).at(0).category_type, CategoryType::Feature);
         },
         "/api/flows", std::nullopt},
        {"get_flow_request", "GET", FakeReply::json(R"({"id":"f 1","name":"Default"})"),
         [](const ApiClient& c, const Auth& a) { EXPECT_EQ(get_flow_request(c, a, "f 1").name, "Default"); },
         "/api/flows/f%201", std::nullopt},
        {"list_flow_versions_request", "GET", FakeReply::json("[" + kVersion + "]  \n"),
         [](const ApiClient& c, const Auth& a) {
             const auto versions = list_flow_versions_request(c, a, "f1");
             ASSERT_EQ(versions.size(), 1u);
             EXPECT_EQ(versions[0].stages->at(0).name, "Discovery");
         },
         "/api/flows/f1/versions", std::nullopt},
        {"create_flow_version_request", "POST", FakeReply::json(kVersion, 201),
         [](const ApiClient& c, const Auth& a) { EXPECT_EQ(create_flow_version_request(c, a, "f1").id, "v2"); },
         "/api/flows/f1/versions", std::nullopt},
        {"write_draft_stages_request", "PUT", FakeReply::json(kVersion),
         [](const ApiClient& c, const Auth& a) {
             // The nullopt id, description and review instructions are left out of the written
             // stage. review_required false and agent_rebase_config "human" are written.
             const DraftFlowVersionBody body{{StageBody{std::nullopt, "Discovery", std::nullopt, 1, false,
                                                        std::nullopt, "human"}}};
             EXPECT_EQ(write_draft_stages_request(c, a, "f1", "v2", body).version, 2);
         },
         "/api/flows/f1/versions/v2",
         R"({"stages":[{"name":"Discovery","stage_order":1,"review_required":false,"agent_rebase_config":"human"}]})"},
        {"publish_flow_version_request", "POST", FakeReply::json(R"({"id":"v2","status":"published"})"),
         [](const ApiClient& c, const Auth& a) {
             EXPECT_EQ(publish_flow_version_request(c, a, "f1", "v2").status, "published");
         },
         "/api/flows/f1/versions/v2/publish", std::nullopt},
        {"delete_flow_version_request", "DELETE", FakeReply::json("", 204),
         [](const ApiClient& c, const Auth& a) { delete_flow_version_request(c, a, "f1", "v2"); },
         "/api/flows/f1/versions/v2", std::nullopt},
        {"declare_link_input_request", "POST", FakeReply::text("<html>ok</html>", 200, "text/html"),
         [](const ApiClient& c, const Auth& a) {
             declare_link_input_request(c, a, "f1", "v2", "s1", LinkInputDeclaration{"upstream_spec", std::nullopt});
         },
         "/api/flows/f1/versions/v2/stages/s1/link-inputs", R"({"label":"upstream_spec"})"},
        {"list_task_templates_request", "GET", FakeReply::json("[" + kTemplate + "]"),
         [](const ApiClient& c, const Auth& a) {
             EXPECT_EQ(list_task_templates_request(c, a, "f1", "v2", "s1").at(0).policy_tags,
                       std::vector<std::string>{"pii"});
         },
         "/api/flows/f1/versions/v2/stages/s1/task-templates", std::nullopt},
        {"create_task_template_request", "POST", FakeReply::json(kTemplate, 201),
         [&](const ApiClient& c, const Auth& a) {
             EXPECT_EQ(create_task_template_request(c, a, "f1", "v2", "s1", every_field).id, "row-1");
         },
         "/api/flows/f1/versions/v2/stages/s1/task-templates",
         R"({"template_id":"spec","title":"Spec","instructions":"Write it","workforce_type":"agent",)"
         R"("auto_start":false,"is_required":false,"depends_on":["a"],"policy_tags":[],"parent_template_id":"row-0",)"
         R"("template_order":-2,"agent_connector_id":"ac-1"})"},
        {"update_task_template_request", "PATCH", FakeReply::json("whatever"),
         [&](const ApiClient& c, const Auth& a) { update_task_template_request(c, a, "f1", "v2", "s1", "row-1", update); },
         "/api/flows/f1/versions/v2/stages/s1/task-templates/row-1", R"({"title":"New","instructions":null})"},
        {"delete_task_template_request", "DELETE", FakeReply::json(""),
         [](const ApiClient& c, const Auth& a) { delete_task_template_request(c, a, "f1", "v2", "s1", "row-1"); },
         "/api/flows/f1/versions/v2/stages/s1/task-templates/row-1", std::nullopt},
        {"reorder_task_templates_request", "PATCH", FakeReply::json("", 204),
         [](const ApiClient& c, const Auth& a) {
             // The rows go into "order" in the order given, not sorted by template_order.
             reorder_task_templates_request(c, a, "f1", "v2", "s1", ReorderTemplatesBody{{{"row-2", 1}, {"row-1", 2}}});
         },
         "/api/flows/f1/versions/v2/stages/s1/task-templates/reorder",
         R"({"order":[{"template_row_id":"row-2","template_order":1},{"template_row_id":"row-1","template_order":2}]})"},
    };
    testing::run_call_cases({std::begin(cases), std::end(cases)});
}

TEST(FlowCalls, RepliesThatDoNotDecodeAreNetworkErrors) {
    FakeBackend backend;
    const ApiClient client = new_api_client(backend.base_url(), 5, "");
    // The workspace is nullopt, so these requests carry only the token.
    const Auth auth{"tok", std::nullopt};
    const std::string decoding = "Network error: error decoding response body";

    // The second version lacks id, which fails the whole list.
    backend.on("GET", "/api/flows/f1/versions", FakeReply::json(R"([{"id":"v1"},{"status":"draft"}])"));
    EXPECT_EQ(client_error_of([&] { list_flow_versions_request(client, auth, "f1"); }).text(), decoding);
    // Text after a complete JSON value makes the reply undecodable.
    backend.on("POST", "/api/flows/f1/versions", FakeReply::json(kVersion + "x", 201));
    EXPECT_EQ(client_error_of([&] { create_flow_version_request(client, auth, "f1"); }).text(), decoding);
    // "epic" is not a category word, so the list fails to decode.
    backend.on("GET", "/api/flows", FakeReply::json(R"([{"id":"f1","category_type":"epic"}])"));
    EXPECT_EQ(client_error_of([&] { list_flows_request(client, auth); }).text(), decoding);

    FakeReply draft_open = FakeReply::json(R"({"detail":"version is not a draft"})", 409);
    // This route pattern matches any path ending in /task-templates.
    backend.on("POST", ".*/task-templates", draft_open);
    const ClientError refused = client_error_of([&] {
        create_task_template_request(client, auth, "f1", "v1", "s1",
                                     CreateTaskTemplateBody{"t", "T", std::nullopt, "agent", true, true, {}, {},
                                                            std::nullopt, 0, std::nullopt});
    });
    // A refusal's text is "API error", then the status, then the raw reply body.
    EXPECT_EQ(refused.text(), R"(API error 409: {"detail":"version is not a draft"})");
}

TEST(FlowCalls, IdsThatCannotBeOneSegmentAreRefusedBeforeSending) {
    FakeBackend backend;
    backend.on("GET", ".*", FakeReply::json("[]"));
    const ApiClient client = new_api_client(backend.base_url(), 5, "");
    // Returns the InvalidId message, or "sent" when the call went through without one.
    auto refusal = [](auto&& call) -> std::string {
        try {
            call();
        } catch (const InvalidId& e) {
            return e.what();
        }
        return "sent";
    };
    const Auth auth{"tok", "ws"};
    // An empty id, ".", and ".." are all refused. The message names the offending parameter and
    // uses the same "non-empty" wording each time.
    EXPECT_EQ(refusal([&] { get_flow_request(client, auth, ""); }), "invalid flow_id: must be a non-empty id");
    EXPECT_EQ(refusal([&] { list_task_templates_request(client, auth, "f1", "..", "s1"); }),
              "invalid version_id: must be a non-empty id");
    EXPECT_EQ(refusal([&] { delete_task_template_request(client, auth, "f1", "v1", "s1", "."); }),
              "invalid template_row_id: must be a non-empty id");
    EXPECT_EQ(refusal([&] {
                  declare_link_input_request(client, auth, "f1", "v1", "", LinkInputDeclaration{"l", std::nullopt});
              }),
              "invalid stage_id: must be a non-empty id");
    // No refused call reached the backend.
    EXPECT_EQ(backend.request_count(), 0u);
}

}  // namespace
}  // namespace vantrel::api
