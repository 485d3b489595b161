/*
 * Turns a task-metrics row into the backend's request body and posts it under the row's agent
 * session, reporting success as a boolean. A ClientError or an InvalidId raised by the request is
 * logged as a warning and answered with false rather than thrown.
 */
#include "telemetry/cloud.hpp"

#include "api/bodies.hpp"
#include "core/log.hpp"

namespace vantrel::telemetry {
namespace {
constexpr std::string_view kTarget = "vantrel_tool::telemetry::cloud";
}  // namespace

std::string task_metrics_json_body(const db::NewTaskMetrics& row) {
    return api::json_body(api::TaskMetricsBody{
        .task_id = row.task_id,
        .vendor = row.vendor,
        .model = row.model,
        .input_tokens = row.input_tokens,
        .output_tokens = row.output_tokens,
        .cache_read_tokens = row.cache_read_tokens,
        .cache_creation_tokens = row.cache_creation_tokens,
        .duration_seconds = row.duration_seconds,
        .tool_call_count = row.tool_call_count,
        .turn_count = row.turn_count,
        .source = row.source,
        .workspace_id = row.workspace_id,
        .effort_id = row.effort_id,
        .stage_id = row.stage_id,
    });
}

bool push_task_metrics(const api::ApiClient& client, const std::string& access_token,
                       const std::optional<std::string>& workspace_id, const std::string& cloud_session_id,
                       const db::NewTaskMetrics& row) {
    try {
        // api::path throws InvalidId when cloud_session_id cannot stand as one path segment; the
        // handler below catches it and logs it like a failed request.
        const std::string path =
            api::path("/api/efforts/agent-sessions/{}/metrics", {{"cloud_session_id", cloud_session_id}});
        api::api_post(client, path, api::Auth{access_token, workspace_id}, task_metrics_json_body(row));
        return true;
    } catch (const api::ClientError& e) {
        // A 404 gets its own warning, apart from every other failure. Both end in false, and
        // nothing is retried.
        if (e.kind() == api::ClientError::Kind::ApiError && e.status() == 404) {
            log::warn(kTarget, "telemetry cloud push: endpoint not found (404) — backend not yet deployed",
                      {{"task_id", row.task_id}});
        } else {
            log::warn(kTarget, "telemetry cloud push failed (non-fatal)", {{"task_id", row.task_id}, {"error", e.text()}});
        }
    } catch (const api::InvalidId& e) {
        log::warn(kTarget, "telemetry cloud push failed (non-fatal)", {{"task_id", row.task_id}, {"error", e.what()}});
    }
    return false;
}

}  // namespace vantrel::telemetry
