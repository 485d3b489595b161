// Filling omitted effort, stage and artifact ids from the working context and the backend.

#include <gtest/gtest.h>

#include "toolkit/tool_error.hpp"
#include "tools/context/context_fallback.hpp"
#include "unit/tools/signin/signin_fixture.hpp"

namespace vantrel::tools {
namespace {

using testing::FakeReply;
using testing::SignInScene;

// Checks how omitted effort, stage and artifact ids are filled in. Given ids and ids already in
// the user context come back with no backend request. A missing stage under a known effort is
// found by listing that effort's stages and choosing an active one. Each test builds a signed-in
// scene, seeds the context and registers fake stage-list replies. It then checks the returned ids,
// the requests made, the context after the call and the tools/list_changed notices sent to the
// peer. Failures are compared by their exact message text.
const char* kListChanged = "notifications/tools/list_changed";
const char* kStages = "/api/efforts/e1/stages";

// Joins the given JSON object texts into one JSON array text. A comma goes in only once the output
// holds more than the opening bracket, so {"a","b"} gives [a,b] and an empty list gives [].
std::string stages_json(std::initializer_list<const char*> stages) {
    std::string out = "[";
    for (const char* s : stages) out += (out.size() > 1 ? "," : "") + std::string(s);
    return out + "]";
}

// Signs in with token tok in workspace ws-1, so backend requests made from this scene should carry
// those values as headers.
struct Scene : SignInScene {
    Scene() { sign_in("tok", "ada@example.com", "ws-1"); }
    // Replaces the effort and stage in the context and always sets artifact art-1 and session
    // sess. Later tests use these two to see that a stage write-back leaves the other fields
    // alone.
    void context_of(std::optional<std::string> effort, std::optional<std::string> stage) {
        context.write([&](state::UserContext& c) {
            c.active_effort_id = std::move(effort);
            c.active_stage_id = std::move(stage);
            c.active_artifact_id = "art-1";
            c.active_session_id = "sess";
        });
    }
    // The resolved pair.
    std::pair<std::string, std::string> resolve(std::optional<std::string> effort, std::optional<std::string> stage) {
        ResolvedEffortStage r = resolve_effort_and_stage(*state, context, effort, stage);
        return {r.effort_id, r.stage_id};
    }
};

// Runs f and returns the message of the exception it throws. When nothing is thrown it returns a
// text that no real message equals, so a missing failure shows up as a mismatch in EXPECT_EQ.
template <class F>
std::string failure_of(F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no failure)";
}

TEST(ResolveEffortAndStage, GivenOrContextIdsNeedNoBackend) {
    Scene scene;
    scene.context_of("e1", "s1");
    // The context holds e1/s1. The row with only s2 given takes its effort from the context but
    // keeps the given stage.
    const struct {
        std::optional<std::string> effort, stage;
        const char* want_effort;
        const char* want_stage;
    } cases[] = {
        {"e9", "s9", "e9", "s9"},        // both given: exactly the pair
        {std::nullopt, std::nullopt, "e1", "s1"},
        {"e1", std::nullopt, "e1", "s1"},  // given and equal to the active effort
        {"", "s2", "", "s2"},              // an empty effort id is used as given
        {std::nullopt, "s2", "e1", "s2"},
    };
    for (const auto& c : cases) {
        auto [effort, stage] = scene.resolve(c.effort, c.stage);
        EXPECT_EQ(effort, c.want_effort);
        EXPECT_EQ(stage, c.want_stage);
    }
    // None of these rows may reach the backend or send a tool-list notice, since every stage is
    // either given or already active in the context.
    EXPECT_EQ(scene.backend.request_count(), 0u);
    EXPECT_TRUE(scene.peer->methods().empty());
}

TEST(ResolveEffortAndStage, WithoutAnyEffortFailsEvenWithAStage) {
    Scene scene;
    // A fresh scene has no active effort, so a given stage alone is not enough.
    EXPECT_EQ(failure_of([&] { scene.resolve(std::nullopt, "s1"); }),
              "No effort_id provided and no active effort in context. Call set_active_effort first.");
}

TEST(ResolveEffortAndStage, FindsTheActiveStageOnceAndWritesItBack) {
    Scene scene;
    scene.context_of("e1", std::nullopt);
    // Two stages are active: s2 has order 3 and s3 has order 2, so s2 wins. s1 is completed and is
    // never a candidate.
    scene.backend.on("GET", kStages, FakeReply::json(stages_json({
                                         R"({"id":"s1","stage_name":"Plan","status":"completed","stage_order":1})",
                                         R"({"id":"s2","stage_name":"Build","status":"active","stage_order":3})",
                                         R"({"id":"s3","stage_name":"Ship","status":"active","stage_order":2})",
                                     })));
    EXPECT_EQ(scene.resolve(std::nullopt, std::nullopt), (std::pair<std::string, std::string>{"e1", "s2"}));
    const auto request = scene.backend.last_request();
    // The stage-list request carries the scene's sign-in token and workspace.
    EXPECT_EQ(request.header("authorization"), "Bearer tok");
    EXPECT_EQ(request.header("x-workspace-id"), "ws-1");
    state::UserContext after = scene.context.get();
    EXPECT_EQ(after.active_stage_id, "s2");
    EXPECT_EQ(after.active_stage_name, "Build");
    EXPECT_EQ(after.active_artifact_id, "art-1");  // nothing else changes
    EXPECT_EQ(after.active_session_id, "sess");
    // Writing the found stage into the context sends exactly one tool-list notice.
    EXPECT_EQ(scene.peer->methods(), (std::vector<std::string>{kListChanged}));

    // The second call finds s2 already in the context, so the request count and the notice count
    // both stay at one.
    EXPECT_EQ(scene.resolve(std::nullopt, std::nullopt), (std::pair<std::string, std::string>{"e1", "s2"}));
    EXPECT_EQ(scene.backend.request_count(), 1u);
    EXPECT_EQ(scene.peer->methods().size(), 1u);
}

TEST(ResolveEffortAndStage, AnotherEffortsStageIsReadEveryTimeAndNeverWritten) {
    Scene scene;
    scene.context_of("e0", "s0");
    // The active effort is e0, so a lookup for e1 is not cached. It requests again on each call,
    // leaves s0 in the context and sends no notice.
    scene.backend.on("GET", kStages, FakeReply::json(R"([{"id":"s7","status":"active"}])"));
    for (int i = 0; i < 2; ++i) EXPECT_EQ(scene.resolve("e1", std::nullopt), (std::pair<std::string, std::string>{"e1", "s7"}));
    EXPECT_EQ(scene.backend.request_count(), 2u);
    EXPECT_EQ(scene.context.get().active_stage_id, "s0");
    EXPECT_TRUE(scene.peer->methods().empty());
}

TEST(ResolveEffortAndStage, AnEffortSwitchedMeanwhileIsNotWrittenBack) {
    Scene scene;
    scene.context_of("e1", std::nullopt);
    // The handler switches the active effort to e2 while the stage list is being fetched. By
    // write-back time the context no longer matches e1, so the call still returns e1/s2 but stores
    // nothing and sends no notice.
    auto context = scene.context;
    scene.backend.on("GET", kStages, [context](const testing::RecordedRequest&) mutable {
        context.write([](state::UserContext& c) { c.active_effort_id = "e2"; });
        return FakeReply::json(R"([{"id":"s2","status":"active"}])");
    });
    EXPECT_EQ(scene.resolve(std::nullopt, std::nullopt), (std::pair<std::string, std::string>{"e1", "s2"}));
    EXPECT_EQ(scene.context.get().active_stage_id, std::nullopt);
    EXPECT_TRUE(scene.peer->methods().empty());
}

TEST(ResolveEffortAndStage, BackendPathFailuresLeaveTheContextAlone) {
    // The first row shows that the status match is exact: a status of Active with a capital does
    // not count, so no stage is active.
    const struct {
        const char* what;
        bool signed_in;
        FakeReply reply;
        const char* message;
    } cases[] = {
        {"no stage is active", true,
         FakeReply::json(R"([{"id":"s1","status":"Active"},{"id":"s2","status":"completed"}])"),
         "No stage_id provided and the active effort has no active stage to resume. Call set_active_effort to "
         "(re)detect the active stage, or list_effort_stages + set_active_stage to enter a specific stage."},
        {"no stages at all", true, FakeReply::json("[]"),
         "No stage_id provided and the active effort has no active stage to resume. Call set_active_effort to "
         "(re)detect the active stage, or list_effort_stages + set_active_stage to enter a specific stage."},
        {"the list is refused", true, FakeReply::text("effort gone", 404), "API error 404: effort gone"},
        {"not signed in", false, FakeReply::json("[]"), "Not authenticated — run vantrel_login first"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A plain SignInScene starts signed out. sign_in() runs only for rows that need it, which
        // lets the last row reach the not-authenticated failure.
        SignInScene scene;
        if (c.signed_in) scene.sign_in();
        scene.context.write([](state::UserContext& x) { x.active_effort_id = "e1"; });
        scene.backend.on("GET", kStages, c.reply);
        EXPECT_EQ(failure_of([&] { resolve_effort_and_stage(*scene.state, scene.context, std::nullopt, std::nullopt); }),
                  c.message);
        // Whatever the failure, no stage is written and no notice goes out.
        EXPECT_EQ(scene.context.get().active_stage_id, std::nullopt);
        EXPECT_TRUE(scene.peer->methods().empty());
    }
}

TEST(ResolveEffortAndStage, AnIdThatCannotStandInThePathIsRefusedBeforeAnyRequest) {
    Scene scene;
    // .. is refused as an effort id before a stage-list path is built from it, so no request is
    // made.
    EXPECT_EQ(failure_of([&] { scene.resolve("..", std::nullopt); }), "invalid effort_id: must be a non-empty id");
    EXPECT_EQ(scene.backend.request_count(), 0u);
}

TEST(PickActiveStage, TakesTheHighestOrderOfTheExactlyActiveStages) {
    auto pick = [](const std::string& list) {
        auto chosen = pick_active_stage(api::deserialize_stage_summary_list(list));
        return chosen ? chosen->id : std::string("none");
    };
    // Worked cases: the higher stage_order wins (3 over 1), and on a tie the later entry wins. A
    // present order, even 0 or -5, beats a missing one, and with both missing the later entry
    // wins. The status must be exactly active, so ACTIVE or a missing status gives none.
    EXPECT_EQ(pick(R"([{"id":"a","status":"active","stage_order":1},{"id":"b","status":"active","stage_order":3}])"), "b");
    EXPECT_EQ(pick(R"([{"id":"a","status":"active","stage_order":2},{"id":"b","status":"active","stage_order":2}])"), "b");
    EXPECT_EQ(pick(R"([{"id":"a","status":"active","stage_order":0},{"id":"b","status":"active"}])"), "a");
    EXPECT_EQ(pick(R"([{"id":"a","status":"active"},{"id":"b","status":"active"}])"), "b");
    EXPECT_EQ(pick(R"([{"id":"a","status":"active","stage_order":-5},{"id":"b","status":"active"}])"), "a");
    EXPECT_EQ(pick(R"([{"id":"a","status":"ACTIVE","stage_order":9},{"id":"b"}])"), "none");
    EXPECT_EQ(pick("[]"), "none");
}

TEST(ResolveStageId, FallsBackThroughTheActiveEffort) {
    Scene scene;
    // A given stage id is returned as is, even with no active effort.
    EXPECT_EQ(resolve_stage_id(*scene.state, scene.context, "given"), "given");
    // With no stage given and no active effort, the failure names the stage rather than the
    // effort.
    EXPECT_EQ(failure_of([&] { resolve_stage_id(*scene.state, scene.context, std::nullopt); }),
              "No stage_id provided and no active stage in context. Call set_active_effort first (it auto-detects and "
              "enters the active stage).");
    scene.context_of("e1", std::nullopt);
    scene.backend.on("GET", kStages, FakeReply::json(R"([{"id":"s5","stage_name":"Five","status":"active"}])"));
    // With e1 active, the stage is fetched once, its name is stored and one notice is sent. The
    // second call reads the stage from the context.
    EXPECT_EQ(resolve_stage_id(*scene.state, scene.context, std::nullopt), "s5");
    EXPECT_EQ(scene.context.get().active_stage_name, "Five");
    EXPECT_EQ(scene.peer->methods().size(), 1u);
    EXPECT_EQ(resolve_stage_id(*scene.state, scene.context, std::nullopt), "s5");
    EXPECT_EQ(scene.backend.request_count(), 1u);
}

TEST(ResolveEffortIdAndArtifactId, ReadOnlyTheContext) {
    Scene scene;
    EXPECT_EQ(resolve_effort_id(scene.context, "x"), "x");
    EXPECT_EQ(failure_of([&] { resolve_effort_id(scene.context, std::nullopt); }),
              "No effort_id provided and no active effort in context. Call set_active_effort first.");
    EXPECT_EQ(failure_of([&] { resolve_artifact_id(scene.context, std::nullopt); }),
              "No artifact_id provided and no active artifact in context. Call set_active_artifact first.");
    scene.context_of("e1", "s1");
    EXPECT_EQ(resolve_effort_id(scene.context, std::nullopt), "e1");
    EXPECT_EQ(resolve_artifact_id(scene.context, std::nullopt), "art-1");
    // An empty artifact id counts as given and is returned unchanged rather than replaced by
    // art-1.
    EXPECT_EQ(resolve_artifact_id(scene.context, ""), "");
    // These resolvers only read the context, so no request is made.
    EXPECT_EQ(scene.backend.request_count(), 0u);
}

}  // namespace
}  // namespace vantrel::tools
