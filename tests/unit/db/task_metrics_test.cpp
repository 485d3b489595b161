// Task metrics: upsert, the pushed flag, several sources per task, absent values, and errors.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "db/task_metrics.hpp"
#include "db_test_support.hpp"

namespace vantrel::db {
namespace {

using testing::DbFixture;
using testing::error_of;
using testing::query_rows;

using DbTaskMetrics = DbFixture;

// Whole seconds since the epoch, the unit of captured_at; calls before and after an upsert bracket
// its timestamp.
std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Fills every field. The base offsets each counter, so reports with different bases differ in all
// of them: base 100 gives input_tokens 101 through turn_count 106. duration_seconds is always
// 12.25.
NewTaskMetrics full_metrics(const std::string& task_id, const std::string& source, std::int64_t base) {
    return NewTaskMetrics{
        .task_id = task_id,
        .vendor = "vendor-a",
        .model = "model-x",
        .input_tokens = base + 1,
        .output_tokens = base + 2,
        .cache_read_tokens = base + 3,
        .cache_creation_tokens = base + 4,
        .duration_seconds = 12.25,
        .tool_call_count = base + 5,
        .turn_count = base + 6,
        .source = source,
        .workspace_id = "ws-1",
        .effort_id = "eff-1",
        .stage_id = "stage-1",
        .cloud_session_id = "cloud-1",
        .claude_session_id = "agent-1",
    };
}

// The row as query_task_metrics should give it back.
TaskMetricsRow row_of(const NewTaskMetrics& m, std::int64_t pushed, std::int64_t captured_at) {
    // Positional initialization, so the order must follow TaskMetricsRow's members, with the
    // pushed flag and captured_at last.
    return TaskMetricsRow{m.task_id,          m.vendor,       m.model,          m.input_tokens,
                          m.output_tokens,    m.cache_read_tokens, m.cache_creation_tokens, m.duration_seconds,
                          m.tool_call_count,  m.turn_count,   m.source,         m.workspace_id,
                          m.effort_id,        m.stage_id,     m.cloud_session_id, m.claude_session_id,
                          pushed,             captured_at};
}

TEST_F(DbTaskMetrics, NewRowRoundTripsUnpushedAndCapturedNow) {
    const NewTaskMetrics metrics = full_metrics("task-1", "self_reported", 100);
    const std::int64_t before = unix_now();
    upsert_task_metrics(db, metrics);
    const std::int64_t after = unix_now();

    auto rows = query_task_metrics(db, "task-1");
    ASSERT_EQ(rows.size(), 1u);
    // captured_at must fall between the two readings of the clock, taken in whole seconds.
    EXPECT_GE(rows[0].captured_at, before);
    EXPECT_LE(rows[0].captured_at, after);
    // captured_at is copied from the row itself, since the exact second cannot be known in
    // advance.
    EXPECT_EQ(rows[0], row_of(metrics, 0, rows[0].captured_at));
    // typeof shows captured_at is stored as an integer and duration_seconds as a real, not as
    // text.
    EXPECT_EQ(query_rows(db, "SELECT typeof(captured_at) || '|' || typeof(duration_seconds) FROM task_metrics"),
              (std::vector<std::string>{"integer|real"}));
}

TEST_F(DbTaskMetrics, ALaterUpsertReplacesTheValuesAndClearsThePushedFlag) {
    const NewTaskMetrics first = full_metrics("task-1", "transcript", 100);
    upsert_task_metrics(db, first);
    mark_pushed(db, first);
    ASSERT_EQ(query_task_metrics(db, "task-1").at(0).pushed_to_cloud, 1);
    // Setting captured_at back to 1000 makes the new timestamp from the next upsert visibly
    // larger.
    db.execute_batch("UPDATE task_metrics SET captured_at = 1000");

    // Same task and source, so this report replaces the first one. Its vendor and duration change,
    // and its model and stage_id become absent.
    NewTaskMetrics second = full_metrics("task-1", "transcript", 500);
    second.vendor = "vendor-b";
    second.model = std::nullopt;
    second.duration_seconds = 3.0;
    second.stage_id = std::nullopt;
    upsert_task_metrics(db, second);

    auto rows = query_task_metrics(db, "task-1");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_GT(rows[0].captured_at, 1000);
    // The backend has not been given these values yet.
    EXPECT_EQ(rows[0].pushed_to_cloud, 0);
    // The absent model and stage_id replace the old values; they are not kept from the first
    // report.
    EXPECT_EQ(rows[0], row_of(second, 0, rows[0].captured_at));
}

// A push marks the row only while it holds what that push sent: a report written over it in the
// meantime, differing in any one value (a value and an absent one included), keeps the mark clear.
TEST_F(DbTaskMetrics, AMarkSetsThePushedFlagOnlyOnTheValuesThatWerePushed) {
    // Only the key fields and vendor are set and every optional is absent; the "model given" case
    // starts from this.
    NewTaskMetrics bare;
    bare.task_id = "task-1";
    bare.vendor = "vendor-a";
    bare.source = "self_reported";
    // Each case has a pushed report and a change that makes a later report differ from it in
    // exactly one field.
    const struct {
        const char* what;
        NewTaskMetrics pushed;
        void (*change)(NewTaskMetrics&);
    } cases[] = {
        {"vendor", full_metrics("task-1", "self_reported", 100), [](NewTaskMetrics& m) { m.vendor = "vendor-b"; }},
        {"model absent", full_metrics("task-1", "self_reported", 100), [](NewTaskMetrics& m) { m.model.reset(); }},
        {"model given", bare, [](NewTaskMetrics& m) { m.model = "model-x"; }},
        {"input_tokens", full_metrics("task-1", "self_reported", 100), [](NewTaskMetrics& m) { m.input_tokens = 0; }},
        {"output_tokens", full_metrics("task-1", "self_reported", 100), [](NewTaskMetrics& m) { m.output_tokens = 0; }},
        {"cache_read_tokens", full_metrics("task-1", "self_reported", 100),
         [](NewTaskMetrics& m) { m.cache_read_tokens = 0; }},
        {"cache_creation_tokens", full_metrics("task-1", "self_reported", 100),
         [](NewTaskMetrics& m) { m.cache_creation_tokens = 0; }},
        {"duration_seconds", full_metrics("task-1", "self_reported", 100),
         [](NewTaskMetrics& m) { m.duration_seconds = 12.5; }},
        {"tool_call_count", full_metrics("task-1", "self_reported", 100), [](NewTaskMetrics& m) { m.tool_call_count = 0; }},
        {"turn_count", full_metrics("task-1", "self_reported", 100), [](NewTaskMetrics& m) { m.turn_count = 0; }},
        {"workspace_id", full_metrics("task-1", "self_reported", 100), [](NewTaskMetrics& m) { m.workspace_id = "ws-2"; }},
        {"effort_id", full_metrics("task-1", "self_reported", 100), [](NewTaskMetrics& m) { m.effort_id.reset(); }},
        {"stage_id", full_metrics("task-1", "self_reported", 100), [](NewTaskMetrics& m) { m.stage_id = "stage-2"; }},
        {"cloud_session_id", full_metrics("task-1", "self_reported", 100),
         [](NewTaskMetrics& m) { m.cloud_session_id = "cloud-2"; }},
        {"claude_session_id", full_metrics("task-1", "self_reported", 100),
         [](NewTaskMetrics& m) { m.claude_session_id.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the table keeps one case's row from affecting the next.
        db.execute_batch("DELETE FROM task_metrics");
        NewTaskMetrics later = c.pushed;
        c.change(later);
        // The pushed values are overwritten before the mark arrives, so marking with them must
        // leave the flag at 0. Marking with the values now stored sets it to 1.
        upsert_task_metrics(db, c.pushed);
        upsert_task_metrics(db, later);
        mark_pushed(db, c.pushed);
        EXPECT_EQ(query_task_metrics(db, "task-1").at(0).pushed_to_cloud, 0);
        mark_pushed(db, later);
        EXPECT_EQ(query_task_metrics(db, "task-1").at(0).pushed_to_cloud, 1);
    }
    // The same values written again are the values pushed, absent ones included.
    for (const NewTaskMetrics& same : {bare, full_metrics("task-1", "self_reported", 100)}) {
        // Writing identical values twice leaves nothing unpushed, with absent fields matching
        // absent ones.
        db.execute_batch("DELETE FROM task_metrics");
        upsert_task_metrics(db, same);
        upsert_task_metrics(db, same);
        mark_pushed(db, same);
        EXPECT_EQ(query_task_metrics(db, "task-1").at(0).pushed_to_cloud, 1);
    }
}

// One task with two sources keeps two rows; task-2's row must not appear in task-1's results.
TEST_F(DbTaskMetrics, TwoSourcesKeepTwoRowsNewestFirst) {
    const NewTaskMetrics self = full_metrics("task-1", "self_reported", 100);
    const NewTaskMetrics transcript = full_metrics("task-1", "transcript", 200);
    upsert_task_metrics(db, self);
    upsert_task_metrics(db, transcript);
    upsert_task_metrics(db, full_metrics("task-2", "self_reported", 300));
    // Fixed timestamps decide the order: self_reported at 2000 is newer, so it is expected before
    // transcript at 1000.
    db.execute_batch(
        "UPDATE task_metrics SET captured_at = 2000 WHERE source = 'self_reported';"
        "UPDATE task_metrics SET captured_at = 1000 WHERE source = 'transcript';");

    EXPECT_EQ(query_task_metrics(db, "task-1"),
              (std::vector<TaskMetricsRow>{row_of(self, 0, 2000), row_of(transcript, 0, 1000)}));

    // Only the transcript row, rows[1] in newest-first order, is marked; the self_reported row
    // keeps 0.
    mark_pushed(db, transcript);
    auto rows = query_task_metrics(db, "task-1");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].pushed_to_cloud, 0);
    EXPECT_EQ(rows[1].pushed_to_cloud, 1);
}

TEST_F(DbTaskMetrics, AbsentValuesAreStoredAsNullAndReadBackAbsent) {
    NewTaskMetrics bare;
    bare.task_id = "task-1";
    bare.vendor = "vendor-a";
    bare.source = "otlp";
    upsert_task_metrics(db, bare);

    // All 13 optional columns are quoted and joined into one string, so any value stored instead
    // of NULL shows in the result.
    EXPECT_EQ(query_rows(db, "SELECT quote(model) || quote(input_tokens) || quote(output_tokens) || "
                             "quote(cache_read_tokens) || quote(cache_creation_tokens) || quote(duration_seconds) || "
                             "quote(tool_call_count) || quote(turn_count) || quote(workspace_id) || quote(effort_id) || "
                             "quote(stage_id) || quote(cloud_session_id) || quote(claude_session_id) FROM task_metrics"),
              (std::vector<std::string>{"NULLNULLNULLNULLNULLNULLNULLNULLNULLNULLNULLNULLNULL"}));
    auto rows = query_task_metrics(db, "task-1");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], row_of(bare, 0, rows[0].captured_at));
}

// A task with no rows gives an empty vector. Marking a task and source pair with no row changes
// nothing and does not throw, so the one stored row stays at 0.
TEST_F(DbTaskMetrics, UnknownTaskAndUnknownPairAreNotErrors) {
    upsert_task_metrics(db, full_metrics("task-1", "self_reported", 100));
    EXPECT_EQ(query_task_metrics(db, "task-unknown"), std::vector<TaskMetricsRow>{});
    mark_pushed(db, full_metrics("task-1", "transcript", 100));
    mark_pushed(db, full_metrics("task-unknown", "self_reported", 100));
    EXPECT_EQ(query_rows(db, "SELECT quote(pushed_to_cloud) FROM task_metrics"), (std::vector<std::string>{"0"}));
}

TEST_F(DbTaskMetrics, ValueOfTheWrongKindFailsTheQuery) {
    upsert_task_metrics(db, full_metrics("task-1", "self_reported", 100));
    // Writing text into an integer column makes the stored row unreadable by the strict reads.
    db.execute_batch("UPDATE task_metrics SET input_tokens = 'many'");
    Error error = error_of([&] { query_task_metrics(db, "task-1"); });
    // Column 3 is input_tokens' place in the query's column list, and no causes are added around
    // the read error.
    EXPECT_EQ(error.message(), "column 3 (input_tokens) holds TEXT where INTEGER was expected");
    EXPECT_TRUE(error.causes().empty());
}

TEST_F(DbTaskMetrics, DroppedTableGivesTheBareSqliteError) {
    db.execute_batch("DROP TABLE task_metrics;");
    // All three calls fail with SQLite's message alone, without any added context.
    for (Error error : {error_of([&] { upsert_task_metrics(db, full_metrics("task-1", "self_reported", 1)); }),
                        error_of([&] { query_task_metrics(db, "task-1"); }),
                        error_of([&] { mark_pushed(db, full_metrics("task-1", "self_reported", 1)); })}) {
        EXPECT_EQ(error.message(), "no such table: task_metrics");
        EXPECT_TRUE(error.causes().empty());
    }
}

}  // namespace
}  // namespace vantrel::db
