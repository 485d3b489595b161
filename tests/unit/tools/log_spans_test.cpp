// The spans of the tool bodies whose span carries more than the input: the calling session's own
// id before the input (a quoted text), and input texts after it (plain). Each body here raises a
// line inside its span: the refresh of a token that is due, or the warning of a failed push.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

#include "state/local_sessions.hpp"
#include "support/log_capture.hpp"
#include "tools/context/activate.hpp"
#include "tools/context/find_or_create.hpp"
#include "tools/signin/onboarding.hpp"
#include "tools/tasks/task_metrics.hpp"
#include "tools/tasks/tasks.hpp"
#include "unit/tools/context/context_scene.hpp"

namespace vantrel::tools {

using state::ToolEntry;

namespace {

using nlohmann::json;
using testing::LogCapture;

// True when a captured line shows `span` with exactly `fields` as its span.
bool shows_span(const LogCapture& log, const std::string& span, const std::string& fields) {
    return log.contains(" " + span + "{" + fields + "}: vantrel_tool::");
}

TEST(LogSpans, SessionIdBeforeTheInputAndInputTextsAfterIt) {
    testing::ContextScene scene;
    // Due an hour ago: every body that asks for the token logs the refresh inside its span.
    scene.sign_in("tok-1", "ada@example.com", "ws-1", 1000);
    const std::string session = "local_session_id=\"" + scene.server.session_id + "\" ";
    // A registered agent session: the metrics report is pushed, and the push fails.
    state::RegistrationValues values;
    values.cloud_session_id = "cs-1";
    state::store_registration(*scene.state, scene.server.session_id, std::move(values));

    const struct {
        ToolEntry (*build)();
        json arguments;
        const char* span;
        std::string fields;
    } cases[] = {
        {switch_workspace_tool, {{"workspace_id", "ws-2"}}, "do_switch_workspace",
         R"(input=SwitchWorkspaceInput { workspace_id: "ws-2" } workspace_id=ws-2)"},
        {activate_effort_tool, {{"query", "checkout"}}, "do_activate_effort",
         session + R"(input=ActivateEffortInput { query: Some("checkout"), effort_id: None, status_filter: None })"},
        {find_or_create_effort_tool, {{"query", "new checkout"}}, "do_find_or_create",
         session + R"(input=FindOrCreateEffortInput { query: "new checkout", proposed_category: None, )"
                   R"(category_confidence: None, effort_name: None, status_filter: None } query=new checkout)"},
        {claim_agent_task_tool, {{"stage_id", "s1"}, {"session_id", "cs-1"}}, "do_claim_agent_task",
         session + R"(input=ClaimAgentTaskInput { stage_id: Some("s1"), session_id: Some("cs-1") })"},
        {report_task_metrics_tool, {{"task_id", "t-1"}, {"vendor", "v"}}, "do_report_task_metrics",
         session + R"(input=ReportTaskMetricsInput { task_id: "t-1", vendor: "v", model: None, input_tokens: None, )"
                   R"(output_tokens: None, cache_read_tokens: None, cache_creation_tokens: None, )"
                   R"(duration_seconds: None, tool_call_count: None, turn_count: None } task_id=t-1)"},
    };
    for (const auto& c : cases) {
        const ToolEntry entry = c.build();
        SCOPED_TRACE(entry.name());
        LogCapture log;
        scene.run(entry, c.arguments);
        EXPECT_TRUE(shows_span(log, c.span, c.fields)) << ::testing::PrintToString(log.lines());
    }
}

}  // namespace
}  // namespace vantrel::tools
