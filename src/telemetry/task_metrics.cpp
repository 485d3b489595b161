#include "telemetry/task_metrics.hpp"

#include "core/log.hpp"
#include "telemetry/cloud.hpp"

namespace vantrel::telemetry {
namespace {
constexpr std::string_view kTarget = "vantrel_tool::telemetry";
}  // namespace

bool record_task_metrics(state::AppState& state, const db::NewTaskMetrics& row) {
    // Each value is copied under its own lock alone.
    std::optional<std::string> access_token = state.auth_tokens.read(
        [](const std::optional<db::StoredAuthTokens>& tokens) -> std::optional<std::string> {
            if (!tokens) return std::nullopt;
            return tokens->access_token;
        });
    std::optional<std::string> workspace_id = state.active_workspace_id.get();
    return store_and_push_task_metrics(state.db, state.api_client, access_token, workspace_id, row);
}

bool store_and_push_task_metrics(const platform::MutexCell<db::Connection>& database, const api::ApiClient& client,
                                 const std::optional<std::string>& access_token,
                                 const std::optional<std::string>& workspace_id, const db::NewTaskMetrics& row) {
    std::optional<std::string> write_error = database.lock([&](db::Connection& connection) -> std::optional<std::string> {
        try {
            db::upsert_task_metrics(connection, row);
            return std::nullopt;
        } catch (const db::SqliteError& e) {
            return std::string(e.what());
        }
    });
    if (write_error) {
        log::warn(kTarget, "telemetry: local write failed", {{"task_id", row.task_id}, {"error", *write_error}});
        return false;
    }
    if (!access_token || !row.cloud_session_id) return true;

    // A row is marked pushed only once the backend has taken it, and only while it still holds the
    // values taken: another report for the task may have written over it during the push.
    if (!push_task_metrics(client, *access_token, workspace_id, *row.cloud_session_id, row)) return true;
    std::optional<std::string> mark_error = database.lock([&](db::Connection& connection) -> std::optional<std::string> {
        try {
            db::mark_pushed(connection, row);
            return std::nullopt;
        } catch (const db::SqliteError& e) {
            return std::string(e.what());
        }
    });
    if (mark_error) log::warn(kTarget, "telemetry: mark_pushed failed", {{"task_id", row.task_id}, {"error", *mark_error}});
    return true;
}

}  // namespace vantrel::telemetry
