// create_draft_flow_version over MCP against a scripted fake backend: the draft inherited from the
// published version, the draft written from explicit stages with its warnings, link inputs and
// template copies, a failure at each step, and returned stages that are not the submitted ones.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "flow_scene.hpp"

namespace vantrel::tools {
namespace {

using nlohmann::json;
using testing::FakeReply;
using testing::FlowScene;
using testing::RecordedRequest;

// Tip that closes the answer for a draft written from explicit stages.
const char* kExplicitTip =
    "Draft created with explicit stages. Use create_stage_task_template or update_stage_task_template to "
    "add/modify templates, then publish with publish_draft_flow_version.";
// Tip that closes the answer for a draft inherited from the last published version.
const char* kInheritedTip =
    "Draft created with stages and task templates copied from the last published version. Use "
    "create_stage_task_template or update_stage_task_template to make targeted changes, then publish with "
    "publish_draft_flow_version.";

// Builds one template record as the backend lists it, serialized by nlohmann::json, whose default
// object dumps keys in sorted order. Only parent_template_id is optional. id, flow_stage_id and
// created_at are there so the copies can be shown to leave them out.
std::string task_template(const std::string& id, const std::string& slug, std::int64_t order,
                          const std::optional<std::string>& parent) {
    json t = {{"id", id},          {"template_id", slug},  {"flow_stage_id", "src"}, {"title", "T " + slug},
              {"workforce_type", "agent"}, {"auto_start", true}, {"is_required", false}, {"depends_on", json::array()},
              {"policy_tags", {"qa"}},     {"template_order", order}, {"created_at", "2026-01-01T00:00:00Z"}};
    if (parent) t["parent_template_id"] = *parent;
    return t.dump();
}

// The body a copy of task_template(..., slug, order, parent) is created with.
std::string copy_body(const std::string& slug, std::int64_t order, const std::optional<std::string>& parent) {
    // Exact JSON a copy must send. The fields come in this fixed order, the record's id,
    // flow_stage_id and created_at are dropped, and parent_template_id appears only when the
    // source had one. For example, copy_body("b", 1, "c") ends with
    // "parent_template_id":"c","template_order":1}.
    return R"({"template_id":")" + slug + R"(","title":"T )" + slug +
           R"(","workforce_type":"agent","auto_start":true,"is_required":false,"depends_on":[],"policy_tags":["qa"],)" +
           (parent ? R"("parent_template_id":")" + *parent + R"(",)" : std::string()) +
           R"("template_order":)" + std::to_string(order) + "}";
}

// Requests from `from` on, sorted: those a tool sends together arrive in any order.
std::vector<std::string> sorted_slice(std::vector<std::string> all, std::size_t from, std::size_t count) {
    // The end is clamped to the list's size, so a short log yields a shorter slice.
    // sorted_slice(seen, 1, 2) takes seen[1] and seen[2] and sorts them, so requests sent together
    // can be compared whatever order they arrived in.
    std::vector<std::string> part(all.begin() + static_cast<std::ptrdiff_t>(from),
                                  all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), from + count)));
    std::sort(part.begin(), part.end());
    return part;
}

// The inherit path lists the versions, creates a draft, then lists again to find the draft by the
// id the create reply gave. It prints that draft's stages.
TEST(DraftFromPublished, CreatesThenFindsTheDraftAndPrintsItsStagesInTheBackendsOrder) {
    FlowScene scene;
    // The count is shared by every copy of the handler, so the first listing can be told apart
    // from later ones.
    auto listings = std::make_shared<std::atomic<int>>(0);
    scene.backend.on("GET", "/api/flows/f1/versions", [listings](const RecordedRequest&) {
        // The first listing holds a published version, so the tool goes on to create; the existing
        // draft v2 does not stop it. Later listings hold d1 with its stages.
        if ((*listings)++ == 0)
            return FakeReply::json(R"([{"id":"v2","status":"draft"},{"id":"v1","status":"published","stages":[]}])");
        // d1 is found by id among other versions. Its stages print in this reply's order rather
        // than by stage_order, and Ship's missing order prints as null.
        return FakeReply::json(R"([{"id":"v1","status":"published"},{"id":"d1","version":3,"status":"draft","stages":[
            {"id":"n2","name":"Build","stage_order":2},{"id":"n1","name":"Design","stage_order":1},
            {"id":"n3","name":"Ship"}]}])");
    });
    // The create reply names d1, the id that the second listing is searched for.
    scene.backend.on("POST", "/api/flows/f1/versions", FakeReply::json(R"({"id":"d1","status":"draft"})"));

    // A null stages argument counts as omitted and takes the inherit path.
    EXPECT_EQ(scene.mcp.text("create_draft_flow_version", {{"flow_id", "f1"}, {"stages", nullptr}}), R"({
  "flow_id": "f1",
  "draft_version_id": "d1",
  "stages": [
    {
      "id": "n2",
      "name": "Build",
      "stage_order": 2
    },
    {
      "id": "n1",
      "name": "Design",
      "stage_order": 1
    },
    {
      "id": "n3",
      "name": "Ship",
      "stage_order": null
    }
  ],
  "tip": ")" + std::string(kInheritedTip) + "\"\n}");
    EXPECT_EQ(scene.seen(), (std::vector<std::string>{"GET /api/flows/f1/versions", "POST /api/flows/f1/versions",
                                                      "GET /api/flows/f1/versions"}));
    for (const auto& request : scene.sent()) testing::expect_credentials(request);
    // The create call sends nothing but the path: it has an empty body and no Content-Type header.
    const auto create = scene.sent()[1];
    EXPECT_EQ(create.body, "");
    EXPECT_FALSE(create.has_header("Content-Type"));
}

TEST(DraftFromPublished, RefusesWithoutAPublishedVersionAndReportsADraftItCannotFind) {
    FlowScene scene;
    const char* no_published =
        R"({"error": "This flow has no published version to copy stages from. Provide the `stages` field to define the initial stage structure, then call publish_draft_flow_version to publish it."})";
    // Both an empty list and a list whose only candidate says Published are refused. The status
    // match is case-sensitive, and nothing is sent after the first listing.
    for (const char* versions : {"[]", R"([{"id":"v1","status":"Published"},{"id":"v2","status":"draft"}])"}) {
        scene.forget_requests();
        scene.backend.on("GET", "/api/flows/f1/versions", FakeReply::json(versions));
        EXPECT_EQ(scene.mcp.text("create_draft_flow_version", {{"flow_id", "f1"}}), no_published) << versions;
        EXPECT_EQ(scene.seen(), (std::vector<std::string>{"GET /api/flows/f1/versions"}));
    }

    scene.forget_requests();
    // The listing after the create still lacks d1, the id the create answered. The tool therefore
    // reports the draft as not found, after sending the listing, the create and the second
    // listing.
    scene.backend.on("GET", "/api/flows/f1/versions", FakeReply::json(R"([{"id":"v1","status":"published"}])"));
    scene.backend.on("POST", "/api/flows/f1/versions", FakeReply::json(R"({"id":"d1"})"));
    EXPECT_EQ(scene.mcp.text("create_draft_flow_version", {{"flow_id", "f1"}}),
              R"({"error": "Draft version not found after creation"})");
    EXPECT_EQ(scene.seen(), (std::vector<std::string>{"GET /api/flows/f1/versions", "POST /api/flows/f1/versions",
                                                      "GET /api/flows/f1/versions"}));
}

// A backend that knows the flow's versions, the templates of stage s-design in v-pub (A, B, C)
// and of s-build (none), creates draft d1 and echoes the stages it is sent.
void script_backend(testing::FakeBackend& backend) {
    // s-build is held by both published versions, and the later v-pub is the one read. v-empty, a
    // draft with null stages, is passed over without an error.
    backend.on("GET", "/api/flows/f1/versions", FakeReply::json(R"([
        {"id":"v-old","status":"published","stages":[{"id":"s-build","name":"Build"}]},
        {"id":"v-pub","status":"published","stages":[{"id":"s-design","name":"Design"},{"id":"s-build","name":"Build"}]},
        {"id":"v-empty","status":"draft","stages":null}])"));
    // Source templates of s-design are a with order 2, b with order 1 under parent c, and c with
    // order 1. The copy-order checks depend on these keys.
    backend.on("GET", "/api/flows/f1/versions/v-pub/stages/s-design/task-templates",
               FakeReply::json("[" + task_template("ra", "a", 2, std::nullopt) + "," +
                               task_template("rb", "b", 1, "c") + "," + task_template("rc", "c", 1, std::nullopt) +
                               "]"));
    // s-build has no templates, so it is read but adds nothing to templates_copied.
    backend.on("GET", "/api/flows/f1/versions/v-pub/stages/s-build/task-templates", FakeReply::json("[]"));
    backend.on("POST", "/api/flows/f1/versions", FakeReply::json(R"({"id":"d1","status":"draft"})"));
    // Echoes each submitted stage. A stage sent without an id gets new- plus its name, so the
    // reply can still be paired with the submission.
    backend.on("PUT", "/api/flows/f1/versions/d1", [](const RecordedRequest& request) {
        json sent = json::parse(request.body)["stages"];
        json stages = json::array();
        for (const auto& stage : sent)
            stages.push_back({{"id", stage.value("id", "new-" + stage["name"].get<std::string>())},
                              {"name", stage["name"]},
                              {"stage_order", stage["stage_order"]}});
        return FakeReply::json(json{{"id", "d1"}, {"stages", stages}}.dump());
    });
    // Both patterns match any stage id under draft d1. Link inputs get an empty 201, and copies
    // get a fixed record.
    backend.on("POST", "/api/flows/f1/versions/d1/stages/[^/]+/link-inputs", FakeReply::text("", 201));
    backend.on("POST", "/api/flows/f1/versions/d1/stages/[^/]+/task-templates",
               FakeReply::json(task_template("copy", "x", 0, std::nullopt)));
}

TEST(DraftFromStages, WarnsCopiesTemplatesParentsFirstAndDeclaresLinkInputs) {
    FlowScene scene;
    script_backend(scene.backend);
    // The stages come back shuffled, Build without an order: pairing follows the sorted order.
    scene.backend.on("PUT", "/api/flows/f1/versions/d1", FakeReply::json(R"({"id":"d1","stages":[
        {"id":"s-build","name":"Build"},{"id":"new-review","name":"Review","stage_order":2},
        {"id":"s-gone","name":"Ship","stage_order":3},{"id":"s-design","name":"Design","stage_order":1}]})"));
    // Design has two link inputs and templates in v-pub. Review has no id, Ship has an id that no
    // version holds, and Build's empty agent_rebase_config is kept as given.
    const json stages = json::parse(R"([
        {"id":"s-design","name":"Design","link_inputs":[{"label":"spec_doc","description":"The spec"},{"label":"api_doc"}]},
        {"name":"Review","review_required":true,"review_instructions":"Check it","agent_rebase_config":"auto"},
        {"id":"s-gone","name":"Ship","description":"Release it","link_inputs":[]},
        {"id":"s-build","name":"Build","agent_rebase_config":""}])");

    // Returned stages print sorted by stage_order, with the orderless Build last. Sorted positions
    // pair with the submission as 1 Design, 2 Review, 3 Ship and 4 Build, and all names match.
    // templates_copied is 3: a, b and c from s-design, while s-build has none in v-pub and s-gone
    // has none anywhere.
    EXPECT_EQ(scene.mcp.text("create_draft_flow_version", {{"flow_id", "f1"}, {"stages", stages}}), R"({
  "flow_id": "f1",
  "draft_version_id": "d1",
  "stages": [
    {
      "id": "s-design",
      "name": "Design",
      "stage_order": 1
    },
    {
      "id": "new-review",
      "name": "Review",
      "stage_order": 2
    },
    {
      "id": "s-gone",
      "name": "Ship",
      "stage_order": 3
    },
    {
      "id": "s-build",
      "name": "Build",
      "stage_order": null
    }
  ],
  "warnings": [
    "Stages provided without IDs (matched by name on server): Review. If any of these names differ from the published version, their task templates will be permanently destroyed. Obtain stage IDs from list_flow_versions to rename safely.",
    "Stage IDs not found in any flow version — templates could not be copied: s-gone. These stages will have no task templates in the new draft."
  ],
  "templates_copied": 3,
  "tip": ")" + std::string(kExplicitTip) + "\"\n}");

    const auto seen = scene.seen();
    // Ten requests: one listing, two template reads, the create, the stage write, two link inputs
    // and three copies. Ship's empty link_inputs and Review's missing id add nothing.
    ASSERT_EQ(seen.size(), 10u);
    EXPECT_EQ(seen[0], "GET /api/flows/f1/versions");
    // A stage id held by two versions is read from the later one.
    EXPECT_EQ(sorted_slice(seen, 1, 2),
              (std::vector<std::string>{"GET /api/flows/f1/versions/v-pub/stages/s-build/task-templates",
                                        "GET /api/flows/f1/versions/v-pub/stages/s-design/task-templates"}));
    // Template reads come before the draft is created, so a failing read leaves no draft, as the
    // failure test below confirms.
    EXPECT_EQ(seen[3], "POST /api/flows/f1/versions");
    EXPECT_EQ(seen[4], "PUT /api/flows/f1/versions/d1");
    EXPECT_EQ(sorted_slice(seen, 5, 2),
              (std::vector<std::string>(2, "POST /api/flows/f1/versions/d1/stages/s-design/link-inputs")));
    // Copies come after both link inputs and in a fixed order, so the slice is compared unsorted.
    EXPECT_EQ(std::vector<std::string>(seen.begin() + 7, seen.end()),
              std::vector<std::string>(3, "POST /api/flows/f1/versions/d1/stages/s-design/task-templates"));

    const auto sent = scene.sent();
    for (const auto& request : sent) testing::expect_credentials(request);
    EXPECT_EQ(sent[3].body, "");
    EXPECT_FALSE(sent[3].has_header("Content-Type"));
    // stage_order is the 1-based submitted position. review_required defaults to false and
    // agent_rebase_config to human, but an empty string is sent as given. link_inputs are not part
    // of this body.
    EXPECT_EQ(sent[4].body,
              R"({"stages":[{"id":"s-design","name":"Design","stage_order":1,"review_required":false,"agent_rebase_config":"human"},)"
              R"({"name":"Review","stage_order":2,"review_required":true,"review_instructions":"Check it","agent_rebase_config":"auto"},)"
              R"({"id":"s-gone","name":"Ship","description":"Release it","stage_order":3,"review_required":false,"agent_rebase_config":"human"},)"
              R"({"id":"s-build","name":"Build","stage_order":4,"review_required":false,"agent_rebase_config":""}]})");
    EXPECT_EQ(sent[4].header("Content-Type"), "application/json");
    std::vector<std::string> declared = {sent[5].body, sent[6].body};
    std::sort(declared.begin(), declared.end());
    // A link input without a description sends only its label.
    EXPECT_EQ(declared, (std::vector<std::string>{R"({"label":"api_doc"})",
                                                  R"({"label":"spec_doc","description":"The spec"})"}));
    // Without a parent first, each group by order, equal keys as listed: C, A, then B under its parent.
    EXPECT_EQ(sent[7].body, copy_body("c", 1, std::nullopt));
    EXPECT_EQ(sent[8].body, copy_body("a", 2, std::nullopt));
    EXPECT_EQ(sent[9].body, copy_body("b", 1, "c"));
}

TEST(DraftFromStages, StagesWithoutIdsReadNothingAndCopyNothing) {
    FlowScene scene;
    script_backend(scene.backend);
    const json stages = json::parse(R"([{"name":"Design"},{"name":"Build","link_inputs":null}])");

    const json answer = scene.mcp.document("create_draft_flow_version", {{"flow_id", "f1"}, {"stages", stages}});
    EXPECT_EQ(answer["warnings"],
              json::array({"Stages provided without IDs (matched by name on server): Design, Build. If any of these "
                           "names differ from the published version, their task templates will be permanently "
                           "destroyed. Obtain stage IDs from list_flow_versions to rename safely."}));
    // templates_copied is left out, not printed as 0, when no stage id asked for a copy.
    EXPECT_FALSE(answer.contains("templates_copied"));
    // With no stage id, neither the version list nor any template is read. A null link_inputs
    // sends nothing after the stage write.
    EXPECT_EQ(scene.seen(), (std::vector<std::string>{"POST /api/flows/f1/versions", "PUT /api/flows/f1/versions/d1"}));

    scene.forget_requests();
    // An empty array, unlike null, is refused before any request is made.
    EXPECT_EQ(scene.mcp.text("create_draft_flow_version", {{"flow_id", "f1"}, {"stages", json::array()}}),
              R"({"error": "stages must not be empty when provided — omit the field to inherit from the last published version"})");
    EXPECT_TRUE(scene.sent().empty());
}

// A submitted stage's id is read in a request path, so one that cannot stand as a path segment is
// refused before anything is sent, named by its place in the arguments; the first one in order.
TEST(DraftFromStages, AStageIdThatCannotBeAPathSegmentIsRefusedBeforeAnythingIsSent) {
    FlowScene scene;
    script_backend(scene.backend);
    // Empty, .. and . ids are refused, while a stage with no id is accepted. In the last case both
    // ids are bad, and only stages[0] is named.
    const struct {
        const char* stages;
        const char* named;
    } cases[] = {
        {R"([{"id":"s-design","name":"Design"},{"id":"","name":"Build"}])", "stages[1].id"},
        {R"([{"id":"..","name":"Design"},{"id":"s-build","name":"Build"}])", "stages[0].id"},
        {R"([{"name":"Design"},{"id":".","name":"Build"}])", "stages[1].id"},
        {R"([{"id":"","name":"Design"},{"id":"..","name":"Build"}])", "stages[0].id"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stages);
        scene.forget_requests();
        EXPECT_EQ(scene.mcp.text("create_draft_flow_version", {{"flow_id", "f1"}, {"stages", json::parse(c.stages)}}),
                  std::string(R"({"error": "invalid )") + c.named + R"(: must be a non-empty id"})");
        // On failure, printing seen() shows which requests went out.
        EXPECT_TRUE(scene.sent().empty()) << ::testing::PrintToString(scene.seen());
    }
}

// One stage with an id, one link input and two templates to copy; each step in turn fails.
TEST(DraftFromStages, AFailureAtEachStepEndsTheCallThereWithOnlyTheError) {
    FlowScene scene;
    const json arguments = {
        {"flow_id", "f1"},
        {"stages", json::parse(R"([{"id":"s-design","name":"Design","link_inputs":[{"label":"spec_doc"}]}])")}};
    // The full run for these arguments. Only s-design's templates are read, since it is the only
    // id submitted, and three copies follow because a, b and c exist.
    const std::vector<std::string> steps = {
        "GET /api/flows/f1/versions",
        "GET /api/flows/f1/versions/v-pub/stages/s-design/task-templates",
        "POST /api/flows/f1/versions",
        "PUT /api/flows/f1/versions/d1",
        "POST /api/flows/f1/versions/d1/stages/s-design/link-inputs",
        "POST /api/flows/f1/versions/d1/stages/s-design/task-templates",
        "POST /api/flows/f1/versions/d1/stages/s-design/task-templates",
        "POST /api/flows/f1/versions/d1/stages/s-design/task-templates",
    };
    struct Case {
        const char* name;
        const char* method;
        const char* path;
        FakeReply reply;
        const char* text;
        std::size_t requests;  // how many of `steps` were sent
    };
    // A template entry lacking the record's fields fails decoding. A 422 with a non-JSON body
    // prints the body raw. A 401 is the token-expired text. A stage-write answer of only empty
    // stages fails decoding, while one with an id and no stages decodes and is reported as 1
    // submitted against 0 returned. A failing link input stops before any copy.
    const Case cases[] = {
        {"version listing", "GET", "/api/flows/f1/versions", FakeReply::text("down", 503),
         R"({"error": "API error 503: down"})", 1},
        {"template listing", "GET", "/api/flows/f1/versions/v-pub/stages/s-design/task-templates",
         FakeReply::json(R"([{"id":"r"}])"), R"({"error": "Network error: error decoding response body"})", 2},
        {"create", "POST", "/api/flows/f1/versions", FakeReply::json(R"({"detail":"a draft exists"})", 409),
         R"({"error": "API error 409: {\"detail\":\"a draft exists\"}"})", 3},
        {"stage write refused", "PUT", "/api/flows/f1/versions/d1", FakeReply::json("bad stage", 422),
         R"({"error": "API error 422: bad stage"})", 4},
        {"stage write expired", "PUT", "/api/flows/f1/versions/d1", FakeReply::json("", 401),
         R"({"error": "Token expired — run vantrel_login to re-authenticate"})", 4},
        {"stage write undecodable", "PUT", "/api/flows/f1/versions/d1", FakeReply::json(R"({"stages":[]})"),
         R"({"error": "Network error: error decoding response body"})", 4},
        {"stage count", "PUT", "/api/flows/f1/versions/d1", FakeReply::json(R"({"id":"d1"})"),
         R"({"error": "Internal error: stage count mismatch: submitted 1 stages but API returned 0"})", 4},
        {"link input", "POST", "/api/flows/f1/versions/d1/stages/s-design/link-inputs",
         FakeReply::text("unknown label", 400), R"({"error": "API error 400: unknown label"})", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every scripted route is restored first, undoing the previous case's override, and then
        // one step is broken.
        script_backend(scene.backend);
        scene.backend.on(c.method, c.path, c.reply);
        scene.forget_requests();
        EXPECT_EQ(scene.mcp.text("create_draft_flow_version", arguments), c.text);
        // The recorded requests must be exactly the first c.requests steps, so nothing is sent
        // after the failing one.
        EXPECT_EQ(scene.seen(), std::vector<std::string>(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(c.requests)));
    }

    // The second template copy fails: the first stays, the third is never sent.
    script_backend(scene.backend);
    // Counts copy calls across all copies of the handler. The call at index 1, the second, is
    // refused.
    auto copies = std::make_shared<std::atomic<int>>(0);
    scene.backend.on("POST", "/api/flows/f1/versions/d1/stages/s-design/task-templates",
                     [copies](const RecordedRequest&) {
                         if ((*copies)++ == 1) return FakeReply::json(R"({"detail":"duplicate slug"})", 409);
                         return FakeReply::json(task_template("copy", "x", 0, std::nullopt));
                     });
    scene.forget_requests();
    EXPECT_EQ(scene.mcp.text("create_draft_flow_version", arguments),
              R"({"error": "API error 409: {\"detail\":\"duplicate slug\"}"})");
    // Seven requests: the five before the copies, the first copy and the refused second one.
    EXPECT_EQ(scene.seen(), std::vector<std::string>(steps.begin(), steps.begin() + 7));
}

// After the stage write, the returned stages are sorted by stage_order and paired by position with
// the submission. Each pair must share a name, and ids play no part. Any mismatch stops the call
// before link inputs or copies.
TEST(DraftFromStages, ReturnedStagesThatAreNotTheSubmittedOnesGetNothingCopied) {
    const json stages = json::parse(R"([
        {"id":"s-design","name":"Design","link_inputs":[{"label":"spec_doc"}]},
        {"name":"Review","link_inputs":[{"label":"notes"}]}])");
    // In the second case, sorting puts Renamed at -1 first, where it pairs with Design and
    // mismatches despite the shared id. Review at 7 pairs with Review, so only stage 1 is
    // reported.
    const struct {
        const char* name;
        const char* returned;
        const char* mismatches;
    } cases[] = {
        // Sorted by order, neither position holds the stage submitted there.
        {"renumbered and renamed",
         R"([{"id":"s-design","name":"Design","stage_order":2},{"id":"n1","name":"Rev","stage_order":1}])",
         R"~(stage 1 \"Design\" (id s-design) came back as \"Rev\" (id n1); stage 2 \"Review\" came back as \"Design\" (id s-design))~"},
        // The id it was sent with is no proof that it is the same stage.
        {"renamed under its own id",
         R"([{"id":"n1","name":"Review","stage_order":7},{"id":"s-design","name":"Renamed","stage_order":-1}])",
         R"~(stage 1 \"Design\" (id s-design) came back as \"Renamed\" (id s-design))~"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh scene, so seen() holds only this call.
        FlowScene scene;
        script_backend(scene.backend);
        scene.backend.on("PUT", "/api/flows/f1/versions/d1",
                         FakeReply::json(std::string(R"({"id":"d1","stages":)") + c.returned + "}"));
        EXPECT_EQ(scene.mcp.text("create_draft_flow_version", {{"flow_id", "f1"}, {"stages", stages}}),
                  std::string(R"({"error": "Internal error: stage mismatch: the stages written to draft version d1 )"
                              R"(came back as other stages, so no link inputs or task templates were copied: )") +
                      c.mismatches + "\"}");
        const auto seen = scene.seen();
        // Four requests: the listing, s-design's template read, the create and the stage write.
        // Nothing follows the mismatch.
        ASSERT_EQ(seen.size(), 4u);
        EXPECT_EQ(seen[3], "PUT /api/flows/f1/versions/d1");
    }
}

TEST(DraftFromStages, AStageIsKnownByItsNameWhateverIdTheDraftGivesIt) {
    FlowScene scene;
    script_backend(scene.backend);
    // The draft gives both stages new ids. Pairing by name still holds, and the later requests use
    // the returned ids.
    scene.backend.on("PUT", "/api/flows/f1/versions/d1", FakeReply::json(R"({"id":"d1","stages":[
        {"id":"d1-review","name":"Review","stage_order":2},{"id":"d1-design","name":"Design","stage_order":1}]})"));
    const json stages = json::parse(R"([
        {"id":"s-design","name":"Design","link_inputs":[{"label":"spec_doc"}]},
        {"name":"Review","link_inputs":[{"label":"notes"}]}])");

    const json answer = scene.mcp.document("create_draft_flow_version", {{"flow_id", "f1"}, {"stages", stages}});
    // Three templates are copied from v-pub's s-design; Review had no source to copy from.
    EXPECT_EQ(answer.value("templates_copied", 0), 3) << answer.dump();
    const auto seen = scene.seen();
    ASSERT_EQ(seen.size(), 9u);
    EXPECT_EQ(seen[3], "PUT /api/flows/f1/versions/d1");
    // Link inputs go to the ids the draft returned, not to the submitted s-design.
    EXPECT_EQ(sorted_slice(seen, 4, 2),
              (std::vector<std::string>{"POST /api/flows/f1/versions/d1/stages/d1-design/link-inputs",
                                        "POST /api/flows/f1/versions/d1/stages/d1-review/link-inputs"}));
    // All three copies land in d1-design, the id the draft gave Design.
    EXPECT_EQ(std::vector<std::string>(seen.begin() + 6, seen.end()),
              std::vector<std::string>(3, "POST /api/flows/f1/versions/d1/stages/d1-design/task-templates"));
}

}  // namespace
}  // namespace vantrel::tools
