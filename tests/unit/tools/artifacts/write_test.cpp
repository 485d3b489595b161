// The tools that write a version: create_artifact, update_artifact, republish_canonical and
// upload_artifact, through their bindings against the fake backend.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "mcp/protocol.hpp"
#include "scene.hpp"
#include "support/log_capture.hpp"
#include "tools/artifacts/artifacts.hpp"

namespace vantrel::tools {
namespace {

using nlohmann::json;
using testing::FakeReply;

// The create endpoint for effort e1 and stage s1, which the scene's context supplies.
const char* kCreatePath = "/api/efforts/e1/stages/s1/artifacts";
const char* kNotAuthenticated = R"({"error": "Not authenticated — run vantrel_login first"})";
const char* kNoEffort =
    R"({"error": "No effort_id provided and no active effort in context. Call set_active_effort first."})";

struct Scene : testing::ArtifactScene {
    Scene() {
        // The default create reply carries id a1 and family f1. An empty task list means the hint
        // lookup finds nothing unless a test replaces it.
        backend.on("POST", kCreatePath, FakeReply::json(testing::artifact_reply("a1", R"(,"artifact_family_id":"f1")")));
        backend.on("GET", "/api/stages/s1/tasks", FakeReply::json("[]"));
    }
    void sign_out() { state->auth_tokens.set(std::nullopt); }
};

// Expects exactly one create POST and parses its body. With none, it returns a null json so the
// caller's checks fail instead of indexing a missing request.
json created_body(Scene& scene) {
    auto posts = scene.sent("POST", kCreatePath);
    EXPECT_EQ(posts.size(), 1U);
    return posts.empty() ? json() : json::parse(posts[0].body);
}

TEST(CreateArtifact, TheInlineLimitComesFirstAndCountsBytes) {
    const struct {
        const char* what;
        std::string content;
        bool posted;
    } cases[] = {
        {"512,000 bytes", std::string(512'000, 'a'), true},
        {"512,001 bytes", std::string(512'001, 'a'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        const std::string text = scene.run(create_artifact_tool(), {{"name", "N"}, {"content", c.content}});
        EXPECT_EQ(scene.sent("POST", kCreatePath).size(), c.posted ? 1U : 0U);
        if (!c.posted)
            EXPECT_EQ(text, R"({"error": "Content is 512001 bytes, which exceeds the 500 KB inline limit. Write it to a file and use upload_artifact with the file_path instead."})");
    }
    // Before the token and the ids: signed out, no context, three-byte characters.
    Scene scene;
    // Signed out and without context, the oversized content must still get the size error. That
    // shows the limit is checked before the token and the ids.
    scene.sign_out();
    scene.no_context();
    std::string euros;
    // 200,000 three-byte characters make the 600,000 bytes quoted in the message.
    for (int i = 0; i < 200'000; ++i) euros += "€";
    EXPECT_EQ(scene.run(create_artifact_tool(), {{"name", "N"}, {"content", euros}}),
              R"({"error": "Content is 600000 bytes, which exceeds the 500 KB inline limit. Write it to a file and use upload_artifact with the file_path instead."})");
    EXPECT_EQ(scene.backend.request_count(), 0U);
}

TEST(CreateArtifact, TokenThenEffortThenStage) {
    Scene signed_out;
    signed_out.sign_out();
    signed_out.no_context();
    // With neither token nor context, the token is reported, so it is checked before the effort.
    EXPECT_EQ(signed_out.run(create_artifact_tool(), {{"name", "N"}, {"content", "c"}}), kNotAuthenticated);

    Scene no_effort;
    no_effort.no_context();
    // Signed in without an effort, the effort error comes with no request at all.
    EXPECT_EQ(no_effort.run(create_artifact_tool(), {{"name", "N"}, {"content", "c"}}), kNoEffort);
    EXPECT_EQ(no_effort.backend.request_count(), 0U);
}

TEST(CreateArtifact, RequestBodyMembersInOrderWithDefaults) {
    Scene plain;
    plain.run(create_artifact_tool(), {{"name", "N"}, {"content", "hello"}});
    auto posts = plain.sent("POST", kCreatePath);
    ASSERT_EQ(posts.size(), 1U);
    // The members follow a fixed order. is_canonical defaults to false and format to markdown, and
    // agent_id is always appended.
    EXPECT_EQ(posts[0].body,
              R"({"name":"N","artifact_kind":"inline_text","is_canonical":false,"content_ref":{"content":"hello","format":"markdown"},"agent_id":"vantrel-tool"})");
    EXPECT_EQ(posts[0].header("Authorization"), "Bearer tok");
    EXPECT_EQ(posts[0].header("X-Workspace-ID"), "ws-1");

    // Every optional member given; a family given means no stage read for the canonical rule.
    Scene full;
    // effort_id and stage_id match the context, so the path stays the same and neither id appears
    // in the body. A null task_id counts as absent.
    full.run(create_artifact_tool(), {{"name", "N"},
                                      {"content", "x"},
                                      {"format", "plain"},
                                      {"artifact_label", "spec"},
                                      {"is_canonical", true},
                                      {"artifact_family_id", "f1"},
                                      {"effort_id", "e1"},
                                      {"stage_id", "s1"},
                                      {"task_id", nullptr}});
    posts = full.sent("POST", kCreatePath);
    ASSERT_EQ(posts.size(), 1U);
    // artifact_label follows artifact_kind, and artifact_family_id follows content_ref.
    EXPECT_EQ(posts[0].body,
              R"({"name":"N","artifact_kind":"inline_text","artifact_label":"spec","is_canonical":true,"content_ref":{"content":"x","format":"plain"},"artifact_family_id":"f1","agent_id":"vantrel-tool"})");
    EXPECT_TRUE(full.sent("GET", "/api/efforts/e1/stages/s1").empty());
}

TEST(CreateArtifact, ANewCanonicalFamilyIsRefusedOnAStageWithABroadcastCanonical) {
    const char* kGuard =
        R"({"error": "This stage already has a broadcast canonical artifact. Use republish_canonical to create a new version in the same artifact family — this keeps downstream stages connected to the same artifact lineage. Only use create_artifact here for a brand-new artifact family (i.e. when the stage has never had a canonical output before)."})";
    const struct {
        const char* stage;
        bool refused;
    } cases[] = {
        {R"({"id":"s1","current_artifact_id":"a0"})", true},
        {R"({"id":"s1","current_artifact_id":""})", true},
        {R"({"id":"s1"})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stage);
        Scene scene;
        scene.backend.on("GET", "/api/efforts/e1/stages/s1", FakeReply::json(c.stage));
        const std::string text =
            scene.run(create_artifact_tool(), {{"name", "N"}, {"content", "c"}, {"is_canonical", true}});
        // The stage is read exactly once per case, whether or not the write follows.
        EXPECT_EQ(scene.sent("GET", "/api/efforts/e1/stages/s1").size(), 1U);
        EXPECT_EQ(scene.sent("POST", kCreatePath).size(), c.refused ? 0U : 1U);
        if (c.refused) EXPECT_EQ(text, kGuard);
    }
    // Not canonical: no stage read.
    Scene draft;
    draft.run(create_artifact_tool(), {{"name", "N"}, {"content", "c"}, {"is_canonical", false}});
    EXPECT_TRUE(draft.sent("GET", "/api/efforts/e1/stages/s1").empty());
}

TEST(CreateArtifact, ASecondPendingCanonicalGetsTheFixedGuidanceLine) {
    Scene scene;
    // A 409 whose text names an existing canonical candidate is swapped for the fixed guidance
    // line below.
    scene.backend.on("POST", kCreatePath,
                     FakeReply::text(R"({"detail":"a canonical candidate already exists for stage s1"})", 409));
    const std::string text = scene.run(create_artifact_tool(), {{"name", "N"}, {"content", "c"}});
    EXPECT_EQ(text,
              R"({"error": "A canonical candidate is already pending for this stage. Call get_stage to see the blocking artifact in pending_canonical, then either call broadcast_artifact to publish it, or call retract_artifact(artifact_id) to demote it back to a draft before creating a revised canonical."})");
    // The whole answer is pinned at 290 bytes.
    EXPECT_EQ(text.size(), 290U);

    // Any other refusal is its own message, escaped.
    scene.backend.on("POST", kCreatePath, FakeReply::text(R"(bad "name" \ here)", 422));
    EXPECT_EQ(json::parse(scene.run(create_artifact_tool(), {{"name", "N"}, {"content", "c"}}))["error"],
              R"(API error 422: bad "name" \ here)");
}

TEST(CreateArtifact, AnswerMakesTheVersionActiveAndLinksIt) {
    Scene scene;
    // The trailing slashes of the configured base are stripped in the link.
    scene.state->config.api_base_url = "https://app.vantrel.dev//";
    scene.context.write([](state::UserContext& c) { c.active_artifact_name = "Old name"; });
    scene.backend.on("POST", kCreatePath, FakeReply::json(R"({"id":"a9","artifact_kind":"inline_text"})"));
    // The link uses the id a9 because the reply has no family.
    EXPECT_EQ(scene.run(create_artifact_tool(), {{"name", "N"}, {"content", "c"}}), R"({
  "id": "a9",
  "name": null,
  "artifact_kind": "inline_text",
  "artifact_label": null,
  "artifact_family_id": null,
  "is_canonical": null,
  "review_status": null,
  "active_artifact_updated": true,
  "vantrel_url": "https://app.vantrel.dev/efforts/e1#artifact-a9"
})");
    scene.context.read([](const state::UserContext& c) {
        EXPECT_EQ(c.active_artifact_id, "a9");
        // The reply has no name, so the old active name is cleared rather than kept. The active
        // stage becomes the one written to.
        EXPECT_EQ(c.active_artifact_name, std::nullopt);
        EXPECT_EQ(c.active_stage_id, "s1");
    });
}

TEST(CreateArtifact, TaskLinkOrItsFailureOrTheHint) {
    // Linked.
    {
        Scene scene;
        scene.backend.on("POST", "/api/tasks/t1/artifact-links",
                         FakeReply::json(R"({"id":"l1","task_id":"t1","artifact_id":"a1","link_kind":"produced","created_at":"x"})"));
        json answer = json::parse(scene.run(create_artifact_tool(), {{"name", "N"}, {"content", "c"}, {"task_id", "t1"}}));
        EXPECT_EQ(answer["linked_task_id"], "t1");
        EXPECT_FALSE(answer.contains("link_error"));
        EXPECT_FALSE(answer.contains("task_link_hint"));
        auto links = scene.sent("POST", "/api/tasks/t1/artifact-links");
        ASSERT_EQ(links.size(), 1U);
        // The link body names the new artifact as "produced" by the task.
        EXPECT_EQ(links[0].body, R"({"artifact_id":"a1","link_kind":"produced"})");
        // With a task given, the stage's tasks are not listed for a hint.
        EXPECT_TRUE(scene.sent("GET", "/api/stages/s1/tasks").empty());
    }
    // Refused: still a success, with the message and a warning.
    {
        Scene scene;
        testing::LogCapture logs;
        scene.backend.on("POST", "/api/tasks/t1/artifact-links", FakeReply::text("no such task", 404));
        json answer = json::parse(scene.run(create_artifact_tool(), {{"name", "N"}, {"content", "c"}, {"task_id", "t1"}}));
        // A refused link still leaves the create successful. The answer carries the error text,
        // and a warning is logged.
        EXPECT_EQ(answer["link_error"], "API error 404: no such task");
        EXPECT_FALSE(answer.contains("linked_task_id"));
        EXPECT_EQ(answer["id"], "a1");
        EXPECT_TRUE(logs.contains("artifact created but task link failed: API error 404: no such task"));
    }
    // No task: the first five in-progress agent tasks, in the backend's order.
    {
        Scene scene;
        json tasks = json::array();
        // A human task and a task whose status differs only in case are both skipped.
        tasks.push_back({{"id", "human"}, {"title", "H"}, {"workforce_type", "human"}, {"status", "in_progress"}});
        tasks.push_back({{"id", "case"}, {"title", "C"}, {"workforce_type", "agent"}, {"status", "In_Progress"}});
        for (int i = 1; i <= 7; ++i)
            tasks.push_back({{"id", "t" + std::to_string(i)}, {"title", "T" + std::to_string(i)},
                             {"workforce_type", "agent"}, {"status", "in_progress"}});
        for (auto& t : tasks) {
            // Every row gets the same remaining members, so only workforce_type and status set the
            // rows apart.
            t.update({{"stage_id", "s1"}, {"is_required", true}, {"auto_start", false}, {"depends_on", json::array()},
                      {"policy_tags", json::array()}, {"from_flow", false}, {"integrity_gate_required", false}});
        }
        scene.backend.on("GET", "/api/stages/s1/tasks", FakeReply::json(tasks.dump()));
        json answer = json::parse(scene.run(create_artifact_tool(), {{"name", "N"}, {"content", "c"}}));
        ASSERT_TRUE(answer.contains("task_link_hint")) << answer.dump();
        // Only the first five of t1 to t7 appear, in the backend's order, each with just its id
        // and title.
        EXPECT_EQ(answer["task_link_hint"],
                  json::parse(R"([{"id":"t1","title":"T1"},{"id":"t2","title":"T2"},{"id":"t3","title":"T3"},
                                  {"id":"t4","title":"T4"},{"id":"t5","title":"T5"}])"));
    }
    // No matching task, or the list cannot be read: no key at all.
    for (auto reply : {FakeReply::json("[]"), FakeReply::text("down", 503)}) {
        Scene scene;
        testing::LogCapture logs;
        scene.backend.on("GET", "/api/stages/s1/tasks", reply);
        json answer = json::parse(scene.run(create_artifact_tool(), {{"name", "N"}, {"content", "c"}}));
        EXPECT_FALSE(answer.contains("task_link_hint"));
        // Both cases leave the key out. Only the failed listing logs a warning.
        EXPECT_EQ(logs.contains("task_link_hint: list_stage_tasks failed; omitting hint"), reply.status == 503);
    }
}

TEST(CreateArtifact, TheSpanShowsTheContentShortened) {
    Scene scene;
    testing::LogCapture logs;
    // A warning inside the span carries the span's fields.
    scene.backend.on("GET", "/api/stages/s1/tasks", FakeReply::text("down", 503));
    scene.run(create_artifact_tool(), {{"name", "N"}, {"content", std::string(100'000, 'x')}});
    EXPECT_TRUE(logs.contains("do_create_artifact"));
    // The span shows the first 200 characters quoted, followed by the full byte count. The
    // 201-character check below shows nothing longer is logged.
    EXPECT_TRUE(logs.contains("\"" + std::string(200, 'x') + "\" (100000 bytes)"));
    EXPECT_FALSE(logs.contains(std::string(201, 'x')));
}

// ---- update_artifact ------------------------------------------------------------------------

TEST(UpdateArtifact, CarriesTheCanonicalFlagOverFromTheNamedArtifact) {
    const struct {
        const char* what;
        FakeReply read;
        bool sent_canonical;
        bool warned;
    } cases[] = {
        {"canonical family", FakeReply::json(R"({"id":"f1","is_canonical":true})"), true, false},
        {"draft family", FakeReply::json(R"({"id":"f1","is_canonical":false})"), false, false},
        {"read refused", FakeReply::text("gone", 404), false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        testing::LogCapture logs;
        scene.backend.on("GET", "/api/efforts/e1/stages/s1/artifacts/f1", c.read);
        json answer = json::parse(
            scene.run(update_artifact_tool(), {{"artifact_family_id", "f1"}, {"name", "N"}, {"content", "v2"}}));
        EXPECT_EQ(answer["id"], "a1");
        EXPECT_FALSE(answer.contains("linked_task_id"));
        json body = created_body(scene);
        EXPECT_EQ(body["is_canonical"], c.sent_canonical);
        EXPECT_EQ(body["artifact_family_id"], "f1");
        // The family is given, so the canonical rule reads no stage.
        EXPECT_TRUE(scene.sent("GET", "/api/efforts/e1/stages/s1").empty());
        EXPECT_EQ(logs.contains("could not read the artifact family to carry its canonical flag over"), c.warned);
    }
    // Given: no read at all.
    Scene given;
    // With the flag given, the family is not read at all.
    given.run(update_artifact_tool(), {{"artifact_family_id", "f1"}, {"name", "N"}, {"content", "v2"}, {"is_canonical", false}});
    EXPECT_TRUE(given.sent("GET", "/api/efforts/e1/stages/s1/artifacts/f1").empty());
    EXPECT_EQ(created_body(given)["is_canonical"], false);
}

TEST(UpdateArtifact, WithoutAnEffortNothingIsReadAndTheWriteNamesTheEffort) {
    Scene scene;
    scene.no_context();
    // Without an effort, neither the carry-over read nor the write happens.
    EXPECT_EQ(scene.run(update_artifact_tool(), {{"artifact_family_id", "f1"}, {"name", "N"}, {"content", "v2"}}),
              kNoEffort);
    EXPECT_EQ(scene.backend.request_count(), 0U);
}

TEST(UpdateArtifact, SignedOutIsAProtocolErrorOnlyWhenTheFlagMustBeCarriedOver) {
    Scene scene;
    scene.sign_out();
    try {
        // When the flag must be carried over, signing out surfaces as a protocol error rather than
        // a tool answer. -32603 is the JSON-RPC internal-error code.
        scene.run(update_artifact_tool(), {{"artifact_family_id", "f1"}, {"name", "N"}, {"content", "v2"}});
        ADD_FAILURE() << "no protocol error";
    } catch (const mcp::ProtocolError& e) {
        EXPECT_EQ(e.code(), -32603);
        EXPECT_EQ(e.message(), "Not authenticated — run vantrel_login first");
    }
    // With the flag given, the ordinary tool error text comes back instead.
    EXPECT_EQ(scene.run(update_artifact_tool(),
                        {{"artifact_family_id", "f1"}, {"name", "N"}, {"content", "v2"}, {"is_canonical", true}}),
              kNotAuthenticated);
}

TEST(UpdateArtifact, TheFamilyIdIsRefusedOnlyWhenTheCarryOverReadWillRun) {
    const std::string refused = R"({"error": "invalid artifact_family_id: must be a non-empty id"})";
    enum class Outcome { Refused, Written, NoEffort };
    const struct {
        const char* what;
        json flag;  // is_canonical; null: omitted
        bool context;
        Outcome outcome;
    } cases[] = {
        {"the flag is carried over: the family id is read in a path", nullptr, true, Outcome::Refused},
        {"the flag is given: the family id is only a value of the write", true, true, Outcome::Written},
        {"no effort known: nothing is read, the write names the effort", nullptr, false, Outcome::NoEffort},
    };
    for (const auto& c : cases) {
        // Each of these would be unusable as a path segment in the carry-over read.
        for (const char* family : {"", ".", ".."}) {
            SCOPED_TRACE(std::string(c.what) + ", family \"" + family + "\"");
            Scene scene;
            // Due since long ago: asking for the token would send its refresh.
            if (c.outcome == Outcome::Refused) scene.sign_in("tok", "ada@example.com", "ws-1", 1000);
            if (!c.context) scene.no_context();
            json arguments = {{"artifact_family_id", family}, {"name", "N"}, {"content", "v2"}};
            // A null flag stands for leaving is_canonical out of the arguments.
            if (!c.flag.is_null()) arguments["is_canonical"] = c.flag;
            const std::string answer = scene.run(update_artifact_tool(), arguments);
            switch (c.outcome) {
                case Outcome::Refused:
                    EXPECT_EQ(answer, refused);
                    EXPECT_EQ(scene.backend.request_count(), 0U);
                    break;
                case Outcome::Written:
                    EXPECT_EQ(json::parse(answer)["id"], "a1");
                    // When no read runs, the family id goes into the body exactly as given.
                    EXPECT_EQ(created_body(scene)["artifact_family_id"], family);
                    break;
                case Outcome::NoEffort:
                    EXPECT_EQ(answer, kNoEffort);
                    EXPECT_EQ(scene.backend.request_count(), 0U);
                    break;
            }
        }
    }
}

// ---- republish_canonical --------------------------------------------------------------------

TEST(RepublishCanonical, BodyLimitAndAnswer) {
    const char* kPath = "/api/efforts/e1/stages/s1/artifacts/republish";
    Scene scene;
    scene.backend.on("POST", kPath,
                     FakeReply::json(R"({"id":"a2","name":"Spec","artifact_kind":"platform_ref","artifact_family_id":"f1",
                                        "is_canonical":true,"content_ref":{"url":"https://x.test"}})"));
    // Empty content is accepted, and version_label does not appear in the body below.
    json answer = json::parse(scene.run(republish_canonical_tool(), {{"content", ""}, {"version_label", "ignored"}}));
    // external_url comes from the platform_ref's url, and the link uses the family f1.
    EXPECT_EQ(answer["external_url"], "https://x.test");
    EXPECT_EQ(answer["vantrel_url"], scene.backend.base_url() + "/efforts/e1#artifact-f1");
    // Republishing adds no task hint.
    EXPECT_FALSE(answer.contains("task_link_hint"));
    EXPECT_EQ(scene.active_artifact(), "a2");
    scene.run(republish_canonical_tool(),
              {{"content", "c"}, {"format", "plain"}, {"artifact_label", "spec"}, {"source_artifact_ids", json::array()}});
    auto posts = scene.sent("POST", kPath);
    ASSERT_EQ(posts.size(), 2U);
    EXPECT_EQ(posts[0].body, R"({"content_ref":{"content":"","format":"markdown"},"agent_id":"vantrel-tool"})");
    // The member order is content_ref, source_artifact_ids, artifact_label, agent_id. An empty
    // source list is still sent.
    EXPECT_EQ(posts[1].body,
              R"({"content_ref":{"content":"c","format":"plain"},"source_artifact_ids":[],"artifact_label":"spec","agent_id":"vantrel-tool"})");

    scene.sign_out();
    // Signed out, the oversized content gets the size error, without the upload suggestion that
    // create_artifact adds. No third POST is made.
    EXPECT_EQ(scene.run(republish_canonical_tool(), {{"content", std::string(512'001, 'a')}}),
              R"({"error": "Content is 512001 bytes, which exceeds the 500 KB inline limit."})");
    EXPECT_EQ(scene.sent("POST", kPath).size(), 2U);
}

}  // namespace
}  // namespace vantrel::tools
