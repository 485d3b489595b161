/*
 * Writes and reads the effort_last_accessed rows of one workspace and user. Each function prepares
 * a single statement on the caller's connection, binds its parameters by position and runs it.
 * record_effort_access upserts on the table's key, so activating the same effort again leaves one
 * row. load_recent_efforts reads those rows back, newest first, capped by kRecentEffortsLimit.
 */
#include "db/recent_efforts.hpp"

#include "platform/clock.hpp"

namespace vantrel::db {

void record_effort_access(Connection& connection, std::string_view workspace_id, std::string_view user_email,
                          std::string_view effort_id, const std::optional<std::string>& effort_name) {
    const std::int64_t now = platform::unix_seconds().value_or(0);  // a clock before 1970 reads 0
    // "excluded" is the row the insert was refused, so a conflict keeps the key and takes the new
    // name and time, even a NULL name.
    Statement upsert = connection.prepare(
        "INSERT INTO effort_last_accessed (workspace_id, user_email, effort_id, effort_name, accessed_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5) "
        "ON CONFLICT (workspace_id, user_email, effort_id) "
        "DO UPDATE SET effort_name = excluded.effort_name, accessed_at = excluded.accessed_at");
    upsert.bind_text(1, workspace_id);
    upsert.bind_text(2, user_email);
    upsert.bind_text(3, effort_id);
    upsert.bind_optional_text(4, effort_name);
    upsert.bind_int64(5, now);
    upsert.execute();
}

std::vector<RecentEffortRow> load_recent_efforts(Connection& connection, std::string_view workspace_id,
                                                 std::string_view user_email) {
    Statement query = connection.prepare(
        "SELECT effort_id, effort_name, accessed_at FROM effort_last_accessed "
        "WHERE workspace_id = ?1 AND user_email = ?2 ORDER BY accessed_at DESC LIMIT ?3");
    query.bind_text(1, workspace_id);
    query.bind_text(2, user_email);
    // The cap is bound as a parameter, so changing kRecentEffortsLimit changes the LIMIT with no
    // change to the SQL text.
    query.bind_int64(3, kRecentEffortsLimit);

    std::vector<RecentEffortRow> rows;
    // Only stepping and reading are wrapped, so preparing and binding failures leave as the bare
    // SqliteError, as the header states.
    try {
        while (query.step()) {
            rows.push_back(RecentEffortRow{
                .effort_id = query.column_text(0),
                .effort_name = query.column_optional_text(1),
                .accessed_at = query.column_int64(2),
            });
        }
    } catch (const SqliteError& e) {
        throw Error::with_context("reading effort_last_accessed row", e);
    }
    return rows;
}

}  // namespace vantrel::db
