// The flow tools over MCP against the fake backend: each answer byte for byte, the requests as
// the backend received them, and the failures in the flow tools' one-line form.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "flow_scene.hpp"

namespace vantrel::tools {
namespace {

using nlohmann::json;
using testing::FakeReply;
using testing::FlowScene;

// Neither the category_type filter nor the limit reaches the backend or trims the answer: the
// target stays the bare path, and all three flows come back. Each flow keeps only id, name,
// description and category_type, with owner dropped. A null or absent name or category_type is
// left out, but description is always printed, as null when absent (f1 has no description key at
// all).
TEST(FlowReading, ListFlowsPrintsEachFlowWithItsOwnOmissionsInTheBackendsOrder) {
    FlowScene scene;
    // The flows arrive out of id order (f3, f1, f2), and the answer must keep that order rather
    // than sort them.
    scene.backend.on("GET", "/api/flows", FakeReply::json(R"([
        {"id":"f3","name":"Feature flow","description":"Default","category_type":"feature","owner":"u1"},
        {"id":"f1","name":null,"category_type":null},
        {"id":"f2","name":"Spike flow","description":null,"category_type":"spike"}])"));

    EXPECT_EQ(scene.mcp.text("list_flows", {{"category_type", "bugfix"}, {"limit", 1}}), R"({
  "flows": [
    {
      "id": "f3",
      "name": "Feature flow",
      "description": "Default",
      "category_type": "feature"
    },
    {
      "id": "f1",
      "description": null
    },
    {
      "id": "f2",
      "name": "Spike flow",
      "description": null,
      "category_type": "spike"
    }
  ]
})");
    // only_request fails the test unless the call above sent exactly one request under /api/.
    const auto request = scene.only_request();
    EXPECT_EQ(request.method, "GET");
    // No query string is appended, so the two arguments given above are not forwarded.
    EXPECT_EQ(request.target, "/api/flows");
    testing::expect_credentials(request);

    // The later registration for the same route answers the next call, so an empty backend list
    // can be checked in the same scene.
    scene.backend.on("GET", "/api/flows", FakeReply::json("[]"));
    // An empty list still prints the "flows" key with an empty array, in the same two-space
    // layout.
    EXPECT_EQ(scene.mcp.text("list_flows"), "{\n  \"flows\": []\n}");
}

// The request path comes from flow_id, and an extra "id" argument is ignored. The link is the
// backend's base URL plus "/flows/" plus the id the reply carried. Here f1 goes in and f-canonical
// comes back, so the URL ends in "/flows/f-canonical".
TEST(FlowReading, GetFlowLinksTheBackendsIdAndNotTheArgument) {
    FlowScene scene;
    scene.backend.on("GET", "/api/flows/f1",
                     FakeReply::json(R"({"id":"f-canonical","name":"Checkout","description":null})"));

    EXPECT_EQ(scene.mcp.text("get_flow", {{"flow_id", "f1"}, {"id", "ignored"}}), R"({
  "id": "f-canonical",
  "name": "Checkout",
  "description": null,
  "vantrel_url": ")" + scene.backend.base_url() + R"(/flows/f-canonical"
})");
    testing::expect_credentials(scene.only_request());
}

// Every version prints id, version, status and stages, and every stage prints six keys. A missing
// scalar becomes null (v1 has no version), and a null or missing stages list becomes [].
// flow_version_id is dropped from each stage. Stages stay in the backend's order (s2 before s1),
// not sorted by stage_order.
TEST(FlowVersions, EveryKeyIsPrintedAndAbsentValuesAreNull) {
    FlowScene scene;
    scene.backend.on("GET", "/api/flows/f1/versions", FakeReply::json(R"([
        {"id":"v2","version":2,"status":"draft","stages":null},
        {"id":"v1","status":"published","stages":[
            {"id":"s2","name":"Build","stage_order":2},
            {"id":"s1","name":"Discovery","stage_order":1,"description":"Find out","task_template_count":2,
             "link_inputs":["spec_doc","design_doc"],"flow_version_id":"v1"}]},
        {"id":"v0","version":0}])"));

    // The flow_id at the top of the answer is the argument echoed back, not a value taken from the
    // reply.
    EXPECT_EQ(scene.mcp.text("list_flow_versions", {{"flow_id", "f1"}}), R"({
  "flow_id": "f1",
  "versions": [
    {
      "id": "v2",
      "version": 2,
      "status": "draft",
      "stages": []
    },
    {
      "id": "v1",
      "version": null,
      "status": "published",
      "stages": [
        {
          "id": "s2",
          "name": "Build",
          "stage_order": 2,
          "description": null,
          "task_template_count": null,
          "link_inputs": []
        },
        {
          "id": "s1",
          "name": "Discovery",
          "stage_order": 1,
          "description": "Find out",
          "task_template_count": 2,
          "link_inputs": [
            "spec_doc",
            "design_doc"
          ]
        }
      ]
    },
    {
      "id": "v0",
      "version": 0,
      "status": null,
      "stages": []
    }
  ]
})");
    testing::expect_credentials(scene.only_request());

    // One stage whose link inputs are null spoils the whole reply.
    scene.backend.on("GET", "/api/flows/f1/versions",
                     FakeReply::json(R"([{"id":"v1","stages":[{"id":"s1","name":"A","link_inputs":null}]}])"));
    // A null stages list is accepted at the version level, but a null link_inputs inside a stage
    // is not. The whole call then fails with the decoding error rather than printing [].
    EXPECT_EQ(scene.mcp.text("list_flow_versions", {{"flow_id", "f1"}}),
              R"({"error": "Network error: error decoding response body"})");
}

// Publishing is a POST with no body. The printed version_id is the id from the reply
// (v9-published), not the argument v9, and the tip text is fixed.
TEST(FlowVersions, PublishSendsNoBodyAndPrintsTheAnsweredVersion) {
    FlowScene scene;
    scene.backend.on("POST", "/api/flows/f1/versions/v9/publish",
                     FakeReply::json(R"({"id":"v9-published","version":3,"status":"published","stages":[]})"));

    EXPECT_EQ(scene.mcp.text("publish_draft_flow_version", {{"flow_id", "f1"}, {"version_id", "v9"}}), R"({
  "flow_id": "f1",
  "version_id": "v9-published",
  "version": 3,
  "status": "published",
  "tip": "Flow version published. Use find_or_create_effort with this flow to start an effort."
})");
    const auto request = scene.only_request();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.body, "");
    // Because the body is empty, no Content-Type header is set at all.
    EXPECT_FALSE(request.has_header("Content-Type"));
    testing::expect_credentials(request);

    // When the reply carries only an id, version and status print as null. The answers are
    // compared as parsed JSON, so key order and indentation are not part of this check.
    scene.backend.on("POST", "/api/flows/f1/versions/v9/publish", FakeReply::json(R"({"id":"v9"})"));
    EXPECT_EQ(json::parse(scene.mcp.text("publish_draft_flow_version", {{"flow_id", "f1"}, {"version_id", "v9"}})),
              json::parse(R"({"flow_id":"f1","version_id":"v9","version":null,"status":null,
                  "tip":"Flow version published. Use find_or_create_effort with this flow to start an effort."})"));
    // Accepted by the backend, but no version came back.
    scene.backend.on("POST", "/api/flows/f1/versions/v9/publish", FakeReply::json(""));
    // An empty 200 body fails in the same decoding form as malformed JSON does.
    EXPECT_EQ(scene.mcp.text("publish_draft_flow_version", {{"flow_id", "f1"}, {"version_id", "v9"}}),
              R"({"error": "Network error: error decoding response body"})");
}

// Any 2xx status counts as deleted without reading the body: both an empty 204 and a non-JSON 200
// give the fixed success message. A 409 is reported with its raw body as the message.
TEST(FlowVersions, DeleteSucceedsOnAny2xxWhateverItsBody) {
    FlowScene scene;
    const std::string deleted = R"({
  "success": true,
  "message": "Draft version deleted. You may now create a new draft with create_draft_flow_version."
})";
    // Each reply replaces the route's previous one before the call, so the same expected text must
    // come from both.
    for (const auto& reply : {FakeReply::text("", 204), FakeReply::text("not json", 200)}) {
        scene.backend.on("DELETE", "/api/flows/f1/versions/v9", reply);
        EXPECT_EQ(scene.mcp.text("delete_flow_version", {{"flow_id", "f1"}, {"version_id", "v9"}}), deleted);
    }
    scene.backend.on("DELETE", "/api/flows/f1/versions/v9",
                     FakeReply::json(R"({"detail":"published versions are immutable"})", 409));
    // The backend's JSON body is embedded verbatim inside the error string, with its quotes
    // escaped.
    EXPECT_EQ(scene.mcp.text("delete_flow_version", {{"flow_id", "f1"}, {"version_id", "v9"}}),
              R"({"error": "API error 409: {\"detail\":\"published versions are immutable\"}"})");
    // sent() covers all three calls made above, and each must be a DELETE carrying the
    // credentials.
    for (const auto& request : scene.sent()) {
        EXPECT_EQ(request.method, "DELETE");
        testing::expect_credentials(request);
    }
}

// Two raw rows as the backend stores them. r1 has every field, including flow_stage_id and
// created_at. r0 lacks instructions, parent_template_id and agent_connector_id. Both rows share
// template_order 2.
const char* kTemplates = R"([
    {"id":"r1","template_id":"write-tests","flow_stage_id":"s1","title":"Write tests","instructions":"Cover it",
     "workforce_type":"agent","auto_start":false,"is_required":true,"depends_on":["design"],"policy_tags":["qa"],
     "template_order":2,"parent_template_id":"design","agent_connector_id":"c1","created_at":"2026-01-01T00:00:00Z"},
    {"id":"r0","template_id":"design","flow_stage_id":"s1","title":"Design","workforce_type":"human",
     "auto_start":true,"is_required":false,"depends_on":[],"policy_tags":[],"template_order":2}])";

// The printed form of kTemplates: flow_stage_id and created_at are gone, missing optional keys
// print as null, and the key order is fixed. Every line is indented by four and the closing
// bracket by two, so the text nests under "templates" in the stage answer.
const char* kTemplateViews = R"([
    {
      "id": "r1",
      "template_id": "write-tests",
      "title": "Write tests",
      "instructions": "Cover it",
      "workforce_type": "agent",
      "auto_start": false,
      "is_required": true,
      "depends_on": [
        "design"
      ],
      "policy_tags": [
        "qa"
      ],
      "parent_template_id": "design",
      "template_order": 2,
      "agent_connector_id": "c1"
    },
    {
      "id": "r0",
      "template_id": "design",
      "title": "Design",
      "instructions": null,
      "workforce_type": "human",
      "auto_start": true,
      "is_required": false,
      "depends_on": [],
      "policy_tags": [],
      "parent_template_id": null,
      "template_order": 2,
      "agent_connector_id": null
    }
  ])";

// Both rows have template_order 2, so the output can only match if the backend's r1-then-r0 order
// is kept as it came.
TEST(StageTaskTemplates, ListingKeepsTheBackendsOrderAndDropsTheStageAndTime) {
    FlowScene scene;
    scene.backend.on("GET", "/api/flows/f1/versions/v1/stages/s1/task-templates", FakeReply::json(kTemplates));

    // The expected answer is spliced together: the stage_id argument echoed back, then
    // kTemplateViews, then the closing brace.
    EXPECT_EQ(scene.mcp.text("list_stage_task_templates", {{"flow_id", "f1"}, {"version_id", "v1"}, {"stage_id", "s1"}}),
              std::string("{\n  \"stage_id\": \"s1\",\n  \"templates\": ") + kTemplateViews + "\n}");
    testing::expect_credentials(scene.only_request());

    scene.backend.on("GET", "/api/flows/f1/versions/v1/stages/s1/task-templates", FakeReply::json("[]"));
    EXPECT_EQ(scene.mcp.text("list_stage_task_templates", {{"flow_id", "f1"}, {"version_id", "v1"}, {"stage_id", "s1"}}),
              "{\n  \"stage_id\": \"s1\",\n  \"templates\": []\n}");
}

TEST(StageTaskTemplates, CreationFillsTheDefaultsAndPrintsTheStoredTemplateAlone) {
    FlowScene scene;
    // The backend answers with the first stored row (r1), whose values differ from the arguments
    // sent.
    const json created = json::parse(kTemplates)[0];
    scene.backend.on("POST", "/api/flows/f1/versions/v1/stages/s1/task-templates", FakeReply::json(created.dump()));
    // Only the six required arguments are given. workforce_type "robot" is passed to the backend
    // unchecked.
    const json required = {{"flow_id", "f1"},      {"version_id", "v1"},   {"stage_id", "s1"},
                           {"template_id", "write-tests"}, {"title", "Write tests"}, {"workforce_type", "robot"}};

    const std::string expected = R"({
  "id": "r1",
  "template_id": "write-tests",
  "title": "Write tests",
  "instructions": "Cover it",
  "workforce_type": "agent",
  "auto_start": false,
  "is_required": true,
  "depends_on": [
    "design"
  ],
  "policy_tags": [
    "qa"
  ],
  "parent_template_id": "design",
  "template_order": 2,
  "agent_connector_id": "c1"
})";
    // The answer is the reply's template printed alone (workforce_type "agent"), not the arguments
    // echoed back.
    EXPECT_EQ(scene.mcp.text("create_stage_task_template", required), expected);
    auto request = scene.only_request();
    // The ids in the path are kept out of the body. auto_start and is_required default to true,
    // the two lists to [], and template_order to 0. The absent optional text fields are omitted
    // rather than sent as null.
    EXPECT_EQ(request.body,
              R"({"template_id":"write-tests","title":"Write tests","workforce_type":"robot","auto_start":true,)"
              R"("is_required":true,"depends_on":[],"policy_tags":[],"template_order":0})");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    testing::expect_credentials(request);

    scene.forget_requests();
    // With every optional field given, each is sent exactly as passed, including false flags and
    // the negative template_order -1.
    json every = required;
    every.update({{"instructions", "Cover it"}, {"auto_start", false}, {"is_required", false},
                  {"depends_on", {"design"}}, {"policy_tags", {"qa"}}, {"parent_template_id", "design"},
                  {"template_order", -1}, {"agent_connector_id", "c1"}});
    // The answer is not checked here; only the body of the request matters.
    scene.mcp.text("create_stage_task_template", every);
    EXPECT_EQ(scene.only_request().body,
              R"({"template_id":"write-tests","title":"Write tests","instructions":"Cover it","workforce_type":"robot",)"
              R"("auto_start":false,"is_required":false,"depends_on":["design"],"policy_tags":["qa"],)"
              R"("parent_template_id":"design","template_order":-1,"agent_connector_id":"c1"})");
}

// The answer is always {"success": true}, whatever the PATCH reply holds.
TEST(StageTaskTemplates, UpdateSendsOnlyWhatIsGivenAndTheTextNullClears) {
    FlowScene scene;
    scene.backend.on("PATCH", "/api/flows/f1/versions/v1/stages/s1/task-templates/r1",
                     FakeReply::json(json::parse(kTemplates)[0].dump()));
    const json ids = {{"flow_id", "f1"}, {"version_id", "v1"}, {"stage_id", "s1"}, {"template_row_id", "r1"}};
    struct Case {
        json fields;
        const char* body;
    };
    // Case 1: no fields give an empty object. Case 2: the exact string "null" clears instructions,
    // parent_template_id and agent_connector_id, sending JSON null. Case 3: "NULL" and "" are sent
    // as strings, and a real JSON null is left out. Case 4: title "null" stays a string, and
    // policy_tags, template_order and template_id are not sent at all.
    const Case cases[] = {
        {json::object(), "{}"},
        {{{"instructions", "null"}, {"parent_template_id", "null"}, {"agent_connector_id", "null"}},
         R"({"instructions":null,"parent_template_id":null,"agent_connector_id":null})"},
        {{{"instructions", "NULL"}, {"parent_template_id", ""}, {"agent_connector_id", nullptr}},
         R"({"instructions":"NULL","parent_template_id":""})"},
        {{{"agent_connector_id", "c2"}, {"depends_on", json::array()}, {"auto_start", false}, {"title", "null"},
          {"workforce_type", "human"}, {"is_required", true}, {"policy_tags", {"x"}}, {"template_order", 4},
          {"template_id", "other"}},
         R"({"title":"null","workforce_type":"human","auto_start":false,"is_required":true,"depends_on":[],)"
         R"("agent_connector_id":"c2"})"},
    };
    // The requests are forgotten before each case, so only_request sees just that case's PATCH.
    for (const auto& c : cases) {
        scene.forget_requests();
        json arguments = ids;
        // update overwrites nothing in ids here, since the case fields never reuse the four id
        // keys.
        arguments.update(c.fields);
        EXPECT_EQ(scene.mcp.text("update_stage_task_template", arguments), "{\n  \"success\": true\n}");
        const auto request = scene.only_request();
        EXPECT_EQ(request.method, "PATCH");
        EXPECT_EQ(request.body, c.body) << c.fields.dump();
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        testing::expect_credentials(request);
    }
}

// Delete and reorder both answer the fixed success on 2xx. Delete ignores the empty 204 body, and
// reorder ignores the {"updated":2} reply.
TEST(StageTaskTemplates, DeleteAndReorderAnswerSuccessOn2xx) {
    FlowScene scene;
    scene.backend.on("DELETE", "/api/flows/f1/versions/v1/stages/s1/task-templates/r1", FakeReply::text("", 204));
    scene.backend.on("PATCH", "/api/flows/f1/versions/v1/stages/s1/task-templates/reorder",
                     FakeReply::json(R"({"updated":2})"));
    const json ids = {{"flow_id", "f1"}, {"version_id", "v1"}, {"stage_id", "s1"}};

    json removal = ids;
    removal["template_row_id"] = "r1";
    EXPECT_EQ(scene.mcp.text("delete_stage_task_template", removal), "{\n  \"success\": true\n}");
    EXPECT_EQ(scene.only_request().method, "DELETE");

    scene.forget_requests();
    json reorder = ids;
    // The order list mixes [id, order] pairs with objects, repeats r3, and holds a negative order.
    // The body shows each entry rewritten as an object and kept in place, with the duplicate and
    // the -1 untouched.
    reorder["order"] = json::parse(R"([["r3",3],{"template_row_id":"r1","template_order":-1},["r3",1]])");
    EXPECT_EQ(scene.mcp.text("reorder_stage_task_templates", reorder), "{\n  \"success\": true\n}");
    auto request = scene.only_request();
    EXPECT_EQ(request.method, "PATCH");
    EXPECT_EQ(request.body,
              R"({"order":[{"template_row_id":"r3","template_order":3},{"template_row_id":"r1","template_order":-1},)"
              R"({"template_row_id":"r3","template_order":1}]})");
    EXPECT_EQ(request.header("Content-Type"), "application/json");

    scene.forget_requests();
    // An empty order is still sent as {"order":[]} rather than refused before any request.
    reorder["order"] = json::array();
    scene.backend.on("PATCH", "/api/flows/f1/versions/v1/stages/s1/task-templates/reorder",
                     FakeReply::text("draft only", 409));
    // A plain-text body is embedded as is after the status.
    EXPECT_EQ(scene.mcp.text("reorder_stage_task_templates", reorder), R"({"error": "API error 409: draft only"})");
    EXPECT_EQ(scene.only_request().body, R"({"order":[]})");
}

// The failures every flow tool reports the same way: one line, a blank after the colon.
TEST(FlowFailures, BackendRefusalsAndUndecodableRepliesAreOneLineErrors) {
    // Every case goes through get_flow on the same route, so only the reply varies.
    FlowScene scene;
    struct Case {
        const char* name;
        FakeReply reply;
        const char* text;
    };
    // A 404 body that already holds escaped quotes is escaped a second time. An empty 500 body
    // leaves a trailing blank after the colon. A 401 gives the expired-token message whatever its
    // body says. A 200 lacking id, or naming a category_type outside the known values, fails in
    // the decoding form.
    const Case cases[] = {
        {"not found, quoted body", FakeReply::json(R"({"detail":"Flow \"f1\" not found"})", 404),
         R"({"error": "API error 404: {\"detail\":\"Flow \\\"f1\\\" not found\"}"})"},
        {"empty body", FakeReply::text("", 500), R"({"error": "API error 500: "})"},
        {"401", FakeReply::json(R"({"detail":"expired"})", 401),
         R"({"error": "Token expired — run vantrel_login to re-authenticate"})"},
        {"no id", FakeReply::json(R"({"name":"x"})"), R"({"error": "Network error: error decoding response body"})"},
        {"unknown category", FakeReply::json(R"({"id":"f1","category_type":"epic"})"),
         R"({"error": "Network error: error decoding response body"})"},
    };
    // Each case re-registers the route before its call, replacing the previous case's reply.
    for (const auto& c : cases) {
        scene.backend.on("GET", "/api/flows/f1", c.reply);
        EXPECT_EQ(scene.mcp.text("get_flow", {{"flow_id", "f1"}}), c.text) << c.name;
    }
}

// FlowScene(false) stores no sign-in. A reading tool and a writing tool then both answer with the
// sign-in failure, and nothing under /api/ is sent.
TEST(FlowFailures, SignedOutNothingIsSent) {
    FlowScene scene(false);
    EXPECT_EQ(scene.mcp.text("list_flows"), R"({"error": "Not authenticated — run vantrel_login first"})");
    EXPECT_EQ(scene.mcp.text("create_draft_flow_version", {{"flow_id", "f1"}, {"stages", json::array()}}),
              R"({"error": "Not authenticated — run vantrel_login first"})");
    EXPECT_TRUE(scene.sent().empty());
}

// Arguments are visited key by key in byte order: a wrong value met on the way is reported before
// a required field found missing at the end.
TEST(FlowArguments, BadArgumentsAreProtocolErrorsNamingTheFirstProblem) {
    // The cases below show the byte-order rule. In publish, version_id's wrong type is reported
    // although flow_id is also missing. In get_flow, an unknown version_id key is ignored and
    // flow_id's absence is reported. The first create case names title missing, and the second
    // names auto_start's type, while workforce_type is absent in both. The last shows a missing
    // field inside a stage element.
    FlowScene scene;
    struct Case {
        const char* tool;
        json arguments;
        const char* message;
    };
    const Case cases[] = {
        {"publish_draft_flow_version", {{"version_id", 5}},
         "failed to deserialize parameters: invalid type: integer `5`, expected a string"},
        {"get_flow", {{"version_id", 5}}, "failed to deserialize parameters: missing field `flow_id`"},
        {"get_flow", {{"flow_id", 5}}, "failed to deserialize parameters: invalid type: integer `5`, expected a string"},
        {"create_stage_task_template",
         {{"flow_id", "f"}, {"version_id", "v"}, {"stage_id", "s"}, {"template_id", "t"}},
         "failed to deserialize parameters: missing field `title`"},
        {"create_stage_task_template",
         {{"flow_id", "f"}, {"version_id", "v"}, {"stage_id", "s"}, {"template_id", "t"}, {"title", "T"},
          {"auto_start", "true"}},
         R"(failed to deserialize parameters: invalid type: string "true", expected a boolean)"},
        {"create_draft_flow_version", {{"flow_id", "f"}, {"stages", {{{"id", "s"}}}}},
         "failed to deserialize parameters: missing field `name`"},
    };
    for (const auto& c : cases) {
        // call returns the whole protocol answer, so the error object with its code can be checked
        // rather than the tool's text.
        json answer = scene.mcp.call(c.tool, c.arguments);
        ASSERT_TRUE(answer.contains("error")) << c.tool << " " << c.arguments.dump();
        // -32602 is the JSON-RPC code for invalid params: these are failures of the call itself,
        // not one-line tool errors.
        EXPECT_EQ(answer["error"]["code"], -32602);
        EXPECT_EQ(answer["error"]["message"], c.message) << c.tool << " " << c.arguments.dump();
    }
    // No bad argument leads to any request.
    EXPECT_TRUE(scene.sent().empty());
}

// An id from the arguments is one encoded path segment; one that cannot be a segment is refused.
TEST(FlowArguments, IdsNeverChangeWhichResourceIsReached) {
    // Every GET and DELETE is answered here, so the targets below are recorded whatever their
    // encoding.
    FlowScene scene;
    scene.backend.on("GET", ".*", FakeReply::json(R"({"id":"x"})"));
    scene.backend.on("DELETE", ".*", FakeReply::text("", 204));

    scene.mcp.text("get_flow", {{"flow_id", "a/b?c=1#d"}});
    // The slash, question mark, equals and hash are all percent-encoded, so the id stays one
    // segment with no query or fragment.
    EXPECT_EQ(scene.only_request().target, "/api/flows/a%2Fb%3Fc%3D1%23d");
    scene.forget_requests();
    scene.mcp.text("delete_stage_task_template",
                   {{"flow_id", "f 1"}, {"version_id", "v1"}, {"stage_id", "../s"}, {"template_row_id", "r%1"}});
    // A space becomes %20, "../s" keeps its dots but has its slash encoded, and a literal "%"
    // becomes %25 so it cannot be read as an existing escape.
    EXPECT_EQ(scene.only_request().target, "/api/flows/f%201/versions/v1/stages/..%2Fs/task-templates/r%251");

    scene.forget_requests();
    struct Refusal {
        const char* tool;
        json arguments;
        const char* text;
    };
    // "..", "." and "" are refused with a message naming the argument, whichever id it is. In the
    // last case stages is left out, yet the answer is still the id refusal.
    const Refusal refusals[] = {
        {"get_flow", {{"flow_id", ".."}}, R"({"error": "invalid flow_id: must be a non-empty id"})"},
        {"publish_draft_flow_version", {{"flow_id", "f1"}, {"version_id", "."}},
         R"({"error": "invalid version_id: must be a non-empty id"})"},
        {"list_stage_task_templates", {{"flow_id", "f1"}, {"version_id", "v1"}, {"stage_id", ""}},
         R"({"error": "invalid stage_id: must be a non-empty id"})"},
        {"update_stage_task_template",
         {{"flow_id", "f1"}, {"version_id", "v1"}, {"stage_id", "s1"}, {"template_row_id", ".."}},
         R"({"error": "invalid template_row_id: must be a non-empty id"})"},
        {"create_draft_flow_version", {{"flow_id", ""}}, R"({"error": "invalid flow_id: must be a non-empty id"})"},
    };
    for (const auto& r : refusals) EXPECT_EQ(scene.mcp.text(r.tool, r.arguments), r.text) << r.tool;
    // None of the refusals sent a request.
    EXPECT_TRUE(scene.sent().empty());
}

}  // namespace
}  // namespace vantrel::tools
