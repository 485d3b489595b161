#pragma once
// Agent-reported metrics of tasks, one row per (task_id, source), with a flag that says whether
// the row was pushed to the backend. The caller holds the database mutex; nothing here locks.
// Every error is the SqliteError itself.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"
#include "serde/describe.hpp"

namespace vantrel::db {

struct NewTaskMetrics {
    std::string task_id;
    std::string vendor;
    std::optional<std::string> model;
    std::optional<std::int64_t> input_tokens;
    std::optional<std::int64_t> output_tokens;
    std::optional<std::int64_t> cache_read_tokens;
    std::optional<std::int64_t> cache_creation_tokens;
    std::optional<double> duration_seconds;
    std::optional<std::int64_t> tool_call_count;
    std::optional<std::int64_t> turn_count;
    std::string source;
    std::optional<std::string> workspace_id;
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
    std::optional<std::string> cloud_session_id;
    std::optional<std::string> claude_session_id;

    bool operator==(const NewTaskMetrics&) const = default;
};

struct TaskMetricsRow {
    std::string task_id;
    std::string vendor;
    std::optional<std::string> model;
    std::optional<std::int64_t> input_tokens;
    std::optional<std::int64_t> output_tokens;
    std::optional<std::int64_t> cache_read_tokens;
    std::optional<std::int64_t> cache_creation_tokens;
    std::optional<double> duration_seconds;
    std::optional<std::int64_t> tool_call_count;
    std::optional<std::int64_t> turn_count;
    std::string source;
    std::optional<std::string> workspace_id;
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
    std::optional<std::string> cloud_session_id;
    std::optional<std::string> claude_session_id;
    std::int64_t pushed_to_cloud = 0;  // 0 or 1
    std::int64_t captured_at = 0;      // Unix seconds

    bool operator==(const TaskMetricsRow&) const = default;
};
// The JSON form of a stored row: the eighteen columns in table order, an absent value as null.
inline auto describe(serde::of<TaskMetricsRow>) {
    return serde::record<TaskMetricsRow>(
        "TaskMetricsRow",
        serde::field("task_id", &TaskMetricsRow::task_id),
        serde::field("vendor", &TaskMetricsRow::vendor),
        serde::field("model", &TaskMetricsRow::model),
        serde::field("input_tokens", &TaskMetricsRow::input_tokens),
        serde::field("output_tokens", &TaskMetricsRow::output_tokens),
        serde::field("cache_read_tokens", &TaskMetricsRow::cache_read_tokens),
        serde::field("cache_creation_tokens", &TaskMetricsRow::cache_creation_tokens),
        serde::field("duration_seconds", &TaskMetricsRow::duration_seconds),
        serde::field("tool_call_count", &TaskMetricsRow::tool_call_count),
        serde::field("turn_count", &TaskMetricsRow::turn_count),
        serde::field("source", &TaskMetricsRow::source),
        serde::field("workspace_id", &TaskMetricsRow::workspace_id),
        serde::field("effort_id", &TaskMetricsRow::effort_id),
        serde::field("stage_id", &TaskMetricsRow::stage_id),
        serde::field("cloud_session_id", &TaskMetricsRow::cloud_session_id),
        serde::field("claude_session_id", &TaskMetricsRow::claude_session_id),
        serde::field("pushed_to_cloud", &TaskMetricsRow::pushed_to_cloud),
        serde::field("captured_at", &TaskMetricsRow::captured_at));
}

// Inserts the row of (task_id, source), or replaces every value of an existing one (absent ones
// become NULL). Either way the row is unpushed: the backend does not have these values until a
// push of them succeeds (mark_pushed). captured_at becomes now.
void upsert_task_metrics(Connection& connection, const NewTaskMetrics& metrics);

// Every row of the task, newest captured_at first; empty for an unknown task.
std::vector<TaskMetricsRow> query_task_metrics(Connection& connection, std::string_view task_id);

// Sets pushed_to_cloud on the row of (pushed.task_id, pushed.source) if it still holds every value
// of `pushed` as upsert_task_metrics wrote them: a row that a later write has changed since keeps
// its mark clear, for the backend does not have those values. No such row is no error.
void mark_pushed(Connection& connection, const NewTaskMetrics& pushed);

}  // namespace vantrel::db
