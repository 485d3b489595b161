// The task-metrics tools. Each tool is its input record, its body and its definition, side by
// side. They log under the task tools' target.

#include "tools/tasks/task_metrics.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/task_metrics.hpp"
#include "serde/describe.hpp"
#include "serde/write.hpp"
#include "telemetry/task_metrics.hpp"
#include "toolkit/tool.hpp"

namespace vantrel {

// ---- report_task_metrics ------------------------------------------------------------------

namespace tools {

using state::ToolEntry;
using state::ToolResult;
using toolkit::ToolCall;
using toolkit::error_line;
using toolkit::tool;

namespace {
// The fields map one to one onto the row built in do_report_task_metrics, and nothing in this file
// checks their ranges, so a zero or negative count is stored as the caller sent it.
struct ReportTaskMetricsInput {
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
};
// Callers use the quoted names, not the member names. Renaming a string here changes what callers
// must send, while renaming a member only has to be kept in step with its pointer.
inline auto describe(serde::of<ReportTaskMetricsInput>) {
    return serde::record<ReportTaskMetricsInput>(
        "ReportTaskMetricsInput",
        serde::field("task_id", &ReportTaskMetricsInput::task_id)
            .doc(R"(Vantrel task ID this work was performed on.)"),
        serde::field("vendor", &ReportTaskMetricsInput::vendor)
            .doc(R"(Vendor identifier, e.g. "anthropic", "openai", "cursor".)"),
        serde::field("model", &ReportTaskMetricsInput::model)
            .doc(R"(Model name, e.g. "claude-opus-4-7", "gpt-4o". Strongly encouraged.)"),
        serde::field("input_tokens", &ReportTaskMetricsInput::input_tokens),
        serde::field("output_tokens", &ReportTaskMetricsInput::output_tokens),
        serde::field("cache_read_tokens", &ReportTaskMetricsInput::cache_read_tokens),
        serde::field("cache_creation_tokens", &ReportTaskMetricsInput::cache_creation_tokens),
        serde::field("duration_seconds", &ReportTaskMetricsInput::duration_seconds)
            .doc(R"(Wall-clock seconds spent on this task.)"),
        serde::field("tool_call_count", &ReportTaskMetricsInput::tool_call_count),
        serde::field("turn_count", &ReportTaskMetricsInput::turn_count))
        .doc(R"(Input for the `report_task_metrics` MCP tool.

Only `task_id` and `vendor` are required.  All token/timing fields are
optional because many models cannot self-report exact counts.)");
}

// The reply to report_task_metrics. `source` is always kSelfReport in this file, and `persisted`
// carries whatever telemetry::record_task_metrics returned.
struct ReportTaskMetricsResult {
    std::string task_id;
    std::string source;
    bool persisted = false;
};
inline auto describe(serde::of<ReportTaskMetricsResult>) {
    return serde::record<ReportTaskMetricsResult>(
        "ReportTaskMetricsResult",
        serde::field("task_id", &ReportTaskMetricsResult::task_id),
        serde::field("source", &ReportTaskMetricsResult::source),
        serde::field("persisted", &ReportTaskMetricsResult::persisted));
}

// The span target of get_task_metrics. It is a literal, while tasks.cpp builds its own target from
// log::kTarget, so the two only stay aligned if they are kept in step by hand.
constexpr std::string_view kTasksTarget = "vantrel_tool::tools::tasks";
// Written into both the stored row's source and the reply, so the two always agree.
constexpr const char* kSelfReport = "self_report";

// The backend agent-session id registered in this MCP session, if any.
std::optional<std::string> registered_cloud_session_id(state::AppState& state, const std::string& session_id) {
    // The id is copied out while the registry lock is held, so the caller never holds a reference
    // into the registry after the lock is released. A session id with no registry entry gives
    // nothing.
    return state.sessions.lock([&](const state::SessionRegistry& registry) -> std::optional<std::string> {
        auto it = registry.find(session_id);
        if (it == registry.end()) return std::nullopt;
        return it->second.cloud_session_id;
    });
}

// Each piece of context is read under its own lock, and none of those locks is held while the row
// is stored. The stored row therefore mixes values from separate snapshots if the context changes
// between the reads.
ToolResult do_report_task_metrics(ToolCall& call, const ReportTaskMetricsInput& input) {
    state::AppState& state = call.state();

    // 1-2: the working context and the backend session of this MCP session, each copied under its own lock.
    std::optional<std::string> workspace_id = state.active_workspace_id.get();
    // The pair is built inside the read, so both ids are copies from one snapshot of the user
    // context.
    auto [effort_id, stage_id] = call.context().read([](const state::UserContext& context) {
        return std::pair(context.active_effort_id, context.active_stage_id);
    });
    // The registry is keyed by this MCP connection's session id, not by any id in the input.
    std::optional<std::string> cloud_session_id = registered_cloud_session_id(state, call.server().session_id);

    // 3: the row.
    db::NewTaskMetrics row{
        .task_id = input.task_id,
        .vendor = input.vendor,
        .model = input.model,
        .input_tokens = input.input_tokens,
        .output_tokens = input.output_tokens,
        .cache_read_tokens = input.cache_read_tokens,
        .cache_creation_tokens = input.cache_creation_tokens,
        .duration_seconds = input.duration_seconds,
        .tool_call_count = input.tool_call_count,
        .turn_count = input.turn_count,
        .source = kSelfReport,
        .workspace_id = std::move(workspace_id),
        .effort_id = std::move(effort_id),
        .stage_id = std::move(stage_id),
        .cloud_session_id = std::move(cloud_session_id),
        .claude_session_id = std::nullopt,
    };

    // 4-7: store, and push when signed in with a registered agent session.
    bool persisted = telemetry::record_task_metrics(state, row);
    // The reply is text whether or not the row was stored, so a false `persisted` reaches the
    // caller as data and not as an error result.
    return ToolResult::text(serde::to_text(ReportTaskMetricsResult{input.task_id, kSelfReport, persisted}, serde::Style::Pretty));
}
}  // namespace

// task_id is recorded as a span field, and the session is added to the span as well.
ToolEntry report_task_metrics_tool() {
    return tool<ReportTaskMetricsInput>(
        "report_task_metrics",
        R"(Record telemetry (vendor, model, tokens, duration) for a completed task. Call at task completion. Works with any model or vendor.)",
        do_report_task_metrics,
        {.module = "tasks", .span_fields = {{"task_id"}}, .session_in_span = true});
}

// ---- get_task_metrics ---------------------------------------------------------------------

namespace {
// The only input is the task to look up; its value is passed straight to the query.
struct GetTaskMetricsInput {
    std::string task_id;
};
inline auto describe(serde::of<GetTaskMetricsInput>) {
    return serde::record<GetTaskMetricsInput>(
        "GetTaskMetricsInput",
        serde::field("task_id", &GetTaskMetricsInput::task_id)
            .doc(R"(Vantrel task ID to retrieve cached metrics for.)"));
}

// `rows` holds the rows in the order db::query_task_metrics returns them. A task with no stored
// metrics gives an empty list, not an error.
struct TaskMetricsResult {
    std::string task_id;
    std::vector<db::TaskMetricsRow> rows;
};
inline auto describe(serde::of<TaskMetricsResult>) {
    return serde::record<TaskMetricsResult>(
        "TaskMetricsResult",
        serde::field("task_id", &TaskMetricsResult::task_id),
        serde::field("rows", &TaskMetricsResult::rows));
}

// The definition sets spanned to false, so this body opens its own span. The span records the
// whole input and the task id at Info level and stays open until the function returns.
ToolResult do_get_task_metrics(ToolCall& call, const GetTaskMetricsInput& input) {
    log::Span span("do_get_task_metrics", {{"input", serde::log_form(input)}, {"task_id", input.task_id}},
                   log::Level::Info, kTasksTarget);
    std::vector<db::TaskMetricsRow> rows;
    try {
        // The database lock is held only for the query itself; the reply is serialised after it
        // has been released.
        rows = call.state().db.lock(
            [&](db::Connection& connection) { return db::query_task_metrics(connection, input.task_id); });
    } catch (const db::SqliteError& e) {
        return ToolResult::text(error_line(e.what()));
    }
    // The task id is echoed from the input, so the reply names the task even when `rows` is empty.
    return ToolResult::text(serde::to_text(TaskMetricsResult{input.task_id, std::move(rows)}, serde::Style::Pretty));
}
}  // namespace

// Tools built through tasks_options leave spanned unset, whereas this one turns it off because
// do_get_task_metrics opens its own span.
ToolEntry get_task_metrics_tool() {
    return tool<GetTaskMetricsInput>("get_task_metrics",
                                     R"(Return locally cached telemetry rows for a task (all sources).)",
                                     do_get_task_metrics, {.module = "tasks", .spanned = false});
}
}  // namespace tools

}  // namespace vantrel
