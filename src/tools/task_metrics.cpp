// The task-metrics tools. Each tool is its input record, its body and its definition, side by
// side. They log under the task tools' target.

#include "tools/task_metrics.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "serde/describe.hpp"
#include "tools/tool.hpp"

namespace vantrel {

// ---- report_task_metrics ------------------------------------------------------------------

namespace tools {
namespace {
// Only task_id and vendor are plain strings. Every count is an optional signed 64-bit integer and
// the duration an optional double, so each can be left out on its own.
struct ReportTaskMetricsInput {
    std::string task_id;
    std::string vendor;
    std::optional<std::string> model;
    // Optional in the type, although its doc text asks callers strongly to give it.
    std::optional<std::int64_t> input_tokens;
    std::optional<std::int64_t> output_tokens;
    std::optional<std::int64_t> cache_read_tokens;
    std::optional<std::int64_t> cache_creation_tokens;
    std::optional<double> duration_seconds;
    std::optional<std::int64_t> tool_call_count;
    std::optional<std::int64_t> turn_count;
};
// Apart from the field docs, the record carries a doc of its own, chained after serde::record; the
// raw string keeps its blank line and line breaks. Six numeric fields have no doc text;
// duration_seconds is the only one that has.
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

ToolResult do_report_task_metrics(ToolCall& call, const ReportTaskMetricsInput&) { return not_available_yet(call); }
}  // namespace

// Registered under module "tasks", the same string the task tools in tasks.cpp pass, rather than a
// module of its own. The description is written inline instead of through a named constant.
ToolEntry report_task_metrics_tool() {
    return tool<ReportTaskMetricsInput>(
        "report_task_metrics",
        R"(Record telemetry (vendor, model, tokens, duration) for a completed task. Call at task completion. Works with any model or vendor.)",
        do_report_task_metrics, {.module = "tasks"});
}

// ---- get_task_metrics ---------------------------------------------------------------------

namespace {
// Holds a single required task id; unlike the report input, it has no vendor or model field.
struct GetTaskMetricsInput {
    std::string task_id;
};
// The task_id doc here speaks of cached metrics, while the report record's task_id doc speaks of
// the task the work was done on.
inline auto describe(serde::of<GetTaskMetricsInput>) {
    return serde::record<GetTaskMetricsInput>(
        "GetTaskMetricsInput",
        serde::field("task_id", &GetTaskMetricsInput::task_id)
            .doc(R"(Vantrel task ID to retrieve cached metrics for.)"));
}

ToolResult do_get_task_metrics(ToolCall& call, const GetTaskMetricsInput&) { return not_available_yet(call); }
}  // namespace

// Paired with report_task_metrics: the same module and a required task_id in common.
ToolEntry get_task_metrics_tool() {
    return tool<GetTaskMetricsInput>("get_task_metrics",
                                     R"(Return locally cached telemetry rows for a task (all sources).)",
                                     do_get_task_metrics, {.module = "tasks"});
}
}  // namespace tools

}  // namespace vantrel
