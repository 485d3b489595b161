// The effort and stage tools against the fake backend, run through their bindings the way a
// tools/call runs them: answers byte for byte, the requests they make, and the order in which
// the token, the ids and the backend are consulted.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "api/client.hpp"
#include "mcp/cancellation.hpp"
#include "platform/blocking_pool.hpp"
#include "tools/efforts/efforts.hpp"
#include "tools/efforts/stages.hpp"
#include "unit/tools/context/context_scene.hpp"

namespace vantrel::tools {

using state::ToolEntry;

namespace {

using nlohmann::json;
using testing::FakeReply;
using Builder = ToolEntry (*)();

// Errors come back as single-line JSON, while successful answers below are pretty-printed; this is
// the exact text when no token is held.
const char* kNotSignedIn = R"({"error": "Not authenticated — run vantrel_login first"})";
// The answer when neither the arguments nor the context give an effort id.
const char* kNoEffort =
    R"({"error": "No effort_id provided and no active effort in context. Call set_active_effort first."})";

// Adds shortcuts to ContextScene for signing in, choosing the base that links are built from, and
// setting the working context.
struct Scene : testing::ContextScene {
    // Signs in with token tok and, by default, workspace ws-1, which requests then carry as
    // X-Workspace-ID; passing std::nullopt signs in with no workspace, and the header is left off.
    void ready(std::optional<std::string> workspace = "ws-1") { sign_in("tok", "ada@example.com", workspace); }
    // Links are built from the configured base; requests still go to the backend's address.
    void link_base(const std::string& base) { state->config.api_base_url = base; }
    // The fake backend's own address, used to build expected links when the link base is set to
    // it.
    std::string url() const { return backend.base_url(); }
    // Writes both fields in one context write, so a call without a stage also clears any stage
    // stored before.
    void activate(const std::string& effort, std::optional<std::string> stage = std::nullopt) {
        context.write([&](state::UserContext& c) {
            c.active_effort_id = effort;
            c.active_stage_id = stage;
        });
    }
};

// ---- the order of token and id resolution ---------------------------------------------------

TEST(EffortStageTools, TheTokenIsCheckedBeforeTheIdsAreResolved) {
    // The tools that resolve an effort id. Each is run signed out and then signed in with no id:
    // the answers are kNotSignedIn and then kNoEffort, and no request is made, which shows the
    // token is checked first.
    const Builder tools[] = {get_effort_tool, list_effort_stages_tool, cancel_effort_tool, get_stage_tool,
                             list_stage_inputs_tool};
    for (Builder build : tools) {
        const ToolEntry entry = build();
        SCOPED_TRACE(entry.name());
        Scene signed_out;
        EXPECT_EQ(signed_out.run(entry), kNotSignedIn);
        Scene signed_in;
        signed_in.ready();
        EXPECT_EQ(signed_in.run(entry), kNoEffort);
        EXPECT_EQ(signed_in.backend.request_count(), 0U);
    }
    // list_efforts and create_effort resolve no effort id, so only the signed-out refusal applies.
    // create_effort gets valid arguments, so the refusal cannot come from decoding.
    Scene signed_out;
    EXPECT_EQ(signed_out.run(list_efforts_tool()), kNotSignedIn);
    EXPECT_EQ(signed_out.run(create_effort_tool(), {{"category_type", "spike"}, {"name", "n"}}), kNotSignedIn);
    EXPECT_EQ(signed_out.backend.request_count(), 0U);
}

// Ids from arguments or the context are one path segment each; ids that cannot be one are refused
// before any request.
TEST(EffortStageTools, IdsAreEncodedOrRefused) {
    // Each case sets either path, checked against the first request, or error, the whole answer
    // when nothing was sent.
    struct Case {
        Builder build;
        json arguments;
        const char* path;   // the path requested first, or
        const char* error;  // the answer when nothing is requested
    };
    // Characters that would end or split a segment are percent-encoded: a/b?c becomes a%2Fb%3Fc.
    // The ids "", "." and ".." are refused, because no encoding keeps them a single segment of
    // their own.
    const Case cases[] = {
        {get_effort_tool, {{"effort_id", "a/b?c"}}, "/api/efforts/a%2Fb%3Fc", nullptr},
        {cancel_effort_tool, {{"effort_id", "../x"}}, "/api/efforts/..%2Fx/status", nullptr},
        {list_stage_inputs_tool, {{"effort_id", "e 1"}, {"stage_id", "s#1"}}, "/api/efforts/e%201/stages/s%231/inputs",
         nullptr},
        {get_stage_tool, {{"effort_id", "e1"}, {"stage_id", "s/1"}}, "/api/efforts/e1/stages/s%2F1", nullptr},
        {get_effort_tool, {{"effort_id", ""}}, nullptr, R"({"error": "invalid effort_id: must be a non-empty id"})"},
        {cancel_effort_tool, {{"effort_id", ".."}}, nullptr, R"({"error": "invalid effort_id: must be a non-empty id"})"},
        {list_effort_stages_tool, {{"effort_id", "."}}, nullptr,
         R"({"error": "invalid effort_id: must be a non-empty id"})"},
        {get_stage_tool, {{"effort_id", "e1"}, {"stage_id", ".."}}, nullptr,
         R"({"error": "invalid stage_id: must be a non-empty id"})"},
        {list_stage_inputs_tool, {{"effort_id", ""}, {"stage_id", "s1"}}, nullptr,
         R"({"error": "invalid effort_id: must be a non-empty id"})"},
    };
    for (const auto& c : cases) {
        const ToolEntry entry = c.build();
        SCOPED_TRACE(entry.name() + " " + c.arguments.dump());
        Scene scene;
        scene.ready();
        const std::string text = scene.run(entry, c.arguments);
        // Only the first request is checked, since a tool may make further requests after it.
        if (c.path) {
            // ASSERT keeps front() from being called on an empty list.
            ASSERT_GE(scene.backend.request_count(), 1U);
            EXPECT_EQ(scene.backend.requests().front().path, c.path);
        } else {
            EXPECT_EQ(text, c.error);
            EXPECT_EQ(scene.backend.request_count(), 0U);
        }
    }
}

// ---- get_effort and list_efforts ------------------------------------------------------------

TEST(GetEffort, FullAndBareAnswersWithTheBackendsIdInTheLink) {
    // The link base ends in two slashes, yet the link has a single slash before "efforts". The
    // link takes the id from the backend's body, so the bare answer shows E-2, not the requested
    // e2. Fields the view does not keep, such as flow_version_id and upstream_source, are dropped.
    Scene scene;
    scene.ready();
    scene.link_base("https://app.example.com/base//");
    scene.backend.on("GET", "/api/efforts/e1",
                     FakeReply::json(R"({"id":"e1","name":"Login fix","status":"active","flow_category_type":"bugfix",
                                        "is_done":false,"flow_version_id":"v1","upstream_source":null})"));
    scene.backend.on("GET", "/api/efforts/e2", FakeReply::json(R"({"id":"E-2"})"));
    EXPECT_EQ(scene.run(get_effort_tool(), {{"effort_id", "e1"}}), R"({
  "id": "e1",
  "name": "Login fix",
  "status": "active",
  "flow_category_type": "bugfix",
  "is_done": false,
  "vantrel_url": "https://app.example.com/base/efforts/e1"
})");
    scene.activate("e2");
    // A bare body gives null name, status and is_done, while flow_category_type is left out
    // entirely when absent.
    EXPECT_EQ(scene.run(get_effort_tool()), R"({
  "id": "E-2",
  "name": null,
  "status": null,
  "is_done": null,
  "vantrel_url": "https://app.example.com/base/efforts/E-2"
})");
    // Every backend request carries the workspace id and the token as a bearer Authorization
    // header.
    EXPECT_EQ(scene.backend.last_request().header("X-Workspace-ID"), "ws-1");
    EXPECT_EQ(scene.backend.last_request().header("Authorization"), "Bearer tok");
    scene.backend.on("GET", "/api/efforts/e3", FakeReply::text("no such effort", 404));
    // A backend error becomes "API error <status>: <body text>".
    EXPECT_EQ(scene.run(get_effort_tool(), {{"effort_id", "e3"}}), R"({"error": "API error 404: no such effort"})");
    // Reading an effort, even one named in the arguments, never moves the active effort away from
    // e2.
    EXPECT_EQ(scene.context.get().active_effort_id, "e2");
}

// A status of running is sent as active; any other text is sent as given, form-encoded, so a
// leading space becomes "+". An empty text still sends "status=", while null or no argument sends
// no query at all.
TEST(ListEfforts, StatusFilterAsSent) {
    const struct {
        json arguments;
        const char* target;
    } cases[] = {
        {json::object(), "/api/efforts"},
        {{{"status", nullptr}}, "/api/efforts"},
        {{{"status", "running"}}, "/api/efforts?status=active"},
        {{{"status", "Running"}}, "/api/efforts?status=Running"},
        {{{"status", " running"}}, "/api/efforts?status=+running"},
        {{{"status", ""}}, "/api/efforts?status="},
        {{{"status", "archived"}}, "/api/efforts?status=archived"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.dump());
        Scene scene;
        // Signed in without a workspace, so the request must carry no workspace header.
        scene.ready(std::nullopt);
        scene.backend.on("GET", "/api/efforts", FakeReply::json("[]"));
        EXPECT_EQ(scene.run(list_efforts_tool(), c.arguments), R"({
  "efforts": []
})");
        EXPECT_EQ(scene.backend.last_request().target, c.target);
        EXPECT_FALSE(scene.backend.last_request().has_header("X-Workspace-ID"));
    }
}

// Entries keep the backend's order. created_by is never shown, and flow_category_type is left out
// when absent, while name, status and is_done fall back to null.
TEST(ListEfforts, EntriesInTheBackendsOrderWithoutAuthor) {
    Scene scene;
    scene.ready();
    scene.backend.on("GET", "/api/efforts", FakeReply::json(R"([
        {"id":"e2","name":"B","status":"completed","flow_category_type":"spike","created_by":"u1","is_done":true},
        {"id":"e1"}])"));
    EXPECT_EQ(scene.run(list_efforts_tool()), R"({
  "efforts": [
    {
      "id": "e2",
      "name": "B",
      "status": "completed",
      "flow_category_type": "spike",
      "is_done": true
    },
    {
      "id": "e1",
      "name": null,
      "status": null,
      "is_done": null
    }
  ]
})");
    // A 401 gets its own token-expired text instead of the generic "API error 401" form.
    scene.backend.on("GET", "/api/efforts", FakeReply::text("", 401));
    EXPECT_EQ(scene.run(list_efforts_tool()), R"({"error": "Token expired — run vantrel_login to re-authenticate"})");
}

// ---- list_effort_stages ---------------------------------------------------------------------

TEST(ListEffortStages, CategoryAndStageViews) {
    // Stages keep the backend's order, not stage_order (0 comes before -3). Each stage shows five
    // fields, so description, review_required and open_tasks are dropped.
    Scene scene;
    scene.ready();
    scene.backend.on("GET", "/api/efforts/e1", FakeReply::json(R"({"id":"e1","name":"N","flow_category_type":"feature"})"));
    scene.backend.on("GET", "/api/efforts/e1/stages", FakeReply::json(R"([
        {"id":"s1","stage_name":"Plan","stage_description":"d","stage_order":0,"status":"completed",
         "current_artifact_id":"a1","review_required":true,"open_tasks":[]},
        {"id":"s2","stage_order":-3}])"));
    scene.activate("e1");
    EXPECT_EQ(scene.run(list_effort_stages_tool()), R"({
  "effort_id": "e1",
  "flow_category_type": "feature",
  "stages": [
    {
      "id": "s1",
      "stage_name": "Plan",
      "stage_order": 0,
      "status": "completed",
      "current_artifact_id": "a1"
    },
    {
      "id": "s2",
      "stage_name": null,
      "stage_order": -3,
      "status": null,
      "current_artifact_id": null
    }
  ]
})");
    // effort_id echoes the requested id e2, not the body's "other", and flow_category_type is left
    // out when the effort has none.
    scene.backend.on("GET", "/api/efforts/e2", FakeReply::json(R"({"id":"other"})"));
    scene.backend.on("GET", "/api/efforts/e2/stages", FakeReply::json("[]"));
    EXPECT_EQ(scene.run(list_effort_stages_tool(), {{"effort_id", "e2"}}), R"({
  "effort_id": "e2",
  "stages": []
})");
    // An explicit effort_id argument does not replace the active effort in the context.
    EXPECT_EQ(scene.context.get().active_effort_id, "e1");
}

// Both reads are made; a failure ends the call and no partial list is shown. The effort read is
// looked at first: when both have failed by then, its failure answers, whichever came first. A
// read cut off by the stop that follows a failure has not failed and never answers.
TEST(ListEffortStages, AFailureAnswersTheEffortReadsFirst) {
    // Case 3 delays the effort's 404 by 1500 ms, so the stage read's 500 has failed first and
    // answers. Case 4's stage body is an object where a list is expected, which ends the call with
    // a network error.
    const struct {
        const char* what;
        FakeReply effort;
        FakeReply stages;
        const char* answer;
        bool stages_after_effort_answer = false;  // the stage read is answered once the effort's answer is out
    } cases[] = {
        {"the effort read fails", FakeReply::text("no effort", 404), FakeReply::json("[]"),
         R"({"error": "API error 404: no effort"})"},
        {"the stage read fails", FakeReply::json(R"({"id":"e1"})"), FakeReply::text("boom", 500),
         R"({"error": "API error 500: boom"})"},
        {"the stage read fails while the effort read is still out",
         [] {
             FakeReply r = FakeReply::text("late", 404);
             r.delay = std::chrono::milliseconds(1500);
             return r;
         }(),
         FakeReply::text("early", 500), R"({"error": "API error 500: early"})"},
        {"the stage list does not decode", FakeReply::json(R"({"id":"e1"})"), FakeReply::json(R"({"id":"s1"})"),
         nullptr},
        // The effort's status is in but its body never ends, so that read cannot end before the
        // stage read has failed and the reads are stopped: it is abandoned, not failed.
        {"the stage read fails while the effort's answer is half in",
         [] {
             FakeReply r = FakeReply::text("gone", 404);
             r.stall_body = true;
             return r;
         }(),
         FakeReply::text("boom", 500), R"({"error": "API error 500: boom"})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        scene.ready();
        scene.backend.on("GET", "/api/efforts/e1", c.effort);
        // The handler runs per request; when the flag is set, it first waits until one reply (the
        // effort's status) has left before it returns the stage reply.
        scene.backend.on("GET", "/api/efforts/e1/stages", [&](const testing::RecordedRequest&) {
            if (c.stages_after_effort_answer) EXPECT_TRUE(scene.backend.wait_for_replies(1));
            return c.stages;
        });
        const std::string text = scene.run(list_effort_stages_tool(), {{"effort_id", "e1"}});
        if (c.answer) {
            EXPECT_EQ(text, c.answer);
        } else {
            // A body that does not decode is reported under the network-error prefix, with a
            // decoder message that is not fixed, so only the prefix is checked.
            EXPECT_EQ(text.rfind(R"({"error": "Network error: )", 0), 0U) << text;
        }
        // Each read is sent at most once; the one abandoned after a failure may never be sent.
        EXPECT_LE(scene.requests_to("/api/efforts/e1"), 1U);
        EXPECT_LE(scene.requests_to("/api/efforts/e1/stages"), 1U);
        EXPECT_GE(scene.backend.request_count(), 1U);
    }
}

// Two failures that meet: whichever the call sees first, it answers with what the backend said
// (for the effort read's failure, its message), never with a text the backend did not send.
// Which of the two comes first varies from call to call, so each case runs a few rounds.
TEST(ListEffortStages, FailuresThatMeetAnswerWithTheBackendsOwnMessage) {
    const struct {
        const char* what;
        bool effort_after_stages;  // the effort's whole answer leaves once the stages' answer is out
    } cases[] = {
        {"both answered at once", false},
        {"the effort's whole answer just after the stages' failure", true},
    };
    // The only acceptable answers are the two texts built from what the backend sent.
    const std::set<std::string> backend_said = {R"({"error": "API error 404: effort 404"})",
                                                R"({"error": "API error 500: stages 500"})"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Six rounds per case give both orders of arrival a chance to occur.
        for (int round = 0; round < 6; ++round) {
            Scene scene;
            scene.ready();
            // Neither answer leaves before both reads have reached the backend.
            scene.backend.on("GET", "/api/efforts/e1", [&](const testing::RecordedRequest&) {
                // Each handler waits until both requests have arrived, so both reads are out
                // before either answer leaves.
                EXPECT_TRUE(scene.backend.wait_for_requests(2));
                // In the second case, the effort's reply waits until the stages' reply has gone
                // out.
                if (c.effort_after_stages) EXPECT_TRUE(scene.backend.wait_for_replies(1));
                return FakeReply::text("effort 404", 404);
            });
            scene.backend.on("GET", "/api/efforts/e1/stages", [&](const testing::RecordedRequest&) {
                EXPECT_TRUE(scene.backend.wait_for_requests(2));
                return FakeReply::text("stages 500", 500);
            });
            const std::string text = scene.run(list_effort_stages_tool(), {{"effort_id", "e1"}});
            EXPECT_EQ(backend_said.count(text), 1U) << "round " << round << ": " << text;
        }
    }
}

// A cancelled call stops its reads wherever they run: on threads of their own, or on the call's
// own thread when the pool has none free (at its bound every call's reads run there). The call
// ends while the backend still holds the effort's answer: only the cancel can have ended the read.
TEST(ListEffortStages, ACancelStopsTheReadsWhereverTheyRun) {
    // With one pool thread, only the first read is out when the cancel comes, because the reads
    // run one after the other on the call's thread; with three threads, both reads are held at
    // once.
    const struct {
        const char* what;
        std::size_t pool_threads;
        std::size_t reads_out_before_the_cancel;
    } cases[] = {
        {"no free thread: the reads run on the call's thread, one after the other", 1, 1},
        {"a free thread for each read", 3, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        scene.ready();
        // No read ends by the client's time-out while the test runs.
        scene.state->api_client = api::new_api_client(scene.url(), 3600, "");
        FakeReply held = FakeReply::json(R"({"id":"e1"})");
        // A held reply is not sent until release_held, so the backend alone never ends either
        // read.
        held.held = true;
        scene.backend.on("GET", "/api/efforts/e1", held);
        scene.backend.on("GET", "/api/efforts/e1/stages", held);
        platform::BlockingPool pool({.max_threads = c.pool_threads, .keep_alive = std::chrono::seconds(60)});
        mcp::CancellationToken cancellation;
        std::future<std::string> answer =
            scene.start_call(list_effort_stages_tool(), {{"effort_id", "e1"}}, pool, cancellation);
        // Waits until the expected reads are held at the backend, so the cancel arrives while they
        // are in progress.
        ASSERT_TRUE(scene.backend.wait_for_held(c.reads_out_before_the_cancel));
        cancellation.cancel();
        // The 20-second wait only bounds the test; a call that honours the cancel is ready long
        // before.
        const bool ended = answer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        // Counted before the release: at least one reply still held means the call ended without
        // the backend answering.
        const std::size_t still_held = scene.backend.held_count();
        scene.backend.release_held();
        EXPECT_TRUE(ended) << "the call waited for the backend's answer";
        EXPECT_GE(still_held, 1U);
        // The call's future is waited out after the release, before the pool, the token and the
        // scene are destroyed at the end of the iteration.
        answer.wait();
    }
}

// ---- get_stage ------------------------------------------------------------------------------

struct StageScene : Scene {
    // Sets the link base to the backend's address plus a slash, so parent_effort_url is expected
    // as url() + "/efforts/e1", with no doubled slash.
    StageScene() {
        ready();
        link_base(url() + "/");
    }
    // Serves the stage, its artifacts and its inputs; the inputs take a whole FakeReply so a case
    // can make that read fail.
    void serve(const std::string& stage_json, const std::string& artifacts_json, FakeReply inputs) {
        backend.on("GET", "/api/efforts/e1/stages/s1", FakeReply::json(stage_json));
        backend.on("GET", "/api/efforts/e1/stages/s1/artifacts", FakeReply::json(artifacts_json));
        backend.on("GET", "/api/efforts/e1/stages/s1/inputs", std::move(inputs));
    }
};

// pending_canonical is a2: among the canonical artifacts, a0 is the current one, and a2 comes
// before a3 in the list; it has no name, so the name is null. Each stage input keeps seven fields,
// with content_ref's content shown as content_preview. Task integrity fields that are absent show
// as null, and flow_stage_id is not shown.
TEST(GetStage, FullAnswer) {
    StageScene scene;
    scene.serve(R"({"id":"s1","stage_name":"Build","stage_description":"Make it","stage_order":2,
                    "review_required":true,"review_instructions":"Check","status":"active","current_artifact_id":"a0",
                    "activated_at":"2026-01-01T00:00:00Z","promoted_at":"2026-01-02T00:00:00Z","flow_stage_id":"f1",
                    "open_tasks":[{"id":"t1","title":"Do","status":"pending","workforce_type":"agent","is_required":true,
                                   "integrity_gate_required":true,"integrity_gate_status":"open"},
                                  {"id":"t2","title":"Look","status":"in_progress","workforce_type":"human",
                                   "is_required":false}]})",
                R"([{"id":"a0","name":"Old","is_canonical":true,"published_at":"2026-01-01T00:00:00Z"},
                    {"id":"a1","name":"Draft","is_canonical":false},
                    {"id":"a2","is_canonical":true},
                    {"id":"a3","name":"Second","is_canonical":true}])",
                FakeReply::json(R"({"stage_id":"s1","inputs":[
                    {"id":"i1","source_stage_id":"s0","source_stage_name":"Plan","artifact_id":"p1","artifact_name":"Spec",
                     "artifact_kind":"inline_text","role":"spec","required":true,"content_ref":{"content":"the plan"}}]})"));
    scene.activate("e1", "s1");
    EXPECT_EQ(scene.run(get_stage_tool()), R"({
  "id": "s1",
  "stage_name": "Build",
  "stage_description": "Make it",
  "stage_order": 2,
  "review_required": true,
  "review_instructions": "Check",
  "status": "active",
  "current_artifact_id": "a0",
  "activated_at": "2026-01-01T00:00:00Z",
  "promoted_at": "2026-01-02T00:00:00Z",
  "parent_effort_url": ")" + scene.url() + R"(/efforts/e1",
  "pending_canonical": {
    "artifact_id": "a2",
    "name": null
  },
  "stage_inputs": [
    {
      "source_stage_name": "Plan",
      "artifact_id": "p1",
      "artifact_name": "Spec",
      "artifact_kind": "inline_text",
      "role": "spec",
      "required": true,
      "content_preview": "the plan"
    }
  ],
  "open_tasks": [
    {
      "id": "t1",
      "title": "Do",
      "status": "pending",
      "workforce_type": "agent",
      "is_required": true,
      "integrity_gate_required": true,
      "integrity_gate_status": "open"
    },
    {
      "id": "t2",
      "title": "Look",
      "status": "in_progress",
      "workforce_type": "human",
      "is_required": false,
      "integrity_gate_required": null,
      "integrity_gate_status": null
    }
  ]
})");
    // No task or link request without the flag.
    for (const auto& r : scene.backend.requests()) EXPECT_EQ(r.path.find("/tasks"), std::string::npos) << r.path;
}

// A bare stage with nothing around it, where the inputs cannot be read: the twelve keys.
TEST(GetStage, BareAnswerWhenInputsFail) {
    StageScene scene;
    scene.serve(R"({"id":"s1"})", "[]", FakeReply::text("gone", 500));
    // A failed inputs read does not fail the tool: the stage_inputs key is simply left out, and
    // with include_unlinked_artifacts false, there is no unlinked_artifacts key either.
    EXPECT_EQ(scene.run(get_stage_tool(), {{"effort_id", "e1"}, {"stage_id", "s1"}, {"include_unlinked_artifacts", false}}),
              R"({
  "id": "s1",
  "stage_name": null,
  "stage_description": null,
  "stage_order": null,
  "review_required": null,
  "review_instructions": null,
  "status": null,
  "current_artifact_id": null,
  "activated_at": null,
  "promoted_at": null,
  "parent_effort_url": ")" + scene.url() + R"(/efforts/e1",
  "open_tasks": []
})");
    // The failed inputs read is made once and not retried.
    EXPECT_EQ(scene.requests_to("/api/efforts/e1/stages/s1/inputs"), 1U);
}

// An artifact is unlinked unless some task's links name it. a1 and a3 are linked by t1 and t3,
// while t2's links fail to read, so a2 stays unlinked. A1 differs from a1 only in case, so it
// stays unlinked as well: ids are compared exactly.
TEST(GetStage, UnlinkedArtifacts) {
    StageScene scene;
    scene.serve(R"({"id":"s1"})", R"([{"id":"a1","name":"One"},{"id":"a2","name":"Two"},{"id":"A1"},{"id":"a3"}])",
                FakeReply::json(R"({"stage_id":"s1","inputs":[]})"));
    // A complete task body, with every field the task decoder needs.
    auto task = [](const char* id) {
        return json{{"id", id}, {"stage_id", "s1"}, {"title", id}, {"workforce_type", "agent"}, {"status", "complete"},
                    {"is_required", false}, {"auto_start", false}, {"depends_on", json::array()},
                    {"policy_tags", json::array()}, {"from_flow", false}, {"integrity_gate_required", false}};
    };
    scene.backend.on("GET", "/api/stages/s1/tasks", FakeReply::json(json::array({task("t1"), task("t2"), task("t3")}).dump()));
    scene.backend.on("GET", "/api/tasks/t1/artifact-links",
                     FakeReply::json(R"([{"id":"l1","task_id":"t1","artifact_id":"a1","link_kind":"output",
                                         "created_at":"2026-01-01T00:00:00Z"}])"));
    // t2 links a2, but its links cannot be read: a2 counts as unlinked.
    scene.backend.on("GET", "/api/tasks/t2/artifact-links", FakeReply::text("down", 503));
    scene.backend.on("GET", "/api/tasks/t3/artifact-links",
                     FakeReply::json(R"([{"id":"l3","task_id":"t3","artifact_id":"a3","link_kind":"output",
                                         "created_at":"2026-01-01T00:00:00Z"}])"));
    const json arguments = {{"effort_id", "e1"}, {"stage_id", "s1"}, {"include_unlinked_artifacts", true}};
    const nlohmann::ordered_json answer = scene.answer(get_stage_tool(), arguments);
    EXPECT_EQ(answer["unlinked_artifacts"].dump(),
              R"([{"artifact_id":"a2","name":"Two"},{"artifact_id":"A1","name":null}])");
    // unlinked_artifacts is the twelfth key, after the ten stage fields and parent_effort_url;
    // stage_inputs is absent because the inputs list is empty.
    EXPECT_EQ(testing::ContextScene::keys(answer).at(11), "unlinked_artifacts");
    EXPECT_FALSE(answer.contains("stage_inputs"));

    // Without tasks every artifact is unlinked; a failed task list fails the tool.
    scene.backend.on("GET", "/api/stages/s1/tasks", FakeReply::json("[]"));
    // With no tasks, none of the four artifacts is linked.
    EXPECT_EQ(scene.answer(get_stage_tool(), arguments)["unlinked_artifacts"].size(), 4U);
    scene.backend.on("GET", "/api/stages/s1/tasks", FakeReply::text("no tasks", 500));
    // Unlike a failed link read, a failed task list fails the whole tool.
    EXPECT_EQ(scene.run(get_stage_tool(), arguments), R"({"error": "API error 500: no tasks"})");
}

TEST(GetStage, FailuresOfTheStageAndArtifactReads) {
    StageScene scene;
    scene.serve(R"({"id":"s1"})", "[]", FakeReply::json(R"({"stage_id":"s1","inputs":[]})"));
    const json arguments = {{"effort_id", "e1"}, {"stage_id", "s1"}};
    scene.backend.on("GET", "/api/efforts/e1/stages/s1/artifacts", FakeReply::text("artifacts down", 502));
    EXPECT_EQ(scene.run(get_stage_tool(), arguments), R"({"error": "API error 502: artifacts down"})");
    // The inputs read ran to its end beside the failed artifact list.
    EXPECT_EQ(scene.requests_to("/api/efforts/e1/stages/s1/inputs"), 1U);

    // Clears the record, so the count below covers only the next call.
    scene.backend.clear_requests();
    scene.backend.on("GET", "/api/efforts/e1/stages/s1", FakeReply::text("", 404));
    // An empty error body leaves nothing after "API error 404: ".
    EXPECT_EQ(scene.run(get_stage_tool(), arguments), R"({"error": "API error 404: "})");
    // Only the stage request was made: the stage is read before the artifacts and inputs, and a
    // failure there starts neither.
    EXPECT_EQ(scene.backend.request_count(), 1U);
}

// Without a stage in the context, the effort's active stage is used and recorded.
TEST(GetStage, FindsTheActiveStageOfTheActiveEffort) {
    // With no stage in the context, the effort's stages are listed, and the one whose status is
    // active (s1, not the completed s0) is read.
    StageScene scene;
    scene.serve(R"({"id":"s1","stage_name":"Build"})", "[]", FakeReply::json(R"({"stage_id":"s1","inputs":[]})"));
    scene.backend.on("GET", "/api/efforts/e1/stages",
                     FakeReply::json(R"([{"id":"s0","status":"completed","stage_order":1},
                                        {"id":"s1","stage_name":"Build","status":"active","stage_order":2}])"));
    scene.activate("e1");
    EXPECT_EQ(scene.answer(get_stage_tool())["id"], "s1");
    // The stage that was found is written back as the active stage.
    EXPECT_EQ(scene.context.get().active_stage_id, "s1");
}

// ---- list_stage_inputs ----------------------------------------------------------------------

TEST(ListStageInputs, EveryInputWholeUnderTheRequestedStage) {
    // stage_id is the requested s1, not the body's "echoed". The fields of each input are
    // rewritten in a fixed order. content_ref is passed whole, with keys sorted and numbers as
    // given: an integer beyond double precision and 2.0 both keep their text. required defaults to
    // false, and the other missing fields become null.
    Scene scene;
    scene.ready();
    scene.activate("e1", "s1");
    scene.backend.on("GET", "/api/efforts/e1/stages/s1/inputs", FakeReply::json(R"({"stage_id":"echoed","inputs":[
        {"role":"spec","required":true,"id":"i1","source_stage_id":"s0","source_stage_name":"Plan","artifact_id":"a1",
         "artifact_name":"Spec","artifact_kind":"inline_text","artifact_family_id":"f1",
         "content_ref":{"b":{"z":2.0,"y":[1,"x",null],"c":true},"a":-9007199254740993}},
        {"id":"i2","source_stage_id":"s0","content_ref":null}]})"));
    EXPECT_EQ(scene.run(list_stage_inputs_tool()), R"({
  "stage_id": "s1",
  "inputs": [
    {
      "id": "i1",
      "source_stage_id": "s0",
      "source_stage_name": "Plan",
      "artifact_id": "a1",
      "artifact_name": "Spec",
      "artifact_kind": "inline_text",
      "content_ref": {
        "a": -9007199254740993,
        "b": {
          "c": true,
          "y": [
            1,
            "x",
            null
          ],
          "z": 2.0
        }
      },
      "artifact_family_id": "f1",
      "role": "spec",
      "required": true
    },
    {
      "id": "i2",
      "source_stage_id": "s0",
      "source_stage_name": null,
      "artifact_id": null,
      "artifact_name": null,
      "artifact_kind": null,
      "content_ref": null,
      "artifact_family_id": null,
      "role": null,
      "required": false
    }
  ]
})");
    // An input without source_stage_id fails to decode and answers with a network error; the
    // unused artifact_id argument is ignored rather than refused.
    scene.backend.on("GET", "/api/efforts/e1/stages/s1/inputs", FakeReply::json(R"({"stage_id":"s1","inputs":[{"id":"i1"}]})"));
    const std::string text = scene.run(list_stage_inputs_tool(), {{"artifact_id", "ignored"}});
    EXPECT_EQ(text.rfind(R"({"error": "Network error: )", 0), 0U) << text;
}

// ---- create_effort, create_effort_from_version ----------------------------------------------

TEST(CreateEffort, BodiesAsSent) {
    // Each body holds only what the tool sends. An empty name is kept, while arguments the tool
    // does not take (flow_version_id for create_effort, category_type for
    // create_effort_from_version) are dropped. A null description is left out, an empty link list
    // is kept, and both forms of link resolution are sent as objects with label first.
    const struct {
        Builder build;
        json arguments;
        const char* body;
    } cases[] = {
        {create_effort_tool, {{"category_type", "feature"}, {"name", ""}, {"flow_version_id", "ignored"}},
         R"({"category_type":"feature","name":""})"},
        {create_effort_tool,
         {{"category_type", "bugfix"}, {"name", "Fix"}, {"description", "d"}, {"link_resolutions", json::array()}},
         R"({"category_type":"bugfix","name":"Fix","description":"d","link_resolutions":[]})"},
        {create_effort_tool,
         json::parse(R"({"category_type":"spike","name":"S","description":null,"link_resolutions":[
             ["up","s9"],{"source_stage_id":"s8","label":"up","extra":1}]})"),
         R"({"category_type":"spike","name":"S","link_resolutions":[{"label":"up","source_stage_id":"s9"},{"label":"up","source_stage_id":"s8"}]})"},
        {create_effort_from_version_tool, {{"flow_version_id", "v1"}, {"name", "N"}, {"category_type", "feature"}},
         R"({"flow_version_id":"v1","name":"N"})"},
        {create_effort_from_version_tool,
         {{"flow_version_id", "v1"},
          {"name", "N"},
          {"description", "D"},
          {"link_resolutions", {{{"label", "l"}, {"source_stage_id", "s"}}}}},
         R"({"flow_version_id":"v1","name":"N","description":"D","link_resolutions":[{"label":"l","source_stage_id":"s"}]})"},
    };
    for (const auto& c : cases) {
        const ToolEntry entry = c.build();
        SCOPED_TRACE(entry.name() + " " + c.arguments.dump());
        Scene scene;
        scene.ready();
        scene.backend.on("POST", "/api/efforts", FakeReply::json(R"({"id":"e9"})"));
        scene.run(entry, c.arguments);
        // Creating an effort makes exactly one request, the POST, and reads nothing else.
        ASSERT_EQ(scene.backend.request_count(), 1U);
        const testing::RecordedRequest r = scene.backend.last_request();
        EXPECT_EQ(r.target, "/api/efforts");
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(r.header("Content-Type"), "application/json");
        EXPECT_EQ(r.header("X-Workspace-ID"), "ws-1");
    }
}

// The answer keeps id, name, status and flow_version_id and adds the tip and the link, dropping
// flow_category_type and is_done. A base ending in two slashes still gives a single slash before
// "efforts".
TEST(CreateEffort, SharedAnswerAndFailures) {
    const char* kTip =
        "Call set_active_effort with this effort's id to switch your active context to it. Always share the "
        "vantrel_url with the user so they can follow the effort in the web UI.";
    Scene scene;
    scene.ready();
    scene.activate("e1", "s1");
    scene.link_base("http://web.example//");
    scene.backend.on("POST", "/api/efforts",
                     FakeReply::json(R"({"id":"e9","name":"New","status":"active","flow_version_id":"v3",
                                        "flow_category_type":"feature","is_done":false})"));
    EXPECT_EQ(scene.run(create_effort_tool(), {{"category_type", "feature"}, {"name", "New"}}), std::string(R"({
  "id": "e9",
  "name": "New",
  "status": "active",
  "flow_version_id": "v3",
  "tip": ")") + kTip + R"(",
  "vantrel_url": "http://web.example/efforts/e9"
})");
    scene.backend.on("POST", "/api/efforts", FakeReply::json(R"({"id":"e10"})"));
    // Missing fields in the created effort's body show as null; the tip and the link are always
    // present.
    EXPECT_EQ(scene.run(create_effort_from_version_tool(), {{"flow_version_id", "v1"}, {"name", "N"}}), std::string(R"({
  "id": "e10",
  "name": null,
  "status": null,
  "flow_version_id": null,
  "tip": ")") + kTip + R"(",
  "vantrel_url": "http://web.example/efforts/e10"
})");
    // The error body is quoted whole, as a string, with its own quotes escaped.
    scene.backend.on("POST", "/api/efforts", FakeReply::text(R"({"detail":"missing link inputs: up"})", 422));
    EXPECT_EQ(scene.run(create_effort_tool(), {{"category_type", "spike"}, {"name", "S"}}),
              R"({"error": "API error 422: {\"detail\":\"missing link inputs: up\"}"})");
    // Creation never moves the working context, and sends no tool-list notice.
    const state::UserContext c = scene.context.get();
    EXPECT_EQ(c.active_effort_id, "e1");
    EXPECT_EQ(c.active_stage_id, "s1");
    // The peer received no messages at all from either creation.
    EXPECT_TRUE(scene.peer->methods().empty());
}

// ---- cancel_effort --------------------------------------------------------------------------

TEST(CancelEffort, PutsTheCancelledStatusAndLeavesTheContext) {
    // cancel_effort sends a PUT with the cancelled status as a JSON body, answers with only id and
    // status, and leaves the working context as it was.
    Scene scene;
    scene.ready();
    scene.activate("e1", "s1");
    scene.backend.on("PUT", "/api/efforts/e1/status",
                     FakeReply::json(R"({"id":"e1","name":"N","status":"cancelled","is_done":true})"));
    EXPECT_EQ(scene.run(cancel_effort_tool()), R"({
  "id": "e1",
  "status": "cancelled"
})");
    const testing::RecordedRequest r = scene.backend.last_request();
    EXPECT_EQ(r.method, "PUT");
    EXPECT_EQ(r.body, R"({"status":"cancelled"})");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(scene.context.get().active_effort_id, "e1");
    EXPECT_EQ(scene.context.get().active_stage_id, "s1");

    // Cancelling an effort other than the active one uses the argument's id.
    scene.backend.on("PUT", "/api/efforts/e2/status", FakeReply::json(R"({"id":"e2"})"));
    // A body without status shows status as null.
    EXPECT_EQ(scene.run(cancel_effort_tool(), {{"effort_id", "e2"}}), R"({
  "id": "e2",
  "status": null
})");
    scene.backend.on("PUT", "/api/efforts/e2/status", FakeReply::text("already done", 409));
    // A refusal from the backend, here 409, is passed through as an API error, and the context
    // still holds e1.
    EXPECT_EQ(scene.run(cancel_effort_tool(), {{"effort_id", "e2"}}), R"({"error": "API error 409: already done"})");
    EXPECT_EQ(scene.context.get().active_effort_id, "e1");
}

}  // namespace
}  // namespace vantrel::tools
