#pragma once
// The push of one task-metrics row to the backend, under the agent session it was reported in.

#include <optional>
#include <string>

#include "api/client.hpp"
#include "db/task_metrics.hpp"

namespace vantrel::telemetry {

// The compact JSON body of the push: task_id, vendor, model, the four token counts,
// duration_seconds (null when not finite), tool_call_count, turn_count, source, workspace_id,
// effort_id, stage_id, in this order; an absent value leaves its key out.
std::string task_metrics_json_body(const db::NewTaskMetrics& row);

// POST /api/efforts/agent-sessions/{cloud_session_id}/metrics with the bearer token and the
// workspace. True when the backend answered 2xx; every failure is logged and nothing is retried.
bool push_task_metrics(const api::ApiClient& client, const std::string& access_token,
                       const std::optional<std::string>& workspace_id, const std::string& cloud_session_id,
                       const db::NewTaskMetrics& row);

}  // namespace vantrel::telemetry
