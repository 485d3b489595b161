/*
 * Stores and lists agent_activity rows through prepared statements: write_agent_activity runs the
 * upsert on a held connection, and upsert_agent_activity wraps it in the database mutex and turns
 * any failure into a warning. query_agent_activity reads the rows back in key order.
 */
#include "db/agent_activity.hpp"

#include <filesystem>
#include <system_error>

#include "core/log.hpp"
#include "platform/app_data.hpp"

namespace vantrel::db {
namespace {

constexpr std::string_view kTelemetryTarget = "vantrel_tool::telemetry";

}  // namespace

void write_agent_activity(Connection& connection, const AgentActivity& activity) {
    // The ON CONFLICT target (cwd, cloud_session_id) needs a matching unique key on the table for
    // the upsert to run; started_at comes from SQLite's clock, not the caller's.
    Statement upsert = connection.prepare(
        "INSERT INTO agent_activity "
        "(cwd, workspace_id, effort_id, stage_id, cloud_session_id, installation_id, started_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, strftime('%s','now')) "
        "ON CONFLICT(cwd, cloud_session_id) DO UPDATE SET "
        "workspace_id    = excluded.workspace_id, "
        "effort_id       = excluded.effort_id, "
        "stage_id        = excluded.stage_id, "
        "installation_id = excluded.installation_id, "
        "started_at      = excluded.started_at");
    // Binds the six values in order to ?1 through ?6.
    upsert.bind_all(activity.cwd, activity.workspace_id, activity.effort_id, activity.stage_id,
                    activity.cloud_session_id, activity.installation_id);
    upsert.execute();
}

void upsert_agent_activity(platform::MutexCell<Connection>& db, const AgentActivity& activity) {
    try {
        db.lock([&](Connection& connection) { write_agent_activity(connection, activity); });
    } catch (const std::exception& e) {
        log::warn(kTelemetryTarget, "telemetry: agent_activity upsert failed (non-fatal)",
                  {{"cwd", activity.cwd}, {"error", e.what()}});
    }
}

std::vector<AgentActivityRow> query_agent_activity(Connection& connection) {
    Statement query = connection.prepare(
        "SELECT cwd, workspace_id, effort_id, stage_id, cloud_session_id, installation_id, started_at "
        "FROM agent_activity ORDER BY cwd, cloud_session_id");
    std::vector<AgentActivityRow> rows;
    while (query.step()) {
        // Columns are read by position, so this order must follow the SELECT list.
        rows.push_back(AgentActivityRow{
            AgentActivity{query.column_text(0), query.column_optional_text(1), query.column_optional_text(2),
                          query.column_optional_text(3), query.column_text(4), query.column_optional_text(5)},
            query.column_int64(6)});
    }
    return rows;
}

std::string current_directory_text() {
    std::error_code ec;
    auto path = std::filesystem::current_path(ec);
    if (ec) return {};
    std::string text = path.string();
    // A non-UTF-8 path comes back empty, so only UTF-8 text reaches the table.
    return platform::is_valid_utf8(text) ? text : std::string();
}

}  // namespace vantrel::db
