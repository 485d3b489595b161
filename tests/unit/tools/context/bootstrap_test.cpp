// bootstrap_stage: a stage's whole working set in two waves of reads.

#include <gtest/gtest.h>

#include <algorithm>

#include "context_scene.hpp"
#include "tools/context/bootstrap.hpp"

namespace vantrel::tools {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using testing::FakeReply;

// Builds the fake artifact record for an id: name "Doc <id>" and a content_ref whose members are
// written out of alphabetical order and carry a 2.0, so the tests can see that object come back
// with sorted keys and 2.0 still written as 2.0.
std::string artifact(const std::string& id) {
    return R"({"id":")" + id + R"(","name":"Doc )" + id + R"(","content_ref":{"z":1,"content":"text 2.0","a":2.0}})";
}

// Serves effort e1 with nine stages listed out of order. The list has equal orders (two at 0, two
// at 2, two at 3), one stage with no order, a capitalised "Complete", stages with no name or no
// current artifact, and an extra stage_description member. Only s3 has tasks and an artifact list;
// every artifact read, for any stage, goes to the last route.
void serve_stage_map(testing::FakeBackend& backend) {
    backend.on("GET", "/api/efforts/e1", FakeReply::json(R"({"id":"e1","name":"Login fix","status":"active"})"));
    backend.on("GET", "/api/efforts/e1/stages", FakeReply::json(R"([
        {"id":"s4","stage_name":"Four","stage_order":4,"status":"complete","current_artifact_id":"art-4"},
        {"id":"s2b","stage_name":"Two B","stage_order":2,"status":"broadcast","current_artifact_id":"art-2b"},
        {"id":"s1","stage_name":"One","stage_order":1,"status":"complete","current_artifact_id":"art-1"},
        {"id":"s2a","stage_name":"Two A","stage_order":2,"status":"active","current_artifact_id":"art-2a"},
        {"id":"s3","stage_name":"Three","stage_order":3,"status":"active","stage_description":"hidden"},
        {"id":"s3b","stage_order":3,"status":"complete","current_artifact_id":"art-3b"},
        {"id":"s0","stage_order":0,"status":"Complete","current_artifact_id":"art-0"},
        {"id":"s00","stage_order":0,"status":"complete"},
        {"id":"sx","status":"complete","current_artifact_id":"art-x"}])"));
    backend.on("GET", "/api/stages/s3/tasks", FakeReply::json(R"([
        {"id":"t1","stage_id":"s3","title":"Write it","workforce_type":"agent","status":"pending","is_required":true,
         "auto_start":false,"depends_on":[],"policy_tags":[],"from_flow":false,"integrity_gate_required":false}])"));
    backend.on("GET", "/api/efforts/e1/stages/s3/artifacts", FakeReply::json(R"([{"id":"a1"},{"id":"gone"},{"id":"a2"}])"));
    // The last path segment is the artifact id, so ".../stages/s3/artifacts/a2" serves a2. The id
    // "gone" answers 404, an artifact that is listed but can no longer be read.
    backend.on("GET", "/api/efforts/e1/stages/[^/]+/artifacts/([^/]+)", [](const testing::RecordedRequest& r) {
        const std::string id = r.path.substr(r.path.rfind('/') + 1);
        if (id == "gone") return FakeReply::json(R"({"detail":"not found"})", 404);
        return FakeReply::json(artifact(id));
    });
}

TEST(BootstrapStage, GathersTheStageMapTasksArtifactsAndFinishedEarlierStages) {
    testing::ContextScene scene;
    scene.sign_in("tok", "ada@example.com", "ws-1");
    serve_stage_map(scene.backend);

    ordered_json a = scene.answer(bootstrap_stage_tool(), {{"effort_id", "e1"}, {"stage_id", "s3"}});
    EXPECT_EQ(testing::ContextScene::keys(a),
              (std::vector<std::string>{"effort_id", "effort_name", "effort_status", "stage_id", "stage_name",
                                        "stage_order", "stage_total", "all_stages", "tasks", "next_action",
                                        "artifacts", "prior_stage_artifacts"}));
    EXPECT_EQ(a["effort_name"], "Login fix");
    EXPECT_EQ(a["effort_status"], "active");
    EXPECT_EQ(a["stage_name"], "Three");
    EXPECT_EQ(a["stage_order"], 3);
    // stage_total counts every listed stage, nine here, including the one without an order.
    EXPECT_EQ(a["stage_total"], 9);
    std::vector<std::string> order;
    for (const auto& s : a["all_stages"]) order.push_back(s["id"].get<std::string>());
    // Stages are sorted by stage_order ascending, and the stage without an order comes last. Equal
    // orders keep their listed order, so s2b (listed before s2a) comes first and s0 precedes s00.
    EXPECT_EQ(order, (std::vector<std::string>{"s0", "s00", "s1", "s2b", "s2a", "s3", "s3b", "s4", "sx"}));
    // Each stage entry is cut to five members: stage_description is dropped, and a missing
    // current_artifact_id is written as null.
    EXPECT_EQ(a["all_stages"][5].dump(),
              R"({"id":"s3","stage_name":"Three","stage_order":3,"status":"active","current_artifact_id":null})");
    // "work" although the call carries no session.
    EXPECT_EQ(a["next_action"].dump(), R"({"directive":"work","task_id":"t1","task_title":"Write it"})");
    // The deleted artifact is left out; content passes through whole, keys sorted, 2.0 kept.
    ASSERT_EQ(a["artifacts"].size(), 2u);
    EXPECT_EQ(a["artifacts"][1]["id"], "a2");
    EXPECT_NE(scene.run(bootstrap_stage_tool(), {{"effort_id", "e1"}, {"stage_id", "s3"}})
                  .find(R"("content_ref": {
        "a": 2.0,
        "content": "text 2.0",
        "z": 1
      },)"),
              std::string::npos);
    // Finished earlier stages only, by their order: not the active one, not an equal or later
    // order, not one without an order, not "Complete", not one without a current artifact.
    std::vector<std::string> prior;
    for (const auto& p : a["prior_stage_artifacts"])
        prior.push_back(p["stage_id"].get<std::string>() + "/" + p["artifact"]["id"].get<std::string>());
    EXPECT_EQ(prior, (std::vector<std::string>{"s1/art-1", "s2b/art-2b"}));
    EXPECT_EQ(testing::ContextScene::keys(a["prior_stage_artifacts"][0]),
              (std::vector<std::string>{"stage_id", "stage_name", "artifact"}));
    // The prior artifact is written with thirteen members although the fake serves only three, so
    // its shape does not follow what the backend sent.
    EXPECT_EQ(testing::ContextScene::keys(a["prior_stage_artifacts"][0]["artifact"]).size(), 13u);

    // 4 + 3 listed artifacts + 2 prior sources per call, every request with the token and workspace.
    const auto requests = scene.backend.requests();
    // There are two calls, answer and run, and each makes nine reads. They are the effort, the
    // stage list, the tasks, the artifact list, three artifact reads (the 404 included) and the
    // two prior stages' artifacts.
    EXPECT_EQ(requests.size(), 2 * 9u);
    for (const auto& r : requests) {
        EXPECT_EQ(r.header("authorization"), "Bearer tok") << r.target;
        EXPECT_EQ(r.header("x-workspace-id"), "ws-1") << r.target;
    }
    // Bootstrapping sends the peer no notification.
    EXPECT_TRUE(scene.peer->methods().empty());
}

TEST(BootstrapStage, ManyArtifactsAreAllFetchedInTheirListOrder) {
    testing::ContextScene scene;
    scene.sign_in();
    std::string list = "[";
    for (int i = 0; i < 30; ++i) list += (i ? "," : "") + std::string(R"({"id":"a)") + std::to_string(i) + R"("})";
    scene.backend.on("GET", "/api/efforts/e1/stages/s1/artifacts", FakeReply::json(list + "]"));
    scene.backend.on("GET", "/api/efforts/e1/stages/s1/artifacts/([^/]+)", [](const testing::RecordedRequest& r) {
        FakeReply reply = FakeReply::json(artifact(r.path.substr(r.path.rfind('/') + 1)));
        // path.back() == '3' holds for a3, a13 and a23, so their replies arrive 30 ms late, after
        // later ids. The answer must still follow the list order.
        reply.delay = std::chrono::milliseconds(r.path.back() == '3' ? 30 : 0);  // finishing out of order
        return reply;
    });
    ordered_json a = scene.answer(bootstrap_stage_tool(), {{"effort_id", "e1"}, {"stage_id", "s1"}});
    ASSERT_EQ(a["artifacts"].size(), 30u);
    for (int i = 0; i < 30; ++i) EXPECT_EQ(a["artifacts"][i]["id"], "a" + std::to_string(i));
}

TEST(BootstrapStage, AnUnreachableBackendAfterTheTokenLeavesAnEmptyAnswerNotAnError) {
    testing::ContextScene scene;
    scene.sign_in();
    // After sign-in the client points at a local port where nothing is expected to answer, so
    // every read fails. The answer keeps the given ids, writes nulls for names and order, a zero
    // stage_total and empty arrays, and has no next_action member at all.
    scene.state->api_client = api::new_api_client("http://127.0.0.1:1", 5, "");
    EXPECT_EQ(scene.run(bootstrap_stage_tool(), {{"effort_id", "e1"}, {"stage_id", "s1"}}), R"({
  "effort_id": "e1",
  "effort_name": null,
  "effort_status": null,
  "stage_id": "s1",
  "stage_name": null,
  "stage_order": null,
  "stage_total": 0,
  "all_stages": [],
  "tasks": [],
  "artifacts": [],
  "prior_stage_artifacts": []
})");
}

// Only these three inputs give an error, and each happens before any request. They are: no token
// when both ids are given, no effort id with no active effort in context, and a stage id that is
// not a plain id, here "..".
TEST(BootstrapStage, TheResolutionAndTheTokenAreItsOnlyFailures) {
    testing::ContextScene scene;
    // Both ids given and nobody signed in: resolved without a token, then refused for it.
    EXPECT_EQ(scene.run(bootstrap_stage_tool(), {{"effort_id", "e1"}, {"stage_id", "s1"}}),
              R"({"error": "Not authenticated — run vantrel_login first"})");
    EXPECT_EQ(scene.run(bootstrap_stage_tool(), {{"stage_id", "s1"}}),
              R"({"error": "No effort_id provided and no active effort in context. Call set_active_effort first."})");
    EXPECT_EQ(scene.run(bootstrap_stage_tool(), {{"effort_id", "e1"}, {"stage_id", ".."}}),
              R"({"error": "invalid stage_id: must be a non-empty id"})");
    EXPECT_EQ(scene.backend.request_count(), 0u);
}

// With no stage_id, the tool takes the active effort from context and finds its active stage. It
// writes that stage into the context and tells the peer the tool list changed.
TEST(BootstrapStage, WithoutAStageTheEffortsActiveStageIsRecordedAndBootstrapped) {
    testing::ContextScene scene;
    scene.sign_in();
    scene.context.write([](state::UserContext& c) { c.active_effort_id = "e1"; });
    scene.backend.on("GET", "/api/efforts/e1/stages",
                     FakeReply::json(R"([{"id":"s1","stage_name":"One","stage_order":1,"status":"active"}])"));
    ordered_json a = scene.answer(bootstrap_stage_tool());
    EXPECT_EQ(a["stage_id"], "s1");
    EXPECT_EQ(a["stage_name"], "One");
    EXPECT_EQ(scene.context.get().active_stage_id, "s1");
    EXPECT_EQ(scene.peer->methods(), (std::vector<std::string>{"notifications/tools/list_changed"}));
    // The resolution's list is not reused: the first wave reads it again.
    const std::vector<std::string> requested = scene.paths_requested();
    // The stage list is fetched twice: once to resolve the stage and once more by the bootstrap
    // reads.
    EXPECT_EQ(std::count(requested.begin(), requested.end(), "GET /api/efforts/e1/stages"), 2);
}

}  // namespace
}  // namespace vantrel::tools
