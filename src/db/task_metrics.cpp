/*
 * Stores and reads agent-reported task metrics in the task_metrics table through statements
 * prepared on the caller's connection. The upsert and the push mark share one binder, so the
 * sixteen reported values take the same parameter numbers ?1-?16 in both statements. The upsert
 * clears pushed_to_cloud on every write, and mark_pushed sets it again only while every bound
 * value still matches. Reads return a task's rows newest first, with each nullable column read as
 * an optional.
 */
#include "db/task_metrics.hpp"

namespace vantrel::db {

namespace {
// Binds the sixteen values of a report to ?1-?16, in table order.
void bind_metrics(Statement& statement, const NewTaskMetrics& metrics) {
    // bind_all numbers its arguments in the order given, so this order is the parameter order of
    // both SQL texts below: task_id is ?1, source is ?11 and claude_session_id is ?16. Moving one
    // argument would bind its value to another column.
    statement.bind_all(metrics.task_id, metrics.vendor, metrics.model, metrics.input_tokens, metrics.output_tokens,
                       metrics.cache_read_tokens, metrics.cache_creation_tokens, metrics.duration_seconds,
                       metrics.tool_call_count, metrics.turn_count, metrics.source, metrics.workspace_id,
                       metrics.effort_id, metrics.stage_id, metrics.cloud_session_id, metrics.claude_session_id);
}
}  // namespace

// SQLite accepts ON CONFLICT(task_id, source) only when the table has a unique index or key on
// exactly these columns; otherwise prepare throws a SqliteError.
void upsert_task_metrics(Connection& connection, const NewTaskMetrics& metrics) {
    Statement upsert = connection.prepare(
        "INSERT INTO task_metrics (task_id, vendor, model, input_tokens, output_tokens, cache_read_tokens, "
        "cache_creation_tokens, duration_seconds, tool_call_count, turn_count, source, workspace_id, effort_id, "
        "stage_id, cloud_session_id, claude_session_id, pushed_to_cloud, captured_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, 0, strftime('%s','now')) "
        "ON CONFLICT(task_id, source) DO UPDATE SET vendor = excluded.vendor, model = excluded.model, "
        "input_tokens = excluded.input_tokens, output_tokens = excluded.output_tokens, "
        "cache_read_tokens = excluded.cache_read_tokens, cache_creation_tokens = excluded.cache_creation_tokens, "
        "duration_seconds = excluded.duration_seconds, tool_call_count = excluded.tool_call_count, "
        "turn_count = excluded.turn_count, workspace_id = excluded.workspace_id, effort_id = excluded.effort_id, "
        "stage_id = excluded.stage_id, cloud_session_id = excluded.cloud_session_id, "
        "claude_session_id = excluded.claude_session_id, pushed_to_cloud = 0, captured_at = excluded.captured_at");
    bind_metrics(upsert, metrics);
    upsert.execute();
}

std::vector<TaskMetricsRow> query_task_metrics(Connection& connection, std::string_view task_id) {
    Statement query = connection.prepare(
        "SELECT task_id, vendor, model, input_tokens, output_tokens, cache_read_tokens, cache_creation_tokens, "
        "duration_seconds, tool_call_count, turn_count, source, workspace_id, effort_id, stage_id, "
        "cloud_session_id, claude_session_id, pushed_to_cloud, captured_at "
        "FROM task_metrics WHERE task_id = ?1 ORDER BY captured_at DESC");
    // Only rows whose task_id equals this text match; rows captured in the same second have no set
    // order among themselves.
    query.bind_text(1, task_id);

    std::vector<TaskMetricsRow> rows;
    // A NULL or wrongly typed value in task_id, vendor, source, pushed_to_cloud or captured_at
    // throws SQLITE_MISMATCH partway through the loop, and the rows read so far are lost with the
    // vector.
    while (query.step()) {
        // Designated initializers must follow TaskMetricsRow's member order, so the column numbers
        // here run 0 to 17 in that same order.
        rows.push_back(TaskMetricsRow{
            .task_id = query.column_text(0),
            .vendor = query.column_text(1),
            .model = query.column_optional_text(2),
            .input_tokens = query.column_optional_int64(3),
            .output_tokens = query.column_optional_int64(4),
            .cache_read_tokens = query.column_optional_int64(5),
            .cache_creation_tokens = query.column_optional_int64(6),
            .duration_seconds = query.column_optional_double(7),
            .tool_call_count = query.column_optional_int64(8),
            .turn_count = query.column_optional_int64(9),
            .source = query.column_text(10),
            .workspace_id = query.column_optional_text(11),
            .effort_id = query.column_optional_text(12),
            .stage_id = query.column_optional_text(13),
            .cloud_session_id = query.column_optional_text(14),
            .claude_session_id = query.column_optional_text(15),
            .pushed_to_cloud = query.column_int64(16),
            .captured_at = query.column_int64(17),
        });
    }
    return rows;
}

// task_id and source are plain strings and never bound as NULL, so they are compared with =.
// Example: if `pushed` has no model but the row now holds model "x", nothing matches and the mark
// stays clear.
void mark_pushed(Connection& connection, const NewTaskMetrics& pushed) {
    // IS compares NULL with NULL as equal: an absent value must still be absent.
    Statement update = connection.prepare(
        "UPDATE task_metrics SET pushed_to_cloud = 1 WHERE task_id = ?1 AND vendor IS ?2 AND model IS ?3 AND "
        "input_tokens IS ?4 AND output_tokens IS ?5 AND cache_read_tokens IS ?6 AND cache_creation_tokens IS ?7 AND "
        "duration_seconds IS ?8 AND tool_call_count IS ?9 AND turn_count IS ?10 AND source = ?11 AND "
        "workspace_id IS ?12 AND effort_id IS ?13 AND stage_id IS ?14 AND cloud_session_id IS ?15 AND "
        "claude_session_id IS ?16");
    bind_metrics(update, pushed);
    update.execute();
}

}  // namespace vantrel::db
