#pragma once
// Storing a reported task-metrics row and pushing it to the backend. The agent learns only
// whether the local write succeeded; the push is best effort and reaches only the log.

#include <optional>
#include <string>

#include "api/client.hpp"
#include "db/task_metrics.hpp"
#include "state/app_state.hpp"

namespace vantrel::telemetry {

// Copies the stored access token (used as stored: neither checked nor refreshed) and the active
// workspace, then stores and pushes the row. True when the row was written locally.
bool record_task_metrics(state::AppState& state, const db::NewTaskMetrics& row);

// Writes the row; when a token is given and the row carries a cloud session id, pushes it and,
// after a 2xx answer only, marks it pushed if it still holds the values pushed (a report that
// overlaps may have written over it). A failed write is never pushed. True when written.
bool store_and_push_task_metrics(const platform::MutexCell<db::Connection>& database, const api::ApiClient& client,
                                 const std::optional<std::string>& access_token,
                                 const std::optional<std::string>& workspace_id, const db::NewTaskMetrics& row);

}  // namespace vantrel::telemetry
