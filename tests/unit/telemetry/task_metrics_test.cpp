// The task-metrics tools over the local table, and the push of a report to the agent session's
// backend id: what is stored, what is sent, and when a row counts as pushed.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <future>
#include <string>

#include "api/client.hpp"
#include "db/task_metrics.hpp"
#include "support/fake_backend.hpp"
#include "support/log_capture.hpp"
#include "support/tool_binding.hpp"
#include "tools/tasks/task_metrics.hpp"

namespace vantrel::telemetry {

using state::ToolEntry;
using tools::get_task_metrics_tool;
using tools::report_task_metrics_tool;

namespace {

using testing::FakeBackend;
using testing::FakeReply;
using testing::LogCapture;

// The push route carries the agent session's cloud id, so every test that expects a push registers
// its session as cs-1 to make requests land on this path.
constexpr const char* kMetricsPath = "/api/efforts/agent-sessions/cs-1/metrics";

// Each test gets a fresh fixture: the binding's state and server, a fake backend answering pushes
// with success by default, and one entry for each of the two tools.
class TaskMetricsTools : public testing::ToolBindingTest {
protected:
    void SetUp() override {
        // Pointing the API client at the fake backend is what lets tests count and inspect every
        // push.
        state->api_client = api::new_api_client(backend.base_url(), 30, "");
        // With success as the default, a test needs only tokens and a registered session to see a
        // row marked pushed; the failure tests replace this reply.
        backend.on("POST", kMetricsPath, FakeReply::json(R"({"ok":true})"));
    }

    // The first token is what a push sends as its bearer credential (checked as "Bearer tok-1"
    // below).
    void sign_in() { state->auth_tokens.set(db::StoredAuthTokens{"tok-1", "refresh-1", 4'000'000'000, std::nullopt, "u-1"}); }
    // The workspace, effort and stage set here are copied into each stored row and into the push
    // body; tests that skip this show those fields absent.
    void set_context() {
        state->active_workspace_id.set(std::string("ws-1"));
        server.context.write([](state::UserContext& c) {
            c.active_effort_id = "eff-1";
            c.active_stage_id = "stg-1";
        });
    }
    // A report is pushed only when this server's session entry carries a cloud session id and the
    // user is signed in; this fills in the first half.
    void register_agent_session(const std::string& cloud_session_id) {
        state->sessions.lock([&](state::SessionRegistry& registry) {
            registry[server.session_id].cloud_session_id = cloud_session_id;
        });
    }
    // Reads go through the same locked connection the tools use, so they see exactly what a tool
    // call committed.
    std::vector<db::TaskMetricsRow> rows(const std::string& task_id) {
        return state->db.lock([&](db::Connection& c) { return db::query_task_metrics(c, task_id); });
    }
    // Lets tests clear, drop or seed the table directly to force storage states the tools cannot
    // produce.
    void sql(const std::string& text) {
        state->db.lock([&](db::Connection& c) { c.execute_batch(text); });
    }

    FakeBackend backend;
    // Entries are built once per fixture and handed to run for each call.
    ToolEntry report = report_task_metrics_tool();
    ToolEntry get = get_task_metrics_tool();
};

// True when a WARN line (inside the tool's span) ends with `text`.
bool warned(const LogCapture& log, const std::string& text) {
    // Every captured message is scanned, so a match anywhere in the test's log window counts.
    for (const auto& m : log.messages()) {
        // rfind at position 0 is a starts-with test; the size check keeps compare from being given
        // a start position past the end of a short message, which would throw.
        if (m.rfind("WARN ", 0) == 0 && m.size() >= text.size() && m.compare(m.size() - text.size(), text.size(), text) == 0) return true;
    }
    return false;
}

// The report tool's exact pretty-printed answer; task id and source are fixed, so only the
// persisted flag differs, and it is false only when the local write fails.
std::string persisted_text(bool persisted) {
    return std::string("{\n  \"task_id\": \"t-1\",\n  \"source\": \"self_report\",\n  \"persisted\": ") +
           (persisted ? "true" : "false") + "\n}";
}

// Each pair is raw arguments and the decode error they must produce: integer counters refuse
// floats and strings, and the duration refuses a string.
TEST_F(TaskMetricsTools, ArgumentsThatDoNotDecode) {
    expect_cases(report, {
                             {"{}", "missing field `task_id`"},
                             {R"({"task_id":"t"})", "missing field `vendor`"},
                             {R"({"task_id":"t","vendor":null})", "invalid type: null, expected a string"},
                             {R"({"task_id":"t","vendor":"v","input_tokens":12.5})", "invalid type: floating point `12.5`, expected i64"},
                             {R"({"task_id":"t","vendor":"v","turn_count":"3"})", R"(invalid type: string "3", expected i64)"},
                             {R"({"task_id":"t","vendor":"v","duration_seconds":"3"})", R"(invalid type: string "3", expected f64)"},
                         });
    expect_cases(get, {{"{}", "missing field `task_id`"}, {R"({"task_id":5})", "invalid type: integer `5`, expected a string"}});
    // A decode failure stops the call before any push or local write.
    EXPECT_EQ(backend.request_count(), 0u);
    EXPECT_TRUE(rows("t").empty());
}

TEST_F(TaskMetricsTools, AReportWithoutAnAgentSessionIsStoredWithTheContextAndNotPushed) {
    sign_in();
    set_context();
    // The unknown member is ignored rather than rejected, and with no agent session the row is
    // still stored.
    EXPECT_EQ(run(report, R"({"task_id":"t-1","vendor":"anthropic","unknown":1})"), persisted_text(true));
    EXPECT_EQ(backend.request_count(), 0u);
    auto stored = rows("t-1");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].vendor, "anthropic");
    // Counters and names left out of the arguments are stored as nulls, not zeros.
    EXPECT_EQ(stored[0].model, std::nullopt);
    EXPECT_EQ(stored[0].input_tokens, std::nullopt);
    EXPECT_EQ(stored[0].duration_seconds, std::nullopt);
    EXPECT_EQ(stored[0].source, "self_report");
    EXPECT_EQ(stored[0].workspace_id, "ws-1");
    EXPECT_EQ(stored[0].effort_id, "eff-1");
    EXPECT_EQ(stored[0].stage_id, "stg-1");
    // No session was registered, so the row has no cloud id and stays unpushed.
    EXPECT_EQ(stored[0].cloud_session_id, std::nullopt);
    EXPECT_EQ(stored[0].claude_session_id, std::nullopt);
    EXPECT_EQ(stored[0].pushed_to_cloud, 0);
}

TEST_F(TaskMetricsTools, AReportInASignedInAgentSessionIsPushedAndMarked) {
    sign_in();
    set_context();
    register_agent_session("cs-1");
    // A negative counter such as cache_creation_tokens -1 is accepted and passed through
    // unchanged.
    EXPECT_EQ(run(report, R"({"task_id":"t-1","vendor":"openai","model":"gpt-4o","input_tokens":10,"output_tokens":20,)"
                          R"("cache_read_tokens":0,"cache_creation_tokens":-1,"duration_seconds":12,"tool_call_count":3,"turn_count":2})"),
              persisted_text(true));
    ASSERT_EQ(backend.request_count(), 1u);
    auto sent = backend.last_request();
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.path, kMetricsPath);
    // The body lists the given fields in a fixed order, then the source, then the context ids; the
    // integer duration 12 goes out as the float 12.0.
    EXPECT_EQ(sent.body,
              R"({"task_id":"t-1","vendor":"openai","model":"gpt-4o","input_tokens":10,"output_tokens":20,"cache_read_tokens":0,)"
              R"("cache_creation_tokens":-1,"duration_seconds":12.0,"tool_call_count":3,"turn_count":2,"source":"self_report",)"
              R"("workspace_id":"ws-1","effort_id":"eff-1","stage_id":"stg-1"})");
    EXPECT_EQ(sent.header("authorization"), "Bearer tok-1");
    // The workspace travels both in the body and as a header.
    EXPECT_EQ(sent.header("x-workspace-id"), "ws-1");
    EXPECT_EQ(sent.header("content-type"), "application/json");
    auto stored = rows("t-1");
    ASSERT_EQ(stored.size(), 1u);
    // A successful push stores the session's cloud id and sets the pushed flag to 1.
    EXPECT_EQ(stored[0].cloud_session_id, "cs-1");
    EXPECT_EQ(stored[0].pushed_to_cloud, 1);
}

// Without a working context the context ids are left out of the body entirely, not sent as nulls,
// and the workspace header is dropped.
TEST_F(TaskMetricsTools, APushBodyCarriesOnlyWhatIsPresent) {
    sign_in();
    register_agent_session("cs-1");
    run(report, R"({"task_id":"t-1","vendor":"cursor"})");
    ASSERT_EQ(backend.request_count(), 1u);
    EXPECT_EQ(backend.last_request().body, R"({"task_id":"t-1","vendor":"cursor","source":"self_report"})");
    EXPECT_FALSE(backend.last_request().has_header("x-workspace-id"));
}

// Signed out, the row still records the registered session's cloud id, but no request is made and
// the flag stays 0.
TEST_F(TaskMetricsTools, SignedOutNothingIsPushed) {
    register_agent_session("cs-1");
    EXPECT_EQ(run(report, R"({"task_id":"t-1","vendor":"v"})"), persisted_text(true));
    EXPECT_EQ(backend.request_count(), 0u);
    auto stored = rows("t-1");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].cloud_session_id, "cs-1");
    EXPECT_EQ(stored[0].pushed_to_cloud, 0);
}

// Each failing status yields its own warning text: 404 reads as endpoint not found, 401 as an
// expired token, and others as a plain API error; none of them fails the call.
TEST_F(TaskMetricsTools, AFailedPushLeavesTheRowUnpushed) {
    struct PushCase {
        FakeReply reply;
        std::string warning;
    } cases[] = {
        {FakeReply::text("gone", 404),
         "vantrel_tool::telemetry::cloud: telemetry cloud push: endpoint not found (404) — backend not yet deployed task_id=t-1"},
        {FakeReply::text("boom", 500),
         "vantrel_tool::telemetry::cloud: telemetry cloud push failed (non-fatal) task_id=t-1 error=API error 500: boom"},
        {FakeReply::text("expired", 401),
         "vantrel_tool::telemetry::cloud: telemetry cloud push failed (non-fatal) task_id=t-1 error=Token expired — run vantrel_login to re-authenticate"},
    };
    sign_in();
    register_agent_session("cs-1");
    for (const auto& c : cases) {
        // Emptying the table makes each case start with no row, so exactly one row is checked.
        sql("DELETE FROM task_metrics");
        backend.on("POST", kMetricsPath, c.reply);
        // Clearing recorded requests makes the count of one per case rather than cumulative.
        backend.clear_requests();
        // A fresh capture per case means a warning from an earlier case cannot satisfy this one.
        LogCapture log;
        EXPECT_EQ(run(report, R"({"task_id":"t-1","vendor":"v"})"), persisted_text(true)) << c.warning;
        EXPECT_EQ(backend.request_count(), 1u) << "one attempt, no retry";
        EXPECT_TRUE(warned(log, c.warning)) << ::testing::PrintToString(log.messages());
        auto stored = rows("t-1");
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(stored[0].pushed_to_cloud, 0) << c.warning;
    }
}

// Reports for one task overwrite a single row, and each write resets the pushed flag until that
// write's own push succeeds.
TEST_F(TaskMetricsTools, ALaterReportReplacesTheValuesAndOnlyItsOwnPushMarksThem) {
    sign_in();
    register_agent_session("cs-1");
    run(report, R"({"task_id":"t-1","vendor":"v","model":"m","input_tokens":5})");
    ASSERT_EQ(rows("t-1").at(0).pushed_to_cloud, 1);

    backend.on("POST", kMetricsPath, FakeReply::text("down", 503));
    // The second report's push gets 503, so the row holds new values the backend never received.
    run(report, R"({"task_id":"t-1","vendor":"w","output_tokens":7})");
    auto stored = rows("t-1");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].vendor, "w");
    // Fields absent from the later report become null; values are not merged.
    EXPECT_EQ(stored[0].model, std::nullopt) << "an absent value replaces the earlier one";
    EXPECT_EQ(stored[0].input_tokens, std::nullopt);
    EXPECT_EQ(stored[0].output_tokens, 7);
    EXPECT_EQ(stored[0].pushed_to_cloud, 0) << "the backend holds the earlier values only";

    backend.on("POST", kMetricsPath, FakeReply::json(R"({"ok":true})"));
    run(report, R"({"task_id":"t-1","vendor":"w","output_tokens":8})");
    EXPECT_EQ(rows("t-1").at(0).pushed_to_cloud, 1);
    // Three reports made three pushes, one each, with no retry of the failed one.
    EXPECT_EQ(backend.request_count(), 3u);
}

// Two reports for one task overlap: the first one's push is answered 200 only after the second
// report has written its values over the row and failed to push them. The backend holds the first
// values, the row the second's, so the row stays unpushed.
TEST_F(TaskMetricsTools, APushAnsweredAfterAnotherReportWroteTheRowDoesNotMarkIt) {
    sign_in();
    register_agent_session("cs-1");
    // A held reply is kept back by the fake backend until release_held, letting the first push
    // stay in flight while the second report runs.
    FakeReply held_ok = FakeReply::json(R"({"ok":true})");
    held_ok.held = true;
    // The handler tells the two pushes apart by the vendor in the body: only the first report's
    // push gets the held success, the second's gets 500.
    backend.on("POST", kMetricsPath, [held_ok](const testing::RecordedRequest& request) {
        if (request.body.find(R"("vendor":"first")") != std::string::npos) return held_ok;
        return FakeReply::text("boom", 500);
    });
    // The first report runs on its own thread because its push blocks until the held reply is
    // released.
    std::future<std::string> first = std::async(std::launch::async, [&] {
        return run(report, R"({"task_id":"t-1","vendor":"first","input_tokens":1})");
    });
    // This guard releases the held reply when the test exits early on a failed assertion, so the
    // future's destructor, which waits for the async task, does not hang.
    struct ReleaseHeld {
        FakeBackend& backend;
        ~ReleaseHeld() { backend.release_held(); }
    } release_on_exit{backend};
    // Waiting until one request is held means the first report has already written its row and is
    // mid-push.
    ASSERT_TRUE(backend.wait_for_held(1));

    // The second report overwrites the row and its push fails, leaving the flag 0.
    EXPECT_EQ(run(report, R"({"task_id":"t-1","vendor":"second","input_tokens":2})"), persisted_text(true));
    // Now the first push is answered 200; it must not mark a row whose values came from the second
    // report.
    backend.release_held();
    EXPECT_EQ(first.get(), persisted_text(true));

    // Two requests, one per report, and no retries.
    EXPECT_EQ(backend.request_count(), 2u);
    auto stored = rows("t-1");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].vendor, "second");
    EXPECT_EQ(stored[0].input_tokens, 2);
    EXPECT_EQ(stored[0].pushed_to_cloud, 0) << "the backend holds the first report's values only";
}

// The push is attempted only after a successful local write, so a failed write yields persisted
// false and no request.
TEST_F(TaskMetricsTools, AFailedLocalWriteIsReportedAndNotPushed) {
    sign_in();
    register_agent_session("cs-1");
    sql("DROP TABLE task_metrics");
    LogCapture log;
    EXPECT_EQ(run(report, R"({"task_id":"t-1","vendor":"v"})"), persisted_text(false));
    EXPECT_EQ(backend.request_count(), 0u);
    EXPECT_TRUE(warned(log, "vantrel_tool::telemetry: telemetry: local write failed task_id=t-1 error=no such table: task_metrics"))
        << ::testing::PrintToString(log.messages());
}

TEST_F(TaskMetricsTools, RowsOfEverySourceNewestFirst) {
    // A task with no rows answers an empty array rather than an error.
    EXPECT_EQ(run(get, R"({"task_id":"t-1"})"), "{\n  \"task_id\": \"t-1\",\n  \"rows\": []\n}");
    // Seeded rows cover a hook row with every column filled, a self-reported row with nulls, and a
    // row of another task that must not appear.
    sql("INSERT INTO task_metrics (task_id, vendor, model, input_tokens, output_tokens, cache_read_tokens, "
        "cache_creation_tokens, duration_seconds, tool_call_count, turn_count, source, workspace_id, effort_id, stage_id, "
        "cloud_session_id, claude_session_id, pushed_to_cloud, captured_at) VALUES "
        "('t-1', 'anthropic', 'claude', 1, 2, 3, 4, 1.5, 5, 6, 'hook', 'ws', 'ef', 'st', 'cs', 'cl', 1, 1700000000), "
        "('t-1', 'openai', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 'self_report', NULL, NULL, NULL, NULL, NULL, 0, 1700000100), "
        "('t-2', 'other', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, 'self_report', NULL, NULL, NULL, NULL, NULL, 0, 1700000200)");
    // The extra effort_id argument is ignored; rows come newest captured_at first, every column
    // listed with nulls kept and the pushed flag as stored.
    EXPECT_EQ(run(get, R"({"task_id":"t-1","effort_id":"ignored"})"), R"({
  "task_id": "t-1",
  "rows": [
    {
      "task_id": "t-1",
      "vendor": "openai",
      "model": null,
      "input_tokens": null,
      "output_tokens": null,
      "cache_read_tokens": null,
      "cache_creation_tokens": null,
      "duration_seconds": null,
      "tool_call_count": null,
      "turn_count": null,
      "source": "self_report",
      "workspace_id": null,
      "effort_id": null,
      "stage_id": null,
      "cloud_session_id": null,
      "claude_session_id": null,
      "pushed_to_cloud": 0,
      "captured_at": 1700000100
    },
    {
      "task_id": "t-1",
      "vendor": "anthropic",
      "model": "claude",
      "input_tokens": 1,
      "output_tokens": 2,
      "cache_read_tokens": 3,
      "cache_creation_tokens": 4,
      "duration_seconds": 1.5,
      "tool_call_count": 5,
      "turn_count": 6,
      "source": "hook",
      "workspace_id": "ws",
      "effort_id": "ef",
      "stage_id": "st",
      "cloud_session_id": "cs",
      "claude_session_id": "cl",
      "pushed_to_cloud": 1,
      "captured_at": 1700000000
    }
  ]
})");
    // Reading never calls the backend.
    EXPECT_EQ(backend.request_count(), 0u);
}

TEST_F(TaskMetricsTools, ReadingWhenTheDatabaseFails) {
    sql("DROP TABLE task_metrics");
    // A read failure comes back as a tool answer with an error member, not as a protocol error.
    EXPECT_EQ(run(get, R"({"task_id":"t-1"})"), R"({"error": "no such table: task_metrics"})");
}

}  // namespace
}  // namespace vantrel::telemetry
