// The working-context tools in-process against the fake backend: get_context, set_active_effort,
// set_active_stage, set_active_artifact and clear_context, with stage entry and its session.

#include <gtest/gtest.h>

#include <thread>

#include "context_scene.hpp"
#include "state/local_sessions.hpp"
#include "tools/context/context.hpp"
#include "tools/context/stage_entry.hpp"
#include "unit/tools/sessions/scene.hpp"

namespace vantrel::tools {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using testing::FakeReply;

// The one notification method these context tools send the peer when the active context changes;
// tests compare the peer's recorded methods against it.
const char* kListChanged = "notifications/tools/list_changed";

// The tail that every "unrecognised reason" registration error ends with, after "API error
// <status>: <body>". Unlike the retry text for a known conflict, it advises picking another stage.
const char* kOtherSuffix =
    ". Class-routed tasks (waiting_for_agent) will not appear until a session is active. Retrying set_active_stage "
    "once is safe; if it persists, pick a different active stage (list_effort_stages) rather than retrying the same "
    "one.";

// A context scene with a fake backend for one stage of effort e1. registrations numbers each
// accepted session POST within one scene, so the first session registered is cloud-1, the next
// cloud-2, and so on.
struct Scene : testing::ContextScene {
    int registrations = 0;
    // Signs in with a fixed token, user and workspace.
    void ready() { sign_in("tok", "ada@example.com", "ws-1"); }
    // A backend that registers every session (cloud-1, cloud-2, …) and knows stage `stage` of e1.
    void serve_stage(const std::string& stage, const std::string& stage_json) {
        backend.on("GET", "/api/efforts/e1", FakeReply::json(R"({"id":"e1","name":"Login fix"})"));
        backend.on("GET", "/api/efforts/e1/stages/" + stage, FakeReply::json(stage_json));
        // Accepts any effort and stage, and the reply echoes the stage id cut from the path. The 8
        // is the length of "/stages/". For "/api/efforts/e1/stages/s3/agent-sessions" the marker
        // starts at 15, the id at 23, and the last '/' is at 25, giving length 25 - 15 - 8 = 2, so
        // the id is "s3".
        backend.on("POST", "/api/efforts/[^/]+/stages/[^/]+/agent-sessions", [this](const testing::RecordedRequest& r) {
            const std::string stage_id = r.path.substr(r.path.find("/stages/") + 8, r.path.rfind('/') - r.path.find("/stages/") - 8);
            return FakeReply::json(testing::agent_session_reply("cloud-" + std::to_string(++registrations), stage_id).dump());
        });
        // Ending any session succeeds, so a test can check which DELETE went out and when.
        backend.on("DELETE", "/api/efforts/agent-sessions/[^/]+", FakeReply::json("{}"));
        // A single pending, required agent task: the case the tools turn into a "work"
        // next_action.
        backend.on("GET", "/api/stages/" + stage + "/tasks", FakeReply::json(R"([
            {"id":"t1","stage_id":"x","title":"Write it","workforce_type":"agent","status":"pending","is_required":true,
             "auto_start":false,"depends_on":[],"policy_tags":[],"from_flow":false,"integrity_gate_required":false}])"));
        // One inline-text input from stage s0; its content becomes the content_preview checked in
        // the answers.
        backend.on("GET", "/api/efforts/e1/stages/" + stage + "/inputs",
                   FakeReply::json(R"({"stage_id":"x","inputs":[{"id":"i1","source_stage_id":"s0","source_stage_name":"Plan",
                                    "artifact_kind":"inline_text","content_ref":{"content":"the plan"}}]})"));
    }
    // Method and path of each request, in the order sent. Ordering checks such as DELETE before
    // POST rely on it.
    std::vector<std::string> methods_requested() {
        std::vector<std::string> out;
        for (const auto& r : backend.requests()) out.push_back(r.method + " " + r.path);
        return out;
    }
};

// get_context ignores its arguments and writes all eight keys, with absent values as null. The
// context's session id is not among them.
TEST(GetContext, WritesEveryKeyNullsForAbsentAndTheShortestFloat) {
    Scene scene;
    EXPECT_EQ(scene.run(get_context_tool(), {{"effort_id", "ignored"}}), R"({
  "active_effort_id": null,
  "active_effort_name": null,
  "active_stage_id": null,
  "active_stage_name": null,
  "active_artifact_id": null,
  "active_artifact_name": null,
  "selection_confidence": null,
  "selection_candidates": []
})");
    scene.context.write([](state::UserContext& c) {
        c.active_effort_id = "e1";
        // Widened to a double, 0.85F would print with extra digits. The answer shows 0.85, the
        // shortest text that reads back as the same float.
        c.selection_confidence = 0.85F;
        c.selection_candidates = {{"e1", "Login fix"}, {"e2", ""}};
        c.active_session_id = "hidden";
    });
    EXPECT_EQ(scene.run(get_context_tool()), R"({
  "active_effort_id": "e1",
  "active_effort_name": null,
  "active_stage_id": null,
  "active_stage_name": null,
  "active_artifact_id": null,
  "active_artifact_name": null,
  "selection_confidence": 0.85,
  "selection_candidates": [
    {
      "id": "e1",
      "name": "Login fix"
    },
    {
      "id": "e2",
      "name": ""
    }
  ]
})");
    // A NaN confidence comes out as null.
    scene.context.write([](state::UserContext& c) { c.selection_confidence = std::numeric_limits<float>::quiet_NaN(); });
    EXPECT_EQ(scene.answer(get_context_tool())["selection_confidence"], nullptr);
    // Reading the context sends no notification.
    EXPECT_TRUE(scene.peer->methods().empty());
}

// Signed out, set_active_effort still writes the effort and notifies, but makes no request. The
// effort name, stage, session and tasks stay null, and next_action and stage_inputs are left out.
TEST(SetActiveEffort, SignedOutStillPinsTheEffortAndNotifies) {
    Scene scene;
    scene.context.write([](state::UserContext& c) {
        c.selection_confidence = 0.9F;
        c.selection_candidates = {{"x", "X"}};
        c.active_artifact_id = "a1";
    });
    // "cleared" lists active_stage_id even though no stage was set. Here, as in the
    // no-active-stage test, both fields are named when no stage is landed in.
    EXPECT_EQ(scene.run(set_active_effort_tool(), {{"effort_id", "e1"}}), R"({
  "active_effort_id": "e1",
  "effort_name": null,
  "cleared": [
    "active_stage_id",
    "active_artifact_id"
  ],
  "active_stage_id": null,
  "stage_name": null,
  "session_id": null,
  "pending_context": [],
  "tasks": null,
  "error": null
})");
    state::UserContext c = scene.context.get();
    EXPECT_EQ(c.active_effort_id, "e1");
    EXPECT_EQ(c.active_artifact_id, std::nullopt);
    // The call's confidence and candidates replace the stored ones, so a call without them empties
    // both.
    EXPECT_EQ(c.selection_confidence, std::nullopt);  // not passed: cleared
    EXPECT_TRUE(c.selection_candidates.empty());
    EXPECT_EQ(scene.backend.request_count(), 0u);
    EXPECT_EQ(scene.peer->methods(), (std::vector<std::string>{kListChanged}));
}

// Two stages have the exact status "active", and the later one, s3, is chosen over s1. s9 is
// passed over for its capitalised "Active".
TEST(SetActiveEffort, LandsInTheLatestActiveStageWithASessionTasksAndInputs) {
    Scene scene;
    scene.ready();
    scene.context.write([](state::UserContext& c) { c.installation_id = "inst-1"; });
    // The stage's own record is served empty, so the name checked below must come from the stage
    // list.
    scene.serve_stage("s3", "{}");
    scene.backend.on("GET", "/api/efforts/e1/stages", FakeReply::json(R"([
        {"id":"s1","stage_name":"Plan","stage_order":1,"status":"active"},
        {"id":"s3","stage_name":"Build And Test","stage_order":3,"status":"active"},
        {"id":"s9","stage_name":"Later","stage_order":9,"status":"Active"}])"));

    ordered_json a = scene.answer(set_active_effort_tool(),
                                  {{"effort_id", "e1"}, {"confidence", 0.85}, {"candidates", {{{"id", "e1"}, {"name", "Login fix"}}}}});
    EXPECT_EQ(testing::ContextScene::keys(a),
              (std::vector<std::string>{"active_effort_id", "effort_name", "cleared", "active_stage_id", "stage_name",
                                        "session_id", "pending_context", "tasks", "next_action", "stage_inputs",
                                        "error"}));
    EXPECT_EQ(a["effort_name"], "Login fix");
    EXPECT_EQ(a["cleared"], json::array({"active_artifact_id"}));
    EXPECT_EQ(a["active_stage_id"], "s3");
    // session_id in the answer is the connection's local session id, not the cloud id the backend
    // returned.
    EXPECT_EQ(a["session_id"], scene.server.session_id);
    EXPECT_EQ(a["next_action"].dump(), R"({"directive":"work","task_id":"t1","task_title":"Write it"})");
    EXPECT_EQ(a["stage_inputs"].dump(),
              R"([{"source_stage_name":"Plan","artifact_id":null,"artifact_name":null,"artifact_kind":"inline_text","role":null,"required":false,"content_preview":"the plan"}])");
    EXPECT_EQ(a["error"], nullptr);

    auto posts = scene.backend.requests();
    auto post = std::find_if(posts.begin(), posts.end(), [](const auto& r) { return r.method == "POST"; });
    ASSERT_NE(post, posts.end());
    EXPECT_EQ(post->path, "/api/efforts/e1/stages/s3/agent-sessions");
    // The label is the stage name lower-cased, with spaces turned to dashes and "-agent" added.
    // force and the context's installation_id are sent with it.
    EXPECT_EQ(json::parse(post->body)["session_label"], "build-and-test-agent");
    EXPECT_EQ(json::parse(post->body)["force"], true);
    EXPECT_EQ(json::parse(post->body)["installation_id"], "inst-1");

    state::UserContext c = scene.context.get();
    EXPECT_EQ(c.active_stage_name, "Build And Test");
    EXPECT_EQ(c.active_session_id, scene.server.session_id);
    EXPECT_EQ(c.selection_confidence, 0.85F);
    EXPECT_EQ(c.selection_candidates, (std::vector<api::CandidateSummary>{{"e1", "Login fix"}}));
    EXPECT_EQ(scene.answer(get_context_tool())["selection_confidence"].dump(), "0.85");
    EXPECT_EQ(scene.peer->methods(), (std::vector<std::string>{kListChanged}));

    // Again: the previous session is ended before the next registration.
    scene.backend.clear_requests();
    scene.answer(set_active_effort_tool(), {{"effort_id", "e1"}});
    const auto order = scene.methods_requested();
    auto del = std::find(order.begin(), order.end(), "DELETE /api/efforts/agent-sessions/cloud-1");
    auto reg = std::find(order.begin(), order.end(), "POST /api/efforts/e1/stages/s3/agent-sessions");
    ASSERT_NE(del, order.end());
    EXPECT_LT(del, reg);
}

// With no active stage, the stored registration is ended and the context's session id is cleared.
// tasks is null, and next_action and stage_inputs are left out.
TEST(SetActiveEffort, NoActiveStageEndsTheSessionAndLeavesTheStageOut) {
    Scene scene;
    scene.ready();
    scene.backend.on("GET", "/api/efforts/e1/stages", FakeReply::json(R"([{"id":"s1","status":"completed"}])"));
    scene.backend.on("DELETE", "/api/efforts/agent-sessions/cloud-7", FakeReply::json("{}"));
    // Records cloud-7 as this connection's registration, the id the DELETE must name.
    state::store_registration(*scene.state, scene.server.session_id, testing::registered_as("cloud-7"));
    scene.context.write([&](state::UserContext& c) { c.active_session_id = scene.server.session_id; });
    ordered_json a = scene.answer(set_active_effort_tool(), {{"effort_id", "e1"}});
    EXPECT_EQ(a["cleared"], json::array({"active_stage_id", "active_artifact_id"}));
    EXPECT_EQ(a["tasks"], nullptr);
    EXPECT_FALSE(a.contains("next_action"));
    EXPECT_FALSE(a.contains("stage_inputs"));
    EXPECT_EQ(scene.methods_requested().back(), "DELETE /api/efforts/agent-sessions/cloud-7");
    EXPECT_EQ(scene.context.get().active_session_id, std::nullopt);
}

TEST(SetActiveStage, RegistrationRefusalsBecomeTheirGuidanceText) {
    const std::string not_active(kStageNotActiveText);
    // Each case gives the refusal's status, an optional error-code header and a body, the error
    // text expected, and how many registration POSTs are made.
    const struct {
        const char* what;
        int status;
        const char* code;  // x-vantrel-error-code, or nullptr
        const char* body;
        std::string error;
        std::size_t posts;
    } cases[] = {
        {"code stage_not_active, any status", 500, "stage_not_active", "nope", not_active + " (backend: API error 500: nope)", 1},
        {"409 naming active stages", 409, nullptr, "only active stages take sessions",
         not_active + " (backend: API error 409: only active stages take sessions)", 1},
        {"409 naming active workspaces", 409, nullptr, "only active workspaces",
         not_active + " (backend: API error 409: only active workspaces)", 1},
        {"409 about an existing session, retried once", 409, nullptr, "a session already exists for this stage",
         "Session registration failed: API error 409: a session already exists for this stage. Class-routed tasks "
         "(waiting_for_agent) will not appear until a session is active. Call set_active_stage again to retry.",
         2},
        {"code session_replace_failed", 500, "session_replace_failed", "x",
         "Session registration failed: API error 500: x. Class-routed tasks (waiting_for_agent) will not appear "
         "until a session is active. Call set_active_stage again to retry.",
         2},
        {"400 naming active stages", 400, nullptr, "active stages", std::string("Session registration failed for an unrecognised reason: API error 400: active stages") + kOtherSuffix, 1},
        {"a code in other letter case", 409, "Session_Conflict", "x",
         std::string("Session registration failed for an unrecognised reason: API error 409: x") + kOtherSuffix, 1},
        {"an empty body", 503, nullptr, "", std::string("Session registration failed for an unrecognised reason: API error 503: ") + kOtherSuffix, 1},
    };
    // Three groups of refusal. The not-active text comes from the code stage_not_active at any
    // status, or a 409 whose body names active stages or workspaces. One retry, then a retry
    // prompt, comes from a 409 about an existing session or the code session_replace_failed.
    // Everything else is unrecognised: a 400, a code in other letter case, an empty body.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        scene.ready();
        scene.serve_stage("s2", R"({"id":"s2","stage_name":"Build","status":"active"})");
        FakeReply refusal = FakeReply::text(c.body, c.status);
        // The header is added only when the case has a code; otherwise the status and body alone
        // decide.
        if (c.code) refusal.headers.emplace_back("x-vantrel-error-code", c.code);
        scene.backend.on("POST", "/api/efforts/e1/stages/s2/agent-sessions", refusal);
        scene.context.write([](state::UserContext& x) { x.active_effort_id = "e1"; });

        ordered_json a = scene.answer(set_active_stage_tool(), {{"stage_id", "s2"}});
        EXPECT_EQ(a["error"], c.error);
        EXPECT_EQ(a["session_id"], nullptr);
        EXPECT_EQ(a["pending_context"], json::array());
        // A refused registration costs only the session: tasks and inputs are still read and the
        // peer is still notified.
        EXPECT_EQ(a["tasks"].size(), 1u);            // still filled
        EXPECT_FALSE(a.contains("next_action"));     // "work" is dropped without a session
        EXPECT_EQ(a["stage_inputs"].size(), 1u);
        EXPECT_EQ(scene.context.get().active_session_id, std::nullopt);
        std::size_t posts = 0;
        for (const auto& r : scene.backend.requests()) posts += r.method == "POST";
        EXPECT_EQ(posts, c.posts);
        EXPECT_EQ(scene.peer->methods(), (std::vector<std::string>{kListChanged}));
    }
}

// Only the exact status "active" registers. "completed" and the capitalised "Active" pin the stage
// with the not-active text and send no POST.
TEST(SetActiveStage, AStageThatIsNotExactlyActiveIsPinnedForReadingOnly) {
    for (const char* status : {"completed", "Active"}) {
        Scene scene;
        scene.ready();
        scene.serve_stage("s2", std::string(R"({"id":"s2","stage_name":"Build","status":")") + status + R"("})");
        scene.context.write([](state::UserContext& c) { c.active_effort_id = "e1"; });
        ordered_json a = scene.answer(set_active_stage_tool(), {{"stage_id", "s2"}});
        EXPECT_EQ(a["error"], std::string(kStageNotActiveText)) << status;
        EXPECT_EQ(a["stage_name"], "Build");
        EXPECT_EQ(a["tasks"].size(), 1u);
        for (const auto& r : scene.backend.requests()) EXPECT_NE(r.method, "POST") << status;
    }
    // No status at all is not "not active": a session is registered.
    Scene scene;
    scene.ready();
    scene.serve_stage("s2", R"({"id":"s2"})");
    scene.context.write([](state::UserContext& c) { c.active_effort_id = "e1"; });
    EXPECT_EQ(scene.answer(set_active_stage_tool(), {{"stage_id", "s2"}})["session_id"], scene.server.session_id);
}

// A task waiting for an agent is this session's to work on when its claim names the session the
// backend knows (not the connection's local id).
TEST(SetActiveStage, TheNextStepNamesATaskClaimedByTheRegisteredSession) {
    // In a fresh scene the registration is cloud-1, so only the cloud-1 claim matches this
    // connection and yields a "work" step. A claim by cloud-9 does not.
    for (const char* claimant : {"cloud-1", "cloud-9"}) {
        Scene scene;
        scene.ready();
        scene.serve_stage("s2", R"({"id":"s2","stage_name":"Build","status":"active"})");
        scene.backend.on("GET", "/api/stages/s2/tasks", FakeReply::json(std::string(R"([
            {"id":"t1","stage_id":"s2","title":"Write it","workforce_type":"agent","status":"pending","is_required":true,
             "auto_start":false,"depends_on":[],"policy_tags":[],"from_flow":false,"integrity_gate_required":false,
             "waiting_for_agent":true,"claimed_by_session_id":")") + claimant + R"("}])"));
        scene.context.write([](state::UserContext& c) { c.active_effort_id = "e1"; });
        ordered_json a = scene.answer(set_active_stage_tool(), {{"stage_id", "s2"}});
        ASSERT_EQ(a["session_id"], scene.server.session_id) << claimant;
        if (std::string(claimant) == "cloud-1") {
            EXPECT_EQ(a["next_action"].dump(), R"({"directive":"work","task_id":"t1","task_title":"Write it"})");
        } else {
            EXPECT_NE(a["next_action"]["directive"], "work") << a["next_action"].dump();
        }
    }
}

// Passing an effort_id with the stage switches the effort too. The old effort's name and the
// artifact are cleared, while the confidence is kept.
TEST(SetActiveStage, KeysContextAndTheEffortItBelongsTo) {
    Scene scene;
    scene.ready();
    scene.serve_stage("s2", R"({"id":"s2","stage_name":"Ünïcode ΣΤΑΣ Stage","status":"active"})");
    scene.context.write([](state::UserContext& c) {
        c.active_effort_id = "e0";
        c.active_effort_name = "Old effort";
        c.active_artifact_id = "a1";
        c.active_artifact_name = "Doc";
        c.selection_confidence = 0.5F;
    });
    ordered_json a = scene.answer(set_active_stage_tool(), {{"stage_id", "s2"}, {"effort_id", "e1"}});
    EXPECT_EQ(testing::ContextScene::keys(a),
              (std::vector<std::string>{"active_stage_id", "stage_name", "cleared", "tasks", "next_action",
                                        "session_id", "pending_context", "stage_inputs", "error"}));
    EXPECT_EQ(a["cleared"], json::array({"active_artifact_id"}));
    // The label lower-cases non-ASCII letters as well, Latin and Greek capitals alike.
    for (const auto& r : scene.backend.requests())
        if (r.method == "POST") EXPECT_EQ(json::parse(r.body)["session_label"], "ünïcode-στας-stage-agent");
    state::UserContext c = scene.context.get();
    EXPECT_EQ(c.active_effort_id, "e1");
    EXPECT_EQ(c.active_effort_name, std::nullopt);  // the old effort's name is not kept for another
    EXPECT_EQ(c.active_stage_name, "Ünïcode ΣΤΑΣ Stage");
    EXPECT_EQ(c.active_artifact_id, std::nullopt);
    EXPECT_EQ(c.active_artifact_name, std::nullopt);
    EXPECT_EQ(c.selection_confidence, 0.5F);

    // With no effort at all: no read, no name, the stage pinned all the same.
    Scene bare;
    bare.ready();
    ordered_json b = bare.answer(set_active_stage_tool(), {{"stage_id", "s5"}});
    EXPECT_EQ(b["stage_name"], nullptr);
    // With no effort, the stage read is skipped and the name stays null, but the stage is still
    // pinned.
    for (const auto& r : bare.backend.requests()) EXPECT_NE(r.path, "/api/efforts/e1/stages/s5");
    EXPECT_EQ(bare.context.get().active_stage_id, "s5");
}

// Two set_active_stage calls overlap while each registration is held for 100 ms. Both register,
// the first one (cloud-1) is deleted, and only cloud-2 remains.
TEST(SetActiveStage, OverlappingMovesLeaveNoSessionThatNoContextNames) {
    Scene scene;
    scene.ready();
    scene.serve_stage("s2", R"({"id":"s2","status":"active"})");
    scene.serve_stage("s3", R"({"id":"s3","status":"active"})");
    std::atomic<int> registered{0};
    scene.backend.on("POST", "/api/efforts/e1/stages/[^/]+/agent-sessions", [&](const testing::RecordedRequest&) {
        FakeReply reply = FakeReply::json(testing::agent_session_reply("cloud-" + std::to_string(++registered), "s").dump());
        reply.delay = std::chrono::milliseconds(100);
        return reply;
    });
    scene.context.write([](state::UserContext& c) { c.active_effort_id = "e1"; });
    std::thread first([&] { scene.run(set_active_stage_tool(), {{"stage_id", "s2"}}); });
    std::thread second([&] { scene.run(set_active_stage_tool(), {{"stage_id", "s3"}}); });
    first.join();
    second.join();
    ASSERT_EQ(registered.load(), 2);
    // The first registered session was ended; the one left is the one the record and the context name.
    std::vector<std::string> deleted;
    for (const auto& r : scene.backend.requests())
        if (r.method == "DELETE") deleted.push_back(r.path);
    EXPECT_EQ(deleted, (std::vector<std::string>{"/api/efforts/agent-sessions/cloud-1"}));
    // The local-to-cloud record and the context must agree on the surviving session.
    EXPECT_EQ(state::cloud_session_id_of(*scene.state, scene.server.session_id), "cloud-2");
    EXPECT_EQ(scene.context.get().active_session_id, scene.server.session_id);
}

// set_active_artifact pins any non-empty id. It looks the name up only when an effort and stage
// are active, and an artifact without a name, or an unknown id, yields a null name, not an error.
TEST(SetActiveArtifact, PinsAnyIdAndLooksItsNameUpOnlyInTheActiveStage) {
    Scene scene;
    scene.ready();
    scene.backend.on("GET", "/api/efforts/e1/stages/s1/artifacts/a1", FakeReply::json(R"({"id":"a1","name":"Spec"})"));
    scene.backend.on("GET", "/api/efforts/e1/stages/s1/artifacts/a2", FakeReply::json(R"({"id":"a2"})"));
    // No active stage: no request.
    EXPECT_EQ(scene.run(set_active_artifact_tool(), {{"artifact_id", "a1"}}), R"({
  "active_artifact_id": "a1",
  "artifact_name": null,
  "error": null
})");
    EXPECT_EQ(scene.backend.request_count(), 0u);
    scene.context.write([](state::UserContext& c) {
        c.active_effort_id = "e1";
        c.active_stage_id = "s1";
        c.active_session_id = "kept";
    });
    const std::pair<const char*, json> cases[] = {{"a1", "Spec"}, {"a2", nullptr}, {"unknown", nullptr}};
    for (const auto& [id, name] : cases) {
        ordered_json a = scene.answer(set_active_artifact_tool(), {{"artifact_id", id}});
        EXPECT_EQ(a["artifact_name"], name) << id;
        EXPECT_EQ(a["error"], nullptr);
        EXPECT_EQ(scene.context.get().active_artifact_id, id);
    }
    // Changing the artifact leaves the session id alone and sends no notification.
    EXPECT_EQ(scene.context.get().active_session_id, "kept");
    EXPECT_EQ(scene.answer(get_context_tool())["active_artifact_id"], "unknown");
    EXPECT_TRUE(scene.peer->methods().empty());
    // An empty id is refused with an error instead of being pinned.
    EXPECT_EQ(scene.run(set_active_artifact_tool(), {{"artifact_id", ""}}),
              R"({"error": "invalid artifact_id: must be a non-empty id"})");
}

// clear_context resets every field except client_session_id, ends the stored registration and
// notifies the peer.
TEST(ClearContext, EmptiesEverythingButTheConnectionsClientIdAndEndsTheSession) {
    Scene scene;
    scene.ready();
    scene.backend.on("DELETE", "/api/efforts/agent-sessions/cloud-7", FakeReply::json("{}"));
    state::store_registration(*scene.state, scene.server.session_id, testing::registered_as("cloud-7"));
    scene.context.write([&](state::UserContext& c) {
        c.active_effort_id = "e1";
        c.active_stage_id = "s1";
        c.active_session_id = scene.server.session_id;
        c.installation_id = "inst";
        c.client_session_id = "client-1";
        c.selection_confidence = 0.9F;
        c.selection_candidates = {{"e1", "x"}};
    });
    EXPECT_EQ(scene.run(clear_context_tool()), "{\n  \"cleared\": true\n}");
    state::UserContext emptied;
    emptied.client_session_id = "client-1";
    // The cleared context equals a default one holding only the client id, so installation_id,
    // confidence and candidates are reset too.
    EXPECT_EQ(scene.context.get(), emptied);
    EXPECT_EQ(scene.methods_requested(), (std::vector<std::string>{"DELETE /api/efforts/agent-sessions/cloud-7"}));
    EXPECT_EQ(scene.peer->methods(), (std::vector<std::string>{kListChanged}));
    // On an empty context: nothing to end, still notified.
    EXPECT_EQ(scene.run(clear_context_tool()), "{\n  \"cleared\": true\n}");
    // A second clear sends no request, since no registration is left, but still notifies.
    EXPECT_EQ(scene.backend.request_count(), 1u);
    EXPECT_EQ(scene.peer->methods().size(), 2u);
}

TEST(StageEntry, TheSessionLabelLowerCasesEveryCharacterAndDashesOnlySpaces) {
    EXPECT_EQ(session_label_for("Design Review"), "design-review-agent");
    // Only spaces become dashes; the tab is kept, and only the letters are lower-cased.
    EXPECT_EQ(session_label_for("Build\tAnd Test"), "build\tand-test-agent");
    // An empty name still gets the suffix, giving "-agent".
    EXPECT_EQ(session_label_for(""), "-agent");
    // Lower-casing follows full Unicode mapping: İ becomes i followed by a combining dot above, so
    // the label gains a code point.
    EXPECT_EQ(session_label_for("ÄRGER İST"), "ärger-i̇st-agent");
}

}  // namespace
}  // namespace vantrel::tools
