// The task tools as a tools/call reaches them, against the fake backend: their answers byte for
// byte, what they send, the integrity-gate refusal and the next step after a completion, the stage
// and session taken together, the claim's local activity row, and the ids and numbers they refuse.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/agent_activity.hpp"
#include "state/local_sessions.hpp"
#include "support/fake_backend.hpp"
#include "support/log_capture.hpp"
#include "support/tool_binding.hpp"
#include "toolkit/tool.hpp"
#include "tools/tasks/tasks.hpp"
#include "unit/tools/context/context_scene.hpp"
#include "unit/tools/sessions/scene.hpp"

namespace vantrel::tools {

using state::ToolEntry;
using toolkit::error_line;

namespace {

using nlohmann::json;
using testing::FakeReply;

// A task with every member the backend may send, and one more it does not know.
const char* kFullTask = R"({"id":"t1","stage_id":"s1","title":"Write parser","instructions":"Parse it",
 "workforce_type":"agent","status":"in_progress","is_required":true,"auto_start":true,"depends_on":["t0"],
 "policy_tags":["sec","perf"],"parent_task_id":"p1","from_flow":true,"flow_template_id":"ft1",
 "integrity_gate_required":true,"integrity_gate_status":"pending_review","delegation_status":"failed",
 "created_at":"2026-01-01T00:00:00Z","started_at":"2026-01-02T00:00:00Z","completed_at":null,
 "artifact_links":[{"id":"l1","task_id":"t1","artifact_id":"a1","link_kind":"produced","created_at":"2026-01-03T00:00:00Z"}],
 "waiting_for_agent":true,"claimed_by_session_id":"cs-9","claim_expires_at":"2026-01-04T00:00:00Z","rank":{"x":[1]}})";

// A task with only its required members.
const char* kSparseTask = R"({"id":"t2","stage_id":"s1","title":"Review","workforce_type":"human","status":"pending",
 "is_required":false,"auto_start":false,"depends_on":[],"policy_tags":[],"from_flow":false,
 "integrity_gate_required":false})";

// Tests the task tools one handler at a time instead of through the protocol. TaskScene builds
// each tool entry, runs it with JSON arguments against the scene's backend, and exposes the
// requests sent, the user context and the local activity rows. Expected texts are built from the
// two task bodies and their trimmed views, which indented and array_of shift to the depth where a
// tool nests them. Most tests are tables of cases, and each case gets a fresh scene, so routes,
// requests and context never carry over from one case to the next.
const char* kFullView = R"({
  "id": "t1",
  "title": "Write parser",
  "status": "in_progress",
  "workforce_type": "agent",
  "is_required": true,
  "auto_start": true,
  "from_flow": true,
  "flow_template_id": "ft1",
  "integrity_gate_required": true,
  "integrity_gate_status": "pending_review",
  "parent_task_id": "p1",
  "depends_on": [
    "t0"
  ],
  "delegation_status": "failed",
  "waiting_for_agent": true,
  "claimed_by_session_id": "cs-9",
  "claim_expires_at": "2026-01-04T00:00:00Z"
})";

// The sparse task's view. Absent optional members come out as null, but the two claim members are
// left out entirely, whereas the full view and the get_task form write them. Both views drop
// stage_id, instructions, policy_tags, the times, the links and any unknown member.
const char* kSparseView = R"({
  "id": "t2",
  "title": "Review",
  "status": "pending",
  "workforce_type": "human",
  "is_required": false,
  "auto_start": false,
  "from_flow": false,
  "flow_template_id": null,
  "integrity_gate_required": false,
  "integrity_gate_status": null,
  "parent_task_id": null,
  "depends_on": [],
  "delegation_status": null,
  "waiting_for_agent": false
})";

// `text` with every line after the first moved right by `by` blanks.
std::string indented(std::string text, std::size_t by) {
    // Inserts the pad after each newline so the first line stays where the caller places it; for
    // example "{\n  a\n}" moved by 2 becomes "{\n    a\n  }".
    const std::string pad(by, ' ');
    // The next search starts at at + 1, which falls inside the pad just inserted; the pad holds no
    // newline, so each original newline is padded exactly once.
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
        text.insert(at + 1, pad);
    }
    return text;
}

std::string array_of(std::string first, std::string second) {
    // Two views as a pretty-printed array nested one level deep: elements at four blanks and the
    // closing bracket at two, which is where a task list sits in a tool's top-level answer.
    return "[\n    " + indented(first, 4) + ",\n    " + indented(second, 4) + "\n  ]";
}

struct TaskScene : testing::ContextScene {
    // Signed in by default with token tok-1 and workspace ws-1, which every answer case expects in
    // its authorization and x-workspace-id headers; pass false to test the unauthenticated
    // refusal.
    explicit TaskScene(bool signed_in = true) {
        if (signed_in) sign_in("tok-1", "ada@example.com", "ws-1");
    }

    std::string run_tool(const char* name, const json& arguments) {
        // Builds each task tool in turn and runs the one whose name matches.
        for (auto make : {list_stage_tasks_tool, get_task_tool, update_task_status_tool, stage_advanceable_tool,
                          list_subtasks_tool, get_integrity_gate_tool, approve_integrity_gate_tool,
                          request_integrity_gate_revision_tool, list_task_artifact_links_tool, link_task_artifact_tool,
                          unlink_task_artifact_tool, list_ready_agent_tasks_tool, claim_agent_task_tool}) {
            ToolEntry entry = make();
            if (entry.name() == name) return run(entry, arguments);
        }
        // An unknown name fails the test and yields an empty text, so a misspelt tool in a case
        // cannot pass.
        ADD_FAILURE() << "no tool " << name;
        return {};
    }
    // Registers this connection's agent session in the registry, as stage entry does.
    void register_session(std::optional<std::string> cloud_id) {
        state::RegistrationValues values;
        values.cloud_session_id = std::move(cloud_id);
        state::store_registration(*state, server.session_id, std::move(values));
        context.write([&](state::UserContext& c) { c.active_session_id = server.session_id; });
    }
    void enter_stage(std::optional<std::string> stage) {
        // A nullopt clears the active stage.
        context.write([&](state::UserContext& c) { c.active_stage_id = std::move(stage); });
    }
    std::vector<db::AgentActivityRow> activity() {
        // Reads every agent activity row while holding the database lock.
        return state->db.lock([](db::Connection& c) { return db::query_agent_activity(c); });
    }
};

// The exact text a tool answers with on failure, so expectations compare the error form byte for
// byte.
std::string error_text(const std::string& message) { return error_line(message); }

// ---- Answers byte for byte, and what each tool sends -------------------------------------------

struct AnswerCase {
    // One tool call: the route and reply the backend is given, the single request line the tool
    // must send, and the answer text it must return.
    const char* what;
    const char* tool;
    json arguments;
    const char* method;
    const char* path;  // answered with `reply`
    FakeReply reply;
    const char* sent;       // "METHOD target body" of the one request the tool makes
    std::string expected;   // the answer's text
};

TEST(TaskToolAnswers, FullAndSparseRepliesByteForByte) {
    // Both tasks in one list, so a single answer shows the full and the sparse view side by side.
    const std::string list2 = std::string("[") + kFullTask + "," + kSparseTask + "]";
    // The policy members are out of order, zeta is repeated, nested members need sorting, one
    // result object is empty, the duration is negative, and an unknown top-level member must be
    // dropped from the answer.
    const std::string gate_full =
        R"({"task_id":"t1","title":"Write parser","integrity_gate_required":true,"integrity_gate_status":"pending_review",
            "revision_count":2,"policy_check_results":[{"zeta":1,"summary":"ok","policy_id":"p-1","status":"pass",
            "alpha":{"b":[1,2],"a":null},"zeta":3},{}],"agent_duration_seconds":-5,
            "integrity_gate_justification":"fine","other":{"x":1}})";
    // Notable rows: a 2xx body that is not JSON is accepted where the answer only repeats the
    // input; the largest unsigned 64-bit blocking count comes back unchanged; a link answer
    // repeats the backend's values, even in different case, while an unlink answer repeats the
    // input's ids; the ready list carries the tip with two tasks but not with one or none; and a
    // 204 claim answers with a null task and a message.
    const std::vector<AnswerCase> cases = {
        {"stage tasks, both kinds", "list_stage_tasks", {{"stage_id", "s1"}}, "GET", "/api/stages/s1/tasks",
         FakeReply::json(list2), "GET /api/stages/s1/tasks ",
         "{\n  \"stage_id\": \"s1\",\n  \"tasks\": " + array_of(kFullView, kSparseView) + "\n}"},
        {"stage without tasks", "list_stage_tasks", {{"stage_id", "s1"}}, "GET", "/api/stages/s1/tasks",
         FakeReply::json("[]"), "GET /api/stages/s1/tasks ", "{\n  \"stage_id\": \"s1\",\n  \"tasks\": []\n}"},
        {"one full task", "get_task", {{"task_id", "t1"}}, "GET", "/api/tasks/t1", FakeReply::json(kFullTask),
         "GET /api/tasks/t1 ", R"({
  "task": {
    "id": "t1",
    "stage_id": "s1",
    "title": "Write parser",
    "instructions": "Parse it",
    "workforce_type": "agent",
    "status": "in_progress",
    "is_required": true,
    "auto_start": true,
    "depends_on": [
      "t0"
    ],
    "policy_tags": [
      "sec",
      "perf"
    ],
    "parent_task_id": "p1",
    "from_flow": true,
    "flow_template_id": "ft1",
    "integrity_gate_required": true,
    "integrity_gate_status": "pending_review",
    "delegation_status": "failed",
    "created_at": "2026-01-01T00:00:00Z",
    "started_at": "2026-01-02T00:00:00Z",
    "completed_at": null,
    "artifact_links": [
      {
        "id": "l1",
        "task_id": "t1",
        "artifact_id": "a1",
        "link_kind": "produced",
        "created_at": "2026-01-03T00:00:00Z"
      }
    ],
    "waiting_for_agent": true,
    "claimed_by_session_id": "cs-9",
    "claim_expires_at": "2026-01-04T00:00:00Z"
  }
})"},
        {"one sparse task: nulls, no links member, claim fields null", "get_task", {{"task_id", "t2"}}, "GET",
         "/api/tasks/t2", FakeReply::json(kSparseTask), "GET /api/tasks/t2 ", R"({
  "task": {
    "id": "t2",
    "stage_id": "s1",
    "title": "Review",
    "instructions": null,
    "workforce_type": "human",
    "status": "pending",
    "is_required": false,
    "auto_start": false,
    "depends_on": [],
    "policy_tags": [],
    "parent_task_id": null,
    "from_flow": false,
    "flow_template_id": null,
    "integrity_gate_required": false,
    "integrity_gate_status": null,
    "delegation_status": null,
    "created_at": null,
    "started_at": null,
    "completed_at": null,
    "waiting_for_agent": false,
    "claimed_by_session_id": null,
    "claim_expires_at": null
  }
})"},
        {"status other than complete", "update_task_status", {{"task_id", "t1"}, {"status", "in_progress"}}, "PATCH",
         "/api/tasks/t1/status", FakeReply::text("not json", 200), R"(PATCH /api/tasks/t1/status {"status":"in_progress"})",
         "{\n  \"task_id\": \"t1\",\n  \"status\": \"in_progress\"\n}"},
        {"largest blocking count", "stage_advanceable", {{"stage_id", "s1"}}, "GET", "/api/stages/s1/advanceable",
         FakeReply::json(R"({"advanceable":false,"blocking_count":18446744073709551615})"),
         "GET /api/stages/s1/advanceable ",
         "{\n  \"stage_id\": \"s1\",\n  \"advanceable\": false,\n  \"blocking_count\": 18446744073709551615\n}"},
        {"advanceable stage", "stage_advanceable", {{"stage_id", "s1"}}, "GET", "/api/stages/s1/advanceable",
         FakeReply::json(R"({"blocking_count":0,"advanceable":true})"), "GET /api/stages/s1/advanceable ",
         "{\n  \"stage_id\": \"s1\",\n  \"advanceable\": true,\n  \"blocking_count\": 0\n}"},
        {"subtasks", "list_subtasks", {{"task_id", "p1"}}, "GET", "/api/tasks/p1/subtasks", FakeReply::json(list2),
         "GET /api/tasks/p1/subtasks ",
         "{\n  \"task_id\": \"p1\",\n  \"subtasks\": " + array_of(kFullView, kSparseView) + "\n}"},
        {"no subtasks", "list_subtasks", {{"task_id", "p1"}}, "GET", "/api/tasks/p1/subtasks", FakeReply::json("[]"),
         "GET /api/tasks/p1/subtasks ", "{\n  \"task_id\": \"p1\",\n  \"subtasks\": []\n}"},
        {"full gate: named members first, extras sorted with the last repeat kept", "get_integrity_gate",
         {{"task_id", "t1"}}, "GET", "/api/tasks/t1/integrity-gate", FakeReply::json(gate_full),
         "GET /api/tasks/t1/integrity-gate ", R"({
  "task_id": "t1",
  "title": "Write parser",
  "integrity_gate_required": true,
  "integrity_gate_status": "pending_review",
  "revision_count": 2,
  "policy_check_results": [
    {
      "policy_id": "p-1",
      "status": "pass",
      "summary": "ok",
      "alpha": {
        "a": null,
        "b": [
          1,
          2
        ]
      },
      "zeta": 3
    },
    {
      "policy_id": null,
      "status": null,
      "summary": null
    }
  ],
  "agent_duration_seconds": -5,
  "integrity_gate_justification": "fine"
})"},
        {"sparse gate: every key written", "get_integrity_gate", {{"task_id", "t1"}}, "GET",
         "/api/tasks/t1/integrity-gate",
         FakeReply::json(R"({"task_id":"t1","title":"T","integrity_gate_required":false,"revision_count":0,
                             "policy_check_results":[],"integrity_gate_status":null})"),
         "GET /api/tasks/t1/integrity-gate ", R"({
  "task_id": "t1",
  "title": "T",
  "integrity_gate_required": false,
  "integrity_gate_status": null,
  "revision_count": 0,
  "policy_check_results": [],
  "agent_duration_seconds": null,
  "integrity_gate_justification": null
})"},
        {"approval, any 2xx body", "approve_integrity_gate", {{"task_id", "t1"}, {"justification", "Looks \"right\""}},
         "POST", "/api/tasks/t1/integrity-gate/approve", FakeReply::text("<html>", 202),
         R"(POST /api/tasks/t1/integrity-gate/approve {"justification":"Looks \"right\""})",
         "{\n  \"task_id\": \"t1\"\n}"},
        {"revision with an empty justification", "request_integrity_gate_revision",
         {{"task_id", "t1"}, {"justification", ""}, {"stage_id", "ignored"}}, "POST",
         "/api/tasks/t1/integrity-gate/request-revision", FakeReply::text("", 204),
         R"(POST /api/tasks/t1/integrity-gate/request-revision {"justification":""})", "{\n  \"task_id\": \"t1\"\n}"},
        {"links, with and without a time", "list_task_artifact_links", {{"task_id", "t1"}}, "GET",
         "/api/tasks/t1/artifact-links",
         FakeReply::json(R"([{"id":"l1","task_id":"t1","artifact_id":"a1","link_kind":"produced","created_at":"2026-01-03T00:00:00Z"},
                             {"id":"l2","task_id":"t1","artifact_id":"a2","link_kind":"referenced"}])"),
         "GET /api/tasks/t1/artifact-links ", R"({
  "task_id": "t1",
  "links": [
    {
      "artifact_id": "a1",
      "link_kind": "produced",
      "created_at": "2026-01-03T00:00:00Z"
    },
    {
      "artifact_id": "a2",
      "link_kind": "referenced",
      "created_at": null
    }
  ]
})"},
        {"no links", "list_task_artifact_links", {{"task_id", "t1"}}, "GET", "/api/tasks/t1/artifact-links",
         FakeReply::json("[]"), "GET /api/tasks/t1/artifact-links ", "{\n  \"task_id\": \"t1\",\n  \"links\": []\n}"},
        {"link: the backend's values, without the link id", "link_task_artifact",
         {{"task_id", "t1"}, {"artifact_id", "a1"}, {"link_kind", "referenced"}}, "POST", "/api/tasks/t1/artifact-links",
         FakeReply::json(R"({"id":"l9","task_id":"T1","artifact_id":"A1","link_kind":"referenced","created_at":"2026-02-02T00:00:00Z"})"),
         R"(POST /api/tasks/t1/artifact-links {"artifact_id":"a1","link_kind":"referenced"})", R"({
  "task_id": "T1",
  "artifact_id": "A1",
  "link_kind": "referenced",
  "created_at": "2026-02-02T00:00:00Z"
})"},
        {"link without a kind or a time", "link_task_artifact", {{"task_id", "t1"}, {"artifact_id", "a1"}}, "POST",
         "/api/tasks/t1/artifact-links",
         FakeReply::json(R"({"id":"l9","task_id":"t1","artifact_id":"a1","link_kind":"produced"})"),
         R"(POST /api/tasks/t1/artifact-links {"artifact_id":"a1","link_kind":"produced"})", R"({
  "task_id": "t1",
  "artifact_id": "a1",
  "link_kind": "produced",
  "created_at": null
})"},
        {"unlink repeats the input's ids", "unlink_task_artifact", {{"task_id", "t1"}, {"artifact_id", "a1"}}, "DELETE",
         "/api/tasks/t1/artifact-links/a1", FakeReply::json(R"({"task_id":"zz"})"),
         "DELETE /api/tasks/t1/artifact-links/a1 ", "{\n  \"task_id\": \"t1\",\n  \"artifact_id\": \"a1\"\n}"},
        {"two ready tasks carry the tip", "list_ready_agent_tasks", {{"stage_id", "s1"}, {"session_id", "cs-1"}},
         "GET", "/api/stages/s1/agent-sessions/cs-1/tasks/ready", FakeReply::json(list2),
         "GET /api/stages/s1/agent-sessions/cs-1/tasks/ready ",
         "{\n  \"stage_id\": \"s1\",\n  \"tasks\": " + array_of(kFullView, kSparseView) +
             ",\n  \"tip\": \"These tasks have no unmet dependencies — safe to execute concurrently.\"\n}"},
        {"one ready task, no tip", "list_ready_agent_tasks", {{"stage_id", "s1"}, {"session_id", "cs-1"}}, "GET",
         "/api/stages/s1/agent-sessions/cs-1/tasks/ready", FakeReply::json(std::string("[") + kSparseTask + "]"),
         "GET /api/stages/s1/agent-sessions/cs-1/tasks/ready ",
         "{\n  \"stage_id\": \"s1\",\n  \"tasks\": [\n    " + indented(kSparseView, 4) + "\n  ]\n}"},
        {"no ready task", "list_ready_agent_tasks", {{"stage_id", "s1"}, {"session_id", "cs-1"}}, "GET",
         "/api/stages/s1/agent-sessions/cs-1/tasks/ready", FakeReply::json("[]"),
         "GET /api/stages/s1/agent-sessions/cs-1/tasks/ready ", "{\n  \"stage_id\": \"s1\",\n  \"tasks\": []\n}"},
        {"a claimed task", "claim_agent_task", {{"stage_id", "s1"}, {"session_id", "cs-1"}}, "POST",
         "/api/stages/s1/agent-sessions/cs-1/tasks/claim", FakeReply::json(kFullTask),
         "POST /api/stages/s1/agent-sessions/cs-1/tasks/claim ",
         "{\n  \"stage_id\": \"s1\",\n  \"session_id\": \"cs-1\",\n  \"task\": " + indented(kFullView, 2) + "\n}"},
        {"a sparse claimed task", "claim_agent_task", {{"stage_id", "s1"}, {"session_id", "cs-1"}}, "POST",
         "/api/stages/s1/agent-sessions/cs-1/tasks/claim", FakeReply::json(kSparseTask),
         "POST /api/stages/s1/agent-sessions/cs-1/tasks/claim ",
         "{\n  \"stage_id\": \"s1\",\n  \"session_id\": \"cs-1\",\n  \"task\": " + indented(kSparseView, 2) + "\n}"},
        {"nothing to claim", "claim_agent_task", {{"stage_id", "s1"}, {"session_id", "cs-1"}}, "POST",
         "/api/stages/s1/agent-sessions/cs-1/tasks/claim", FakeReply::text("ignored", 204),
         "POST /api/stages/s1/agent-sessions/cs-1/tasks/claim ", R"({
  "stage_id": "s1",
  "session_id": "cs-1",
  "task": null,
  "message": "No ready tasks available for this session."
})"},
    };
    // Each case must make exactly one request, carrying the scene's bearer token and workspace
    // header.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TaskScene scene;
        scene.backend.on(c.method, c.path, c.reply);
        EXPECT_EQ(scene.run_tool(c.tool, c.arguments), c.expected);
        ASSERT_EQ(scene.backend.request_count(), 1u);
        const auto sent = scene.backend.last_request();
        // Method, target and body are compared as one string; reads have an empty body, which is
        // why those rows end in a blank.
        EXPECT_EQ(sent.method + " " + sent.target + " " + sent.body, c.sent);
        EXPECT_EQ(sent.header("authorization"), "Bearer tok-1");
        EXPECT_EQ(sent.header("x-workspace-id"), "ws-1");
    }
}

// Clearing only the active workspace keeps the token, so the call still goes out, but without any
// workspace header.
TEST(TaskToolAnswers, WithoutAWorkspaceTheCallsGoOutWithoutItsHeader) {
    TaskScene scene;
    scene.state->active_workspace_id.set(std::nullopt);
    scene.backend.on("GET", "/api/tasks/t1/artifact-links", FakeReply::json("[]"));
    scene.run_tool("list_task_artifact_links", {{"task_id", "t1"}});
    ASSERT_EQ(scene.backend.request_count(), 1u);
    EXPECT_FALSE(scene.backend.last_request().has_header("x-workspace-id"));
}

// ---- Failures that reach the agent as the error form ------------------------------------------

TEST(TaskToolFailures, RepliesThatDoNotDecodeAndBackendRefusals) {
    // The one error text that every undecodable reply below must produce, whatever the cause.
    const std::string decoding = error_text("Network error: error decoding response body");
    // Blocking counts must be whole, non-negative and fit in 64 bits, so -1, 2.0 and 2^64 all
    // fail. A revision count written with an exponent fails too, as do a null results list, a 200
    // claim without a task, and a list wrapped in an object. Status refusals show as API errors
    // carrying the body, and a 401 shows as the token-expired text.
    const struct {
        const char* what;
        const char* tool;
        json arguments;
        const char* method;
        const char* path;
        FakeReply reply;
        std::string expected;
    } cases[] = {
        {"negative blocking count", "stage_advanceable", {{"stage_id", "s1"}}, "GET", "/api/stages/s1/advanceable",
         FakeReply::json(R"({"advanceable":false,"blocking_count":-1})"), decoding},
        {"blocking count with a fraction", "stage_advanceable", {{"stage_id", "s1"}}, "GET", "/api/stages/s1/advanceable",
         FakeReply::json(R"({"advanceable":false,"blocking_count":2.0})"), decoding},
        {"blocking count past 64 bits", "stage_advanceable", {{"stage_id", "s1"}}, "GET", "/api/stages/s1/advanceable",
         FakeReply::json(R"({"advanceable":false,"blocking_count":18446744073709551616})"), decoding},
        {"revision count with an exponent", "get_integrity_gate", {{"task_id", "t1"}}, "GET",
         "/api/tasks/t1/integrity-gate",
         FakeReply::json(R"({"task_id":"t1","title":"T","integrity_gate_required":true,"revision_count":1e3,"policy_check_results":[]})"),
         decoding},
        {"policy results null", "get_integrity_gate", {{"task_id", "t1"}}, "GET", "/api/tasks/t1/integrity-gate",
         FakeReply::json(R"({"task_id":"t1","title":"T","integrity_gate_required":true,"revision_count":1,"policy_check_results":null})"),
         decoding},
        {"a claim answered 200 with an empty body", "claim_agent_task", {{"stage_id", "s1"}, {"session_id", "cs-1"}},
         "POST", "/api/stages/s1/agent-sessions/cs-1/tasks/claim", FakeReply::text("", 200), decoding},
        {"a claim answered 200 with null", "claim_agent_task", {{"stage_id", "s1"}, {"session_id", "cs-1"}}, "POST",
         "/api/stages/s1/agent-sessions/cs-1/tasks/claim", FakeReply::json("null"), decoding},
        {"a list inside an object", "list_subtasks", {{"task_id", "p1"}}, "GET", "/api/tasks/p1/subtasks",
         FakeReply::json(R"({"tasks":[]})"), decoding},
        {"a refused transition", "update_task_status", {{"task_id", "t1"}, {"status", "failed"}}, "PATCH",
         "/api/tasks/t1/status", FakeReply::text("transition not allowed", 409),
         error_text("API error 409: transition not allowed")},
        {"an expired token", "approve_integrity_gate", {{"task_id", "t1"}, {"justification", "j"}}, "POST",
         "/api/tasks/t1/integrity-gate/approve", FakeReply::text("", 401),
         error_text("Token expired — run vantrel_login to re-authenticate")},
        {"an unknown stage", "list_stage_tasks", {{"stage_id", "nope"}}, "GET", "/api/stages/nope/tasks",
         FakeReply::text("", 404), error_text("API error 404: ")},
    };
    // Only the answer text is compared here, not the request that was sent.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TaskScene scene;
        scene.backend.on(c.method, c.path, c.reply);
        EXPECT_EQ(scene.run_tool(c.tool, c.arguments), c.expected);
    }
}

TEST(TaskToolFailures, IdsThatWouldChangeThePathAreEncodedOrRefused) {
    TaskScene scene;
    // A slash inside an id is percent-encoded, so a/../b stays one path segment and the request
    // reaches the encoded path.
    scene.backend.on("GET", "/api/tasks/a%2F..%2Fb", FakeReply::json(kSparseTask));
    EXPECT_NE(scene.run_tool("get_task", {{"task_id", "a/../b"}}).find("\"id\": \"t2\""), std::string::npos);
    EXPECT_EQ(scene.backend.last_request().target, "/api/tasks/a%2F..%2Fb");
    // Cleared so the request count at the end covers only the refused calls.
    scene.backend.clear_requests();

    // Empty, dot and dot-dot ids are refused before any request, and the refusal names the
    // offending field; in the claim row both ids are empty and stage_id is the one reported.
    const struct {
        const char* tool;
        json arguments;
        const char* field;
    } refused[] = {
        {"get_task", {{"task_id", ".."}}, "task_id"},
        {"get_task", {{"task_id", ""}}, "task_id"},
        {"update_task_status", {{"task_id", "."}, {"status", "complete"}}, "task_id"},
        {"unlink_task_artifact", {{"task_id", "t1"}, {"artifact_id", ".."}}, "artifact_id"},
        {"list_stage_tasks", {{"stage_id", ""}}, "stage_id"},
        {"claim_agent_task", {{"stage_id", ""}, {"session_id", ""}}, "stage_id"},
        {"list_ready_agent_tasks", {{"stage_id", "s1"}, {"session_id", ".."}}, "session_id"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.arguments.dump());
        EXPECT_EQ(scene.run_tool(r.tool, r.arguments),
                  error_text("invalid " + std::string(r.field) + ": must be a non-empty id"));
    }
    // None of the refused ids reached the backend.
    EXPECT_EQ(scene.backend.request_count(), 0u);
}

TEST(TaskToolFailures, TheTokenComesFirst) {
    // Without a sign-in, each tool answers with this text and sends nothing, even when its input
    // would be refused for another reason: made is not an allowed link kind, and two of the calls
    // have neither a stage in the input nor one in the context.
    const std::string signed_out = error_text("Not authenticated — run vantrel_login first");
    const struct {
        const char* tool;
        json arguments;
    } calls[] = {
        {"list_stage_tasks", json::object()},
        {"stage_advanceable", json::object()},
        {"list_ready_agent_tasks", {{"stage_id", "s1"}, {"session_id", "cs-1"}}},
        {"claim_agent_task", json::object()},
        {"link_task_artifact", {{"task_id", "t1"}, {"artifact_id", "a1"}, {"link_kind", "made"}}},
        {"update_task_status", {{"task_id", "t1"}, {"status", "complete"}}},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.tool);
        // Passing false skips the sign-in, so there is no token.
        TaskScene scene(false);
        EXPECT_EQ(scene.run_tool(c.tool, c.arguments), signed_out);
        EXPECT_EQ(scene.backend.request_count(), 0u);
    }
}

TEST(TaskToolFailures, LinkKindsAreComparedExactly) {
    // Letter case, a leading or trailing blank, and the empty string all fail the exact
    // comparison, and the refusal quotes the kind as given.
    for (const char* kind : {"Produced", " produced", "referenced ", ""}) {
        SCOPED_TRACE(kind);
        TaskScene scene;
        EXPECT_EQ(scene.run_tool("link_task_artifact", {{"task_id", "t1"}, {"artifact_id", "a1"}, {"link_kind", kind}}),
                  error_text("link_kind must be 'produced' or 'referenced', got '" + std::string(kind) + "'"));
        EXPECT_EQ(scene.backend.request_count(), 0u);
    }
    TaskScene scene;
    scene.backend.on("POST", "/api/tasks/t1/artifact-links",
                     FakeReply::json(R"({"id":"l","task_id":"t1","artifact_id":"a1","link_kind":"produced"})"));
    // A null link_kind counts as absent and is sent as produced.
    scene.run_tool("link_task_artifact", {{"task_id", "t1"}, {"artifact_id", "a1"}, {"link_kind", nullptr}});
    EXPECT_EQ(scene.backend.last_request().body, R"({"artifact_id":"a1","link_kind":"produced"})");
}

// ---- Completing a task ---------------------------------------------------------------------------

std::string gated_task(const std::optional<std::string>& gate_status, bool required = true) {
    // Starts from the sparse task so every other member is valid; a nullopt gate status leaves the
    // member absent instead of null.
    json task = json::parse(kSparseTask);
    task["id"] = "t1";
    task["title"] = "Ship it";
    task["integrity_gate_required"] = required;
    if (gate_status) task["integrity_gate_status"] = *gate_status;
    return task.dump();
}

TEST(CompletingATask, TheIntegrityGateMustBeApprovedExactly) {
    // When the gate is required, its status must read exactly approved: an absent status is shown
    // as none, and a case difference or trailing blank is refused. When the gate is not required,
    // any status lets completion through.
    const struct {
        std::optional<std::string> gate_status;
        bool required;
        const char* refused_with;  // the gate status the refusal shows; nullptr: the status is sent
    } cases[] = {
        {std::nullopt, true, "none"},
        {"pending_review", true, "pending_review"},
        {"Approved", true, "Approved"},
        {"approved ", true, "approved "},
        {"approved", true, nullptr},
        {std::nullopt, false, nullptr},
        {"pending_review", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gate_status.value_or("(absent)") + (c.required ? " required" : " not required"));
        TaskScene scene;
        scene.backend.on("GET", "/api/tasks/t1", FakeReply::json(gated_task(c.gate_status, c.required)));
        scene.backend.on("PATCH", "/api/tasks/t1/status", FakeReply::json("{}"));
        const std::string answer = scene.run_tool("update_task_status", {{"task_id", "t1"}, {"status", "complete"}});
        if (c.refused_with) {
            EXPECT_EQ(answer, error_text("Task 'Ship it' currently has an unapproved integrity gate (status: " +
                                         std::string(c.refused_with) +
                                         "). Use approve_integrity_gate instead of update_task_status to complete it."));
            // A refusal stops after reading the task, so no status change is sent.
            EXPECT_EQ(scene.paths_requested(), (std::vector<std::string>{"GET /api/tasks/t1"}));
        } else {
            EXPECT_EQ(answer, "{\n  \"task_id\": \"t1\",\n  \"status\": \"complete\"\n}");
            EXPECT_EQ(scene.paths_requested(), (std::vector<std::string>{"GET /api/tasks/t1", "PATCH /api/tasks/t1/status"}));
        }
    }
}

TEST(CompletingATask, OnlyTheExactStatusIsChecked) {
    // Only the exact text complete triggers the gate read. Near spellings and other statuses go
    // straight to the PATCH and compute no next step, even with a stage active.
    for (const char* status : {"Complete", "completed", "complete ", "in_progress"}) {
        SCOPED_TRACE(status);
        TaskScene scene;
        scene.enter_stage("s1");
        scene.backend.on("PATCH", "/api/tasks/t1/status", FakeReply::json("{}"));
        EXPECT_EQ(scene.run_tool("update_task_status", {{"task_id", "t1"}, {"status", status}}),
                  "{\n  \"task_id\": \"t1\",\n  \"status\": " + json(status).dump() + "\n}");
        EXPECT_EQ(scene.paths_requested(), (std::vector<std::string>{"PATCH /api/tasks/t1/status"}));
    }
}

TEST(CompletingATask, TheNextStepOfTheActiveStage) {
    TaskScene scene;
    scene.enter_stage("s1");
    // Registers the scene's session with backend id cs-1, the claim the next step looks for.
    scene.register_session("cs-1");
    // The gate reads approved, so completion passes the check and goes on to the PATCH.
    scene.backend.on("GET", "/api/tasks/t1", FakeReply::json(gated_task("approved")));
    scene.backend.on("PATCH", "/api/tasks/t1/status", FakeReply::json("{}"));
    // The completed task, another agent's claim, and this session's claimed task in progress.
    json done = json::parse(gated_task("approved"));
    done["status"] = "complete";
    done["workforce_type"] = "agent";
    json theirs = json::parse(kSparseTask);
    // theirs is waiting for an agent but is claimed by another session, so it must be skipped;
    // mine differs only in being claimed by cs-1, so it becomes the work directive.
    theirs.update({{"id", "t3"}, {"title", "Theirs"}, {"workforce_type", "agent"}, {"status", "in_progress"},
                   {"waiting_for_agent", true}, {"claimed_by_session_id", "cs-other"}});
    json mine = theirs;
    mine.update({{"id", "t4"}, {"title", "Mine"}, {"claimed_by_session_id", "cs-1"}});
    scene.backend.on("GET", "/api/stages/s1/tasks", FakeReply::json(json::array({done, theirs, mine}).dump()));

    // next_action names this session's claimed task; done, already complete, is not chosen.
    EXPECT_EQ(scene.run_tool("update_task_status", {{"task_id", "t1"}, {"status", "complete"}}), R"({
  "task_id": "t1",
  "status": "complete",
  "next_action": {
    "directive": "work",
    "task_id": "t4",
    "task_title": "Mine"
  }
})");
    // The stage's tasks are read only after the PATCH has succeeded.
    EXPECT_EQ(scene.paths_requested(), (std::vector<std::string>{"GET /api/tasks/t1", "PATCH /api/tasks/t1/status",
                                                                 "GET /api/stages/s1/tasks"}));
}

TEST(CompletingATask, NoNextStepWhenItCannotBeKnown) {
    const std::string plain = "{\n  \"task_id\": \"t1\",\n  \"status\": \"complete\"\n}";
    // No next_action appears when no stage is active (and no stage read is made), when the stage
    // read fails, or when the completed task is missing from the stage's list. Only the last case
    // logs the warning, and in every case the completion itself is reported.
    const struct {
        const char* what;
        std::optional<std::string> stage;
        FakeReply stage_tasks;
        bool warned;
    } cases[] = {
        {"no active stage", std::nullopt, FakeReply::json("[]"), false},
        {"the stage's tasks cannot be read", "s1", FakeReply::text("down", 503), false},
        {"the task is of another stage", "s1", FakeReply::json(std::string("[") + kSparseTask + "]"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Captures info-level logs so the warning can be counted and its line inspected.
        testing::LogCapture logs("info");
        TaskScene scene;
        scene.enter_stage(c.stage);
        scene.backend.on("GET", "/api/tasks/t1", FakeReply::json(gated_task(std::nullopt, false)));
        scene.backend.on("PATCH", "/api/tasks/t1/status", FakeReply::json("{}"));
        scene.backend.on("GET", "/api/stages/s1/tasks", c.stage_tasks);
        EXPECT_EQ(scene.run_tool("update_task_status", {{"task_id", "t1"}, {"status", "complete"}}), plain);
        // The stage list is read only when a stage is active.
        EXPECT_EQ(scene.requests_to("/api/stages/s1/tasks"), c.stage ? 1u : 0u);
        EXPECT_EQ(logs.count("completed task not found in active stage — skipping next_action"), c.warned ? 1u : 0u);
        // The warning names the task and stands in the body's span, which shows the input's texts.
        if (c.warned) EXPECT_TRUE(logs.contains("task_id=t1 status=complete}: vantrel_tool::tools::tasks: completed task"))
            << ::testing::PrintToString(logs.lines());
    }
}

// ---- Stage and session of the ready list and the claim -------------------------------------------

TEST(ReadyTaskResolution, BothIdsFromTheInputOrBothFromTheContext) {
    const std::string mixing = error_text(
        "Provide either both stage_id and session_id, or neither. Mixing an explicit ID with an implicit context "
        "value risks pairing a session with the wrong stage.");
    const std::string no_stage = error_text("No stage_id in input or context. Call set_active_stage first.");
    const std::string no_session =
        error_text("No session_id in input or context. Call set_active_stage (which registers a session) first.");
    // A given pair overrides a full context. From the context, the stage is the active stage and
    // the session is the registered record's backend id. The stage is checked first, so an empty
    // context names the stage, and a record without a backend id counts as no session.
    const struct {
        const char* what;
        json arguments;
        std::optional<std::string> context_stage;
        std::optional<std::optional<std::string>> registered;  // the registry record's backend id
        std::string refused;                                   // empty: the call goes out
        const char* pair;                                      // "stage/session" used
    } cases[] = {
        {"both given, empty context", {{"stage_id", "s9"}, {"session_id", "cs-9"}}, std::nullopt, std::nullopt, "",
         "s9/cs-9"},
        {"both given, full context", {{"stage_id", "s9"}, {"session_id", "cs-9"}}, "s1", std::optional<std::string>("cs-1"),
         "", "s9/cs-9"},
        {"both from the context", json::object(), "s1", std::optional<std::string>("cs-1"), "", "s1/cs-1"},
        {"nulls count as absent", {{"stage_id", nullptr}, {"session_id", nullptr}}, "s1",
         std::optional<std::string>("cs-1"), "", "s1/cs-1"},
        {"only the stage given", {{"stage_id", "s9"}}, "s1", std::optional<std::string>("cs-1"), mixing, nullptr},
        {"only the session given", {{"session_id", "cs-9"}}, "s1", std::optional<std::string>("cs-1"), mixing, nullptr},
        {"null stage and a session", {{"stage_id", nullptr}, {"session_id", "cs-9"}}, std::nullopt, std::nullopt,
         mixing, nullptr},
        // A lone id is never used, so what it holds is not looked at; a given pair is two path ids.
        {"only an empty stage given", {{"stage_id", ""}}, "s1", std::optional<std::string>("cs-1"), mixing, nullptr},
        {"only a \"..\" session given", {{"session_id", ".."}}, std::nullopt, std::nullopt, mixing, nullptr},
        {"an empty stage with a session", {{"stage_id", ""}, {"session_id", "cs-9"}}, "s1",
         std::optional<std::string>("cs-1"), error_text("invalid stage_id: must be a non-empty id"), nullptr},
        {"a stage with a \".\" session", {{"stage_id", "s9"}, {"session_id", "."}}, std::nullopt, std::nullopt,
         error_text("invalid session_id: must be a non-empty id"), nullptr},
        {"empty context: the stage is named first", json::object(), std::nullopt, std::nullopt, no_stage, nullptr},
        {"a session but no stage", json::object(), std::nullopt, std::optional<std::string>("cs-1"), no_stage, nullptr},
        {"a stage without a session", json::object(), "s1", std::nullopt, no_session, nullptr},
        {"a registered session the backend has not named", json::object(), "s1",
         std::optional<std::optional<std::string>>(std::optional<std::string>()), no_session, nullptr},
    };
    // Both tools share the same resolution, so every case runs against each of them.
    for (const char* tool : {"list_ready_agent_tasks", "claim_agent_task"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(tool) + ": " + c.what);
            TaskScene scene;
            scene.enter_stage(c.context_stage);
            if (c.registered) scene.register_session(*c.registered);
            // Snapshot of the context, compared at the end: resolving the ids never writes the
            // context, whether the call is refused or goes out.
            const state::UserContext before = scene.context.read([](const state::UserContext& u) { return u; });
            // The patterns match any stage and session, so the path checked below shows which pair
            // was used.
            scene.backend.on("GET", ".*/tasks/ready", FakeReply::json("[]"));
            scene.backend.on("POST", ".*/tasks/claim", FakeReply::text("", 204));
            const std::string answer = scene.run_tool(tool, c.arguments);
            if (!c.refused.empty()) {
                EXPECT_EQ(answer, c.refused);
                EXPECT_EQ(scene.backend.request_count(), 0u);
                // A refusal of the input itself comes before the token: one that is due is not
                // refreshed for it.
                if (c.arguments.contains("stage_id") || c.arguments.contains("session_id")) {
                    // Signs in again with a token that is due; the refusal must repeat without any
                    // request, so no refresh was tried first.
                    scene.sign_in("tok-1", "ada@example.com", "ws-1", 1000);
                    EXPECT_EQ(scene.run_tool(tool, c.arguments), c.refused);
                    EXPECT_EQ(scene.backend.request_count(), 0u);
                }
            } else {
                const std::string pair(c.pair);
                // The pair reads "stage/session"; for example "s9/cs-9" splits at the slash into
                // s9 and cs-9.
                const std::string stage = pair.substr(0, pair.find('/'));
                const std::string session = pair.substr(pair.find('/') + 1);
                EXPECT_EQ(json::parse(answer)["stage_id"], stage);
                ASSERT_EQ(scene.backend.request_count(), 1u);
                // Checks that the path starts with the resolved stage and session, whichever
                // tool's suffix follows.
                EXPECT_EQ(scene.backend.last_request().path.rfind(
                              "/api/stages/" + stage + "/agent-sessions/" + session + "/tasks/", 0),
                          0u);
            }
            EXPECT_EQ(scene.context.read([](const state::UserContext& u) { return u; }), before);
        }
    }
}

// ---- The claim's activity row --------------------------------------------------------------------

TEST(ClaimActivity, WrittenForTheHandlersOwnBackendSessionOnly) {
    // A row is written when the backend answers the claim with a task or with 204. It carries the
    // context's effort and installation, the active workspace, the resolved stage, and the
    // handler's own registered backend session, never a session named in the input. No record, a
    // record without a backend id, or a refused claim writes nothing.
    const struct {
        const char* what;
        std::optional<std::optional<std::string>> registered;
        json arguments;
        FakeReply reply;
        std::optional<db::AgentActivity> row;
    } cases[] = {
        {"a claimed task", std::optional<std::string>("cs-1"), json::object(), FakeReply::json(kSparseTask),
         db::AgentActivity{db::current_directory_text(), "ws-1", "e1", "s1", "cs-1", "inst-1"}},
        {"nothing to claim still records", std::optional<std::string>("cs-1"), json::object(),
         FakeReply::text("", 204), db::AgentActivity{db::current_directory_text(), "ws-1", "e1", "s1", "cs-1", "inst-1"}},
        {"another session named: the handler's own id with the given stage", std::optional<std::string>("cs-1"),
         {{"stage_id", "s9"}, {"session_id", "cs-9"}}, FakeReply::text("", 204),
         db::AgentActivity{db::current_directory_text(), "ws-1", "e1", "s9", "cs-1", "inst-1"}},
        {"no registry record", std::nullopt, {{"stage_id", "s1"}, {"session_id", "cs-9"}}, FakeReply::text("", 204),
         std::nullopt},
        {"a record without a backend id", std::optional<std::optional<std::string>>(std::optional<std::string>()),
         {{"stage_id", "s1"}, {"session_id", "cs-9"}}, FakeReply::text("", 204), std::nullopt},
        {"a refused claim", std::optional<std::string>("cs-1"), json::object(), FakeReply::text("gone", 410),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TaskScene scene;
        // The effort and installation ids that the expected rows carry.
        scene.context.write([](state::UserContext& u) {
            u.active_effort_id = "e1";
            u.installation_id = "inst-1";
        });
        scene.enter_stage("s1");
        if (c.registered) scene.register_session(*c.registered);
        scene.backend.on("POST", ".*/tasks/claim", c.reply);
        const json answer = json::parse(scene.run_tool("claim_agent_task", c.arguments));
        // Only the 410 case must come back in the error form; the others answer normally.
        EXPECT_EQ(answer.contains("error"), c.reply.status == 410);
        const auto rows = scene.activity();
        if (c.row) {
            ASSERT_EQ(rows.size(), 1u);
            // The expected row takes its directory from current_directory_text, so only that value
            // and the ids are compared.
            EXPECT_EQ(rows[0].activity, *c.row);
        } else {
            EXPECT_TRUE(rows.empty());
        }
    }
}

TEST(ClaimActivity, AFailedRowLeavesTheAnswerAlone) {
    TaskScene scene;
    scene.register_session("cs-1");
    // Dropping the table makes the activity write fail, and the claim answer must be the same as
    // it is when the write succeeds.
    scene.sql("DROP TABLE agent_activity;");
    scene.backend.on("POST", ".*/tasks/claim", FakeReply::text("", 204));
    EXPECT_EQ(scene.run_tool("claim_agent_task", {{"stage_id", "s1"}, {"session_id", "cs-1"}}), R"({
  "stage_id": "s1",
  "session_id": "cs-1",
  "task": null,
  "message": "No ready tasks available for this session."
})");
}

// ---- Stages taken from the context ---------------------------------------------------------------

TEST(StageFromContext, TheActiveStageOrItsGuidance) {
    // Both stage tools fall back to the active stage only when stage_id is absent or null.
    for (const char* tool : {"list_stage_tasks", "stage_advanceable"}) {
        SCOPED_TRACE(tool);
        TaskScene scene;
        // With no stage anywhere, the refusal points to set_active_effort and no request goes out.
        EXPECT_EQ(scene.run_tool(tool, json::object()),
                  error_text("No stage_id provided and no active stage in context. Call set_active_effort first (it "
                             "auto-detects and enters the active stage)."));
        EXPECT_EQ(scene.backend.request_count(), 0u);

        scene.enter_stage("s1");
        // The patterns accept both s1 and s2, the context stage and the explicit one.
        scene.backend.on("GET", "/api/stages/s[12]/tasks", FakeReply::json("[]"));
        scene.backend.on("GET", "/api/stages/s[12]/advanceable", FakeReply::json(R"({"advanceable":true,"blocking_count":0})"));
        EXPECT_EQ(json::parse(scene.run_tool(tool, {{"stage_id", nullptr}}))["stage_id"], "s1");
        EXPECT_EQ(json::parse(scene.run_tool(tool, {{"stage_id", "s2"}}))["stage_id"], "s2");
        // An explicit stage_id is used for that call only; the context's stage stays unchanged.
        EXPECT_EQ(scene.context.read([](const state::UserContext& u) { return u.active_stage_id; }), "s1");
    }
}

// ---- Arguments ----------------------------------------------------------------------------------

using Binding = testing::ToolBindingTest;

TEST_F(Binding, TaskToolArguments) {
    // The row with an extra numeric stage_id and no message shows that get_task does not
    // type-check a member it does not take.
    expect_cases(get_task_tool(), {{R"({})", "missing field `task_id`"},
                                   {R"({"task_id":null})", "invalid type: null, expected a string"},
                                   {R"({"task_id":"t","stage_id":5})", nullptr}});
    expect_cases(approve_integrity_gate_tool(), {{R"({})", "missing field `task_id`"},
                                                 {R"({"task_id":"t"})", "missing field `justification`"},
                                                 {R"({"task_id":5,"justification":"j"})",
                                                  "invalid type: integer `5`, expected a string"}});
    expect_cases(link_task_artifact_tool(), {{R"({"task_id":"t","artifact_id":"a","link_kind":1})",
                                              "invalid type: integer `1`, expected a string"},
                                             {R"({"task_id":"t"})", "missing field `artifact_id`"}});
    // A wrong type is refused even for session_id, which the claim can otherwise take from the
    // context.
    expect_cases(claim_agent_task_tool(),
                 {{R"({"session_id":true})", "invalid type: boolean `true`, expected a string"}});
}

}  // namespace
}  // namespace vantrel::tools
