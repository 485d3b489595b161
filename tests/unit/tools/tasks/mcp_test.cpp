// The task tools through the built program over standard input and output: a stage's tasks
// listed, a gated task refused and then completed once its gate is approved.

#include <gtest/gtest.h>

#include <string>

#include "support/fake_backend.hpp"
#include "support/stdio_session.hpp"

namespace vantrel::tools {
namespace {

using testing::FakeReply;

// Runs the task tools through a StdioSession started with a stored sign-in (token tok, workspace
// ws-1), against backend routes for a stage's task list, a task whose integrity gate is pending
// review, and the gate approval. It expects update_task_status to refuse completion while the gate
// is unapproved, and expects approve_integrity_gate to succeed and reach the backend with the
// stored token as its bearer.
TEST(TaskToolsOverStdio, ListThenCompletePastTheGate) {
    testing::FakeBackend backend;
    // Left without its closing brace so the list and detail replies can each close it, the detail
    // reply adding the gate status.
    const std::string task = R"({"id":"t1","stage_id":"s1","title":"Ship it","workforce_type":"agent","status":"in_progress",
        "is_required":true,"auto_start":false,"depends_on":[],"policy_tags":[],"from_flow":false,
        "integrity_gate_required":true)";
    backend.on("GET", "/api/stages/s1/tasks", FakeReply::json("[" + task + "}]"));
    backend.on("GET", "/api/tasks/t1", FakeReply::json(task + R"(,"integrity_gate_status":"pending_review"})"));
    backend.on("POST", "/api/tasks/t1/integrity-gate/approve", FakeReply::json("{}"));
    testing::StdioSession mcp(backend.base_url(), [](const testing::TempDir& dir) { testing::store_sign_in(dir, "tok", "ws-1"); });

    auto listed = mcp.document("list_stage_tasks", {{"stage_id", "s1"}});
    ASSERT_EQ(listed["tasks"].size(), 1u) << listed.dump();
    EXPECT_EQ(listed["tasks"][0]["title"], "Ship it");

    // The refusal comes back as the tool's text and not as a protocol error.
    EXPECT_EQ(mcp.text("update_task_status", {{"task_id", "t1"}, {"status", "complete"}}),
              R"({"error": "Task 'Ship it' currently has an unapproved integrity gate (status: pending_review). Use )"
              R"(approve_integrity_gate instead of update_task_status to complete it."})");
    EXPECT_EQ(mcp.text("approve_integrity_gate", {{"task_id", "t1"}, {"justification", "checked"}}),
              "{\n  \"task_id\": \"t1\"\n}");
    EXPECT_EQ(backend.last_api_request().path, "/api/tasks/t1/integrity-gate/approve");
    EXPECT_EQ(backend.last_api_request().header("Authorization"), "Bearer tok");
}

}  // namespace
}  // namespace vantrel::tools
