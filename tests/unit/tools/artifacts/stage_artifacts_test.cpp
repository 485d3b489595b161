// The tools that read, broadcast, retract and delete a stage's artifacts, through their bindings
// against the fake backend.

#include <gtest/gtest.h>

#include "scene.hpp"
#include "support/log_capture.hpp"
#include "tools/artifacts/artifacts.hpp"

namespace vantrel::tools {

using state::ToolEntry;

namespace {

using nlohmann::json;
using testing::FakeReply;

// These three answers are the tools' fixed refusals, in the order they are checked: sign-in first,
// then the effort, then the artifact.
const char* kNoArtifact =
    R"({"error": "No artifact_id provided and no active artifact in context. Call set_active_artifact first."})";
const char* kNoEffort =
    R"({"error": "No effort_id provided and no active effort in context. Call set_active_effort first."})";
const char* kNotAuthenticated = R"({"error": "Not authenticated — run vantrel_login first"})";

using Scene = testing::ArtifactScene;

// ---- the order in which ids are looked at ---------------------------------------------------

TEST(ArtifactIdTools, TokenThenEffortAndStageThenArtifact) {
    // Every tool in this table resolves ids the same way; factory pointers let each check build a
    // fresh entry.
    const struct {
        const char* name;
        ToolEntry (*entry)();
    } tools[] = {{"broadcast", broadcast_artifact_tool},
                 {"retract", retract_artifact_tool},
                 {"delete", delete_artifact_tool},
                 {"get", get_artifact_tool}};
    for (const auto& t : tools) {
        SCOPED_TRACE(t.name);
        // Each check uses a fresh scene so state from one cannot leak into the next; clearing
        // tokens and context shows sign-in is checked before any id.
        Scene signed_out;
        signed_out.state->auth_tokens.set(std::nullopt);
        signed_out.no_context();
        EXPECT_EQ(signed_out.run(t.entry()), kNotAuthenticated);

        // Signed in with no context, the missing effort is reported before stage or artifact.
        Scene empty;
        empty.no_context();
        EXPECT_EQ(empty.run(t.entry()), kNoEffort);

        // The default scene has e1 and s1 active but no active artifact, so the artifact check is
        // the one that fails.
        Scene no_artifact;
        EXPECT_EQ(no_artifact.run(t.entry()), kNoArtifact);

        // A stage that cannot be found wins over a given artifact.
        Scene no_stage;
        // With no active stage, the tool asks for the effort's stages; an empty list makes the
        // missing stage the error even though an artifact id was given.
        no_stage.context.write([](state::UserContext& c) { c.active_stage_id.reset(); });
        no_stage.backend.on("GET", "/api/efforts/e1/stages", FakeReply::json("[]"));
        EXPECT_NE(no_stage.run(t.entry(), {{"artifact_id", "a1"}}).find("No stage_id provided"), std::string::npos);
        // The no_stage scene is left out because it did read the stage list; the first three
        // refuse before any request.
        for (const auto* scene : {&signed_out, &empty, &no_artifact})
            EXPECT_EQ(scene->backend.request_count(), 0U);
    }
}

// ---- broadcast_artifact ---------------------------------------------------------------------

struct BroadcastScene : Scene {
    // Makes a1 the active artifact and answers its broadcast with success, so tests vary only the
    // stage list.
    BroadcastScene() {
        context.write([](state::UserContext& c) { c.active_artifact_id = "a1"; });
        backend.on("POST", "/api/efforts/e1/stages/s1/artifacts/a1/broadcast",
                   FakeReply::json(R"({"id":"a1","name":"Spec","artifact_kind":"inline_text","is_canonical":true,
                                      "artifact_family_id":"f1","published_at":"2026-01-02T03:04:05Z"})"));
    }
};

// One candidate gives advance, three give select, four give orient, and none gives orient;
// completed stages are left out, a status of Active does not count, and candidates run by
// stage_order with an unordered stage last.
TEST(BroadcastArtifact, NextActionFollowsTheNumberOfCandidates) {
    // The optional order lets a case include a stage with no stage_order at all.
    auto stage = [](const std::string& id, std::optional<int> order, const char* status = "active") {
        json s = {{"id", id}, {"stage_name", "Stage " + id}, {"status", status}};
        if (order) s["stage_order"] = *order;
        return s;
    };
    const struct {
        json stages;
        const char* action;
        std::vector<std::string> candidates;
    } cases[] = {
        {json::array({stage("s1", 1, "completed"), stage("s2", 2)}), "advance", {"s2"}},
        {json::array({stage("s3", 3), stage("sx", std::nullopt), stage("s2", 2)}), "select", {"s2", "s3", "sx"}},
        {json::array({stage("a", 1), stage("b", 2), stage("c", 3), stage("d", 4)}), "orient", {"a", "b", "c", "d"}},
        {json::array({stage("s1", 1, "Active"), stage("s2", 2, "completed")}), "orient", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        BroadcastScene scene;
        scene.backend.on("GET", "/api/efforts/e1/stages", FakeReply::json(c.stages.dump()));
        json answer = json::parse(scene.run(broadcast_artifact_tool()));
        EXPECT_EQ(answer["next_action"], c.action);
        std::vector<std::string> ids;
        for (const auto& row : answer["candidates"]) ids.push_back(row["stage_id"]);
        EXPECT_EQ(ids, c.candidates);
        // effort_stages lists every stage regardless of status, unlike candidates.
        EXPECT_EQ(answer["effort_stages"].size(), c.stages.size());
        // Each broadcast reads the stage list twice, once for the candidates and once for
        // effort_stages, as the failure test below shows.
        EXPECT_EQ(scene.sent("GET", "/api/efforts/e1/stages").size(), 2U);
    }
}

TEST(BroadcastArtifact, BodyAnswerAndUnchangedContext) {
    BroadcastScene scene;
    scene.backend.on("GET", "/api/efforts/e1/stages",
                     FakeReply::json(R"([{"id":"s2","stage_name":"Ship","stage_order":2,"status":"active"}])"));
    // The snapshot is compared after the call to show broadcasting changes no part of the context.
    const auto before = scene.context.get();
    const std::string plain = scene.run(broadcast_artifact_tool());
    // Fields the backend left out appear as null, candidates keep only id, name and order, and the
    // link is built from the base URL, the effort id and the family id.
    EXPECT_EQ(plain, R"({
  "id": "a1",
  "name": "Spec",
  "artifact_kind": "inline_text",
  "artifact_family_id": "f1",
  "is_canonical": true,
  "published_at": "2026-01-02T03:04:05Z",
  "review_status": null,
  "version_label": null,
  "next_action": "advance",
  "candidates": [
    {
      "stage_id": "s2",
      "stage_name": "Ship",
      "stage_order": 2
    }
  ],
  "effort_stages": [
    {
      "id": "s2",
      "stage_name": "Ship",
      "stage_order": 2,
      "status": "active",
      "current_artifact_id": null
    }
  ],
  "vantrel_url": ")" + scene.backend.base_url() + R"(/efforts/e1#artifact-f1"
})");
    EXPECT_EQ(scene.context.get(), before);
    json labelled = json::parse(scene.run(broadcast_artifact_tool(), {{"version_label", "v1.0"}}));
    EXPECT_EQ(labelled["version_label"], "v1.0");
    auto posts = scene.sent("POST", "/api/efforts/e1/stages/s1/artifacts/a1/broadcast");
    ASSERT_EQ(posts.size(), 2U);
    // Without a label the body is an empty object; with one, the label is sent and echoed in the
    // answer.
    EXPECT_EQ(posts[0].body, "{}");
    EXPECT_EQ(posts[1].body, R"({"version_label":"v1.0"})");
}

TEST(BroadcastArtifact, StageReadsThatFailDoNotUndoTheBroadcast) {
    BroadcastScene scene;
    testing::LogCapture logs;
    int reads = 0;
    // The counter fails only the first stage read, so the two reads can be seen to feed different
    // parts of the answer.
    scene.backend.on("GET", "/api/efforts/e1/stages", [&](const testing::RecordedRequest&) {
        return ++reads == 1 ? FakeReply::text("busy", 503)
                            : FakeReply::json(R"([{"id":"s2","status":"active"}])");
    });
    // The failed first read leaves no candidates and so orient, while the second read still fills
    // effort_stages with one stage.
    json answer = json::parse(scene.run(broadcast_artifact_tool()));
    EXPECT_EQ(answer["next_action"], "orient");
    EXPECT_EQ(answer["candidates"], json::array());
    EXPECT_EQ(answer["effort_stages"].size(), 1U);
    EXPECT_TRUE(logs.contains("Failed to fetch stages after broadcast (non-fatal): API error 503: busy"));

    // With both reads failing, the broadcast result is still answered, with empty stage lists;
    // each read logs its own warning.
    scene.backend.on("GET", "/api/efforts/e1/stages", FakeReply::text("down", 500));
    answer = json::parse(scene.run(broadcast_artifact_tool()));
    EXPECT_EQ(answer["id"], "a1");
    EXPECT_EQ(answer["effort_stages"], json::array());
    EXPECT_TRUE(logs.contains("failed to list effort stages while building broadcast artifact output"));
}

// When the backend refuses the broadcast, its status and text become the answer and no stage list
// is read.
TEST(BroadcastArtifact, ARefusedBroadcastReadsNoStages) {
    BroadcastScene scene;
    scene.backend.on("POST", "/api/efforts/e1/stages/s1/artifacts/a1/broadcast", FakeReply::text("not canonical", 409));
    EXPECT_EQ(scene.run(broadcast_artifact_tool()), R"({"error": "API error 409: not canonical"})");
    EXPECT_TRUE(scene.sent("GET", "/api/efforts/e1/stages").empty());
}

// ---- retract_artifact and delete_artifact ---------------------------------------------------

TEST(RetractArtifact, AnswersTheBackendsVersionWithItsLinkAndKeepsTheActiveArtifact) {
    // The retract answer echoes the backend's version with missing fields as null, adds the link
    // and a retracted status, and leaves the active artifact as it was.
    Scene scene;
    scene.context.write([](state::UserContext& c) { c.active_artifact_id = "a1"; });
    scene.backend.on("POST", "/api/efforts/e1/stages/s1/artifacts/a1/retract",
                     FakeReply::json(R"({"id":"a1","is_canonical":false,"artifact_family_id":"f1"})"));
    EXPECT_EQ(scene.run(retract_artifact_tool()), R"({
  "id": "a1",
  "name": null,
  "artifact_kind": null,
  "artifact_family_id": "f1",
  "is_canonical": false,
  "vantrel_url": ")" + scene.backend.base_url() + R"(/efforts/e1#artifact-f1",
  "status": "retracted"
})");
    EXPECT_EQ(scene.active_artifact(), "a1");
    auto posts = scene.sent("POST", "/api/efforts/e1/stages/s1/artifacts/a1/retract");
    ASSERT_EQ(posts.size(), 1U);
    // Unlike broadcast, retract posts an empty body, not an empty object.
    EXPECT_EQ(posts[0].body, "");
}

// A null artifact_id counts as absent, so the active a1 is used, and the unknown extra member is
// ignored.
TEST(DeleteArtifact, AnswersOneLineAndLeavesTheContext) {
    Scene scene;
    scene.context.write([](state::UserContext& c) { c.active_artifact_id = "a1"; });
    scene.backend.on("DELETE", "/api/efforts/e1/stages/s1/artifacts/a1", FakeReply::text("", 204));
    EXPECT_EQ(scene.run(delete_artifact_tool(), {{"artifact_id", nullptr}, {"extra", 1}}), R"({"deleted": "a1"})");
    EXPECT_EQ(scene.active_artifact(), "a1");
    // A refused delete returns the backend's status and text as the answer.
    scene.backend.on("DELETE", "/api/efforts/e1/stages/s1/artifacts/a1", FakeReply::text("broadcast canonical", 409));
    EXPECT_EQ(scene.run(delete_artifact_tool()), R"({"error": "API error 409: broadcast canonical"})");
    // Outside text never reaches another resource.
    EXPECT_EQ(scene.run(delete_artifact_tool(), {{"artifact_id", ".."}}),
              R"({"error": "invalid artifact_id: must be a non-empty id"})");
    // Only the two calls with a usable id reached the backend; the ".." call was refused before
    // any request.
    EXPECT_EQ(scene.sent("DELETE", "/api/efforts/e1/stages/s1/artifacts/a1").size(), 2U);
    EXPECT_EQ(scene.backend.request_count(), 2U);
}

// ---- list_artifacts, list_artifact_versions, get_artifact, diff_artifacts -------------------

TEST(ListArtifacts, RowsInTheBackendsOrderWithLabelsAndPendingMarks) {
    // A version label reads "v2 of 5" when both edit_number and total_versions are present,
    // otherwise falls back to internal_version as "v4"; pending_broadcast appears only on a
    // canonical row with no published_at.
    Scene scene;
    scene.backend.on("GET", "/api/efforts/e1/stages/s1/artifacts", FakeReply::json(R"([
        {"id":"a2","name":"Spec","is_canonical":true,"edit_number":2,"total_versions":5,"internal_version":7},
        {"id":"a1","is_canonical":true,"published_at":"2026-01-01","internal_version":4}])"));
    EXPECT_EQ(scene.run(list_artifacts_tool()), R"({
  "effort_id": "e1",
  "stage_id": "s1",
  "artifacts": [
    {
      "id": "a2",
      "name": "Spec",
      "artifact_kind": null,
      "artifact_label": null,
      "artifact_family_id": null,
      "version_label": "v2 of 5",
      "is_canonical": true,
      "published_at": null,
      "review_status": null,
      "pending_broadcast": true
    },
    {
      "id": "a1",
      "name": null,
      "artifact_kind": null,
      "artifact_label": null,
      "artifact_family_id": null,
      "version_label": "v4",
      "is_canonical": true,
      "published_at": "2026-01-01",
      "review_status": null
    }
  ]
})");
    // An object where a list is expected does not decode, and the failure is answered as a network
    // error.
    scene.backend.on("GET", "/api/efforts/e1/stages/s1/artifacts", FakeReply::json("{}"));
    EXPECT_NE(scene.run(list_artifacts_tool()).find(R"({"error": "Network error: )"), std::string::npos);
    scene.backend.on("GET", "/api/efforts/e1/stages/s1/artifacts", FakeReply::json("[]"));
    EXPECT_EQ(json::parse(scene.run(list_artifacts_tool()))["artifacts"], json::array());
}

// A content preview is given only for inline text; an external link's preview is null even though
// it has content.
TEST(ListArtifactVersions, EchoesTheFamilyAndLabelsEachVersion) {
    Scene scene;
    scene.backend.on("GET", "/api/efforts/e1/stages/s1/artifacts/f1/history", FakeReply::json(R"([
        {"id":"v5","edit_number":2,"total_versions":5,"internal_version":9,"artifact_kind":"inline_text",
         "content_ref":{"content":"short text"},"created_at":"t5"},
        {"id":"v4","edit_number":2,"internal_version":4,"artifact_kind":"external_link","content_ref":{"content":"x"}},
        {"id":"v1"}])"));
    json answer = json::parse(scene.run(list_artifact_versions_tool(), {{"artifact_family_id", "f1"}}));
    EXPECT_EQ(answer["artifact_family_id"], "f1");
    ASSERT_EQ(answer["versions"].size(), 3U);
    // v5 has both edit fields, so "v2 of 5"; v4 lacks total_versions and falls back to its
    // internal version; v1 has neither and gets a null label.
    EXPECT_EQ(answer["versions"][0]["version_label"], "v2 of 5");
    EXPECT_EQ(answer["versions"][0]["content_preview"], "short text");
    EXPECT_EQ(answer["versions"][1]["version_label"], "v4");
    EXPECT_TRUE(answer["versions"][1]["content_preview"].is_null());
    EXPECT_TRUE(answer["versions"][2]["version_label"].is_null());
    EXPECT_TRUE(answer["versions"][2]["is_canonical"].is_null());
    // Every version row carries the same keys in this order, nulls included.
    EXPECT_EQ(testing::ContextScene::keys(scene.answer(list_artifact_versions_tool(), {{"artifact_family_id", "f1"}})["versions"][2]),
              (std::vector<std::string>{"id", "name", "artifact_kind", "version_label", "is_canonical", "created_at",
                                        "content_preview"}));
}

// content_ref is returned whole with members sorted at every depth, external_url copies its url,
// no link is added, and the family id, edit numbers and created_at are dropped.
TEST(GetArtifact, WholeContentRefWithSortedMembersAndNoLink) {
    Scene scene;
    scene.context.write([](state::UserContext& c) { c.active_artifact_id = "other"; });
    scene.backend.on("GET", "/api/efforts/e1/stages/s1/artifacts/a1", FakeReply::json(R"({
        "id":"a1","name":"Doc","artifact_kind":"external_link","internal_version":3,"is_canonical":false,
        "content_ref":{"url":"https://x.test","content":"c","nested":{"z":1,"a":[1,2]}},
        "artifact_family_id":"f1","edit_number":1,"total_versions":2,"created_at":"t"})"));
    EXPECT_EQ(scene.run(get_artifact_tool(), {{"artifact_id", "a1"}}), R"({
  "id": "a1",
  "name": "Doc",
  "artifact_kind": "external_link",
  "artifact_label": null,
  "internal_version": 3,
  "is_canonical": false,
  "published_at": null,
  "review_status": null,
  "content_ref": {
    "content": "c",
    "nested": {
      "a": [
        1,
        2
      ],
      "z": 1
    },
    "url": "https://x.test"
  },
  "external_url": "https://x.test"
})");
    // Reading a given artifact does not make it the active one.
    EXPECT_EQ(scene.active_artifact(), "other");
}

// The answer keeps the backend's diff with field_delta sorted and its null members kept, fills
// missing fields with null, and drops unknown ones.
TEST(DiffArtifacts, TheBackendsDiffWithSortedFieldDeltaAndNulls) {
    Scene scene;
    scene.backend.on("GET", "/api/efforts/e1/stages/s1/artifacts/v1/diff/v2", FakeReply::json(R"({
        "artifact_a_id":"v1","artifact_b_id":"v2","artifact_family_id":"f1","artifact_kind":"platform_ref",
        "field_delta":{"title":{"from":"a","to":"b"},"label":null},"extra":1})"));
    EXPECT_EQ(scene.run(diff_artifacts_tool(), {{"artifact_id_a", "v1"}, {"artifact_id_b", "v2"}}), R"({
  "artifact_a_id": "v1",
  "artifact_b_id": "v2",
  "artifact_family_id": "f1",
  "artifact_name": null,
  "artifact_kind": "platform_ref",
  "text_diff": null,
  "field_delta": {
    "label": null,
    "title": {
      "from": "a",
      "to": "b"
    }
  },
  "summary": null
})");
    // A reply holding only the two ids does not decode and is answered as a network error.
    scene.backend.on("GET", "/api/efforts/e1/stages/s1/artifacts/v1/diff/v2",
                     FakeReply::json(R"({"artifact_a_id":"v1","artifact_b_id":"v2"})"));
    EXPECT_NE(scene.run(diff_artifacts_tool(), {{"artifact_id_a", "v1"}, {"artifact_id_b", "v2"}})
                  .find(R"({"error": "Network error: )"),
              std::string::npos);
}

}  // namespace
}  // namespace vantrel::tools
