#pragma once
// The local agent-activity rows: per working directory and backend agent session, the
// workspace, effort, stage and agent installation that session works for, so that collectors
// outside this process can find an agent's context from the directory it runs in. The program
// writes the table and never reads it back for its own work.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/sqlite.hpp"
#include "platform/cell.hpp"

namespace vantrel::db {

struct AgentActivity {
    std::string cwd;  // the process's working directory; empty when it cannot be read as text
    std::optional<std::string> workspace_id;
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
    std::string cloud_session_id;  // the backend's session id; the table refuses an empty one
    std::optional<std::string> installation_id;

    bool operator==(const AgentActivity&) const = default;
};

// Writes the row of (cwd, cloud_session_id): a first write inserts it, a later one replaces the
// other four columns (absent values become NULL). started_at becomes the current Unix second
// either way. Best effort: takes the database mutex for the one statement, and a failure is
// logged as the warning "telemetry: agent_activity upsert failed (non-fatal)" (fields `cwd`,
// `error`) and never reaches the caller.
void upsert_agent_activity(platform::MutexCell<Connection>& db, const AgentActivity& activity);

// The same on a connection the caller holds; throws SqliteError.
void write_agent_activity(Connection& connection, const AgentActivity& activity);

// A stored row with its start time (Unix seconds).
struct AgentActivityRow {
    AgentActivity activity;
    std::int64_t started_at = 0;
};

// Every row, ordered by cwd and then cloud_session_id.
std::vector<AgentActivityRow> query_agent_activity(Connection& connection);

// The working directory as text; empty when it cannot be read or is not valid UTF-8.
std::string current_directory_text();

}  // namespace vantrel::db
