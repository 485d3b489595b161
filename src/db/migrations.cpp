#include "db/migrations.hpp"

#include <array>

namespace vantrel::db {

namespace {

// 1: the signed-in user's tokens; the CHECK keeps the table to a single row.
constexpr std::string_view kMigration1 = R"sql(
CREATE TABLE IF NOT EXISTS auth_tokens (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    access_token TEXT NOT NULL,
    refresh_token TEXT NOT NULL,
    expires_at INTEGER NOT NULL,
    user_email TEXT,
    user_id TEXT,
    active_tenant_id TEXT
);
)sql";

// 2: which efforts each user activated in a workspace, under the first names of those tables.
constexpr std::string_view kMigration2 = R"sql(
CREATE TABLE IF NOT EXISTS pipeline_last_accessed (
    tenant_id TEXT NOT NULL,
    user_email TEXT NOT NULL,
    pipeline_id TEXT NOT NULL,
    pipeline_name TEXT,
    accessed_at INTEGER NOT NULL DEFAULT (strftime('%s', 'now')),
    PRIMARY KEY (tenant_id, user_email, pipeline_id)
);
)sql";

// 3: per-task agent metrics, and the bridge from a working directory to its agent session.
constexpr std::string_view kMigration3 = R"sql(
CREATE TABLE IF NOT EXISTS task_metrics (
    task_id TEXT NOT NULL,
    vendor TEXT NOT NULL,
    model TEXT,
    input_tokens INTEGER,
    output_tokens INTEGER,
    cache_read_tokens INTEGER,
    cache_creation_tokens INTEGER,
    duration_seconds REAL,
    tool_call_count INTEGER,
    turn_count INTEGER,
    source TEXT NOT NULL,
    tenant_id TEXT,
    effort_id TEXT,
    stage_id TEXT,
    pushed_to_cloud INTEGER NOT NULL DEFAULT 0,
    captured_at INTEGER NOT NULL DEFAULT (strftime('%s','now')),
    PRIMARY KEY (task_id, source)
);

CREATE TABLE IF NOT EXISTS agent_activity (
    cwd TEXT NOT NULL,
    tenant_id TEXT,
    effort_id TEXT,
    stage_id TEXT,
    cloud_session_id TEXT,
    installation_id TEXT,
    started_at INTEGER NOT NULL DEFAULT (strftime('%s','now')),
    PRIMARY KEY (cwd, cloud_session_id)
);
)sql";

// 4: tenants became workspaces and pipelines became efforts.
constexpr std::string_view kMigration4 = R"sql(
ALTER TABLE auth_tokens RENAME COLUMN active_tenant_id TO active_workspace_id;
ALTER TABLE pipeline_last_accessed RENAME TO effort_last_accessed;
ALTER TABLE effort_last_accessed RENAME COLUMN tenant_id TO workspace_id;
ALTER TABLE effort_last_accessed RENAME COLUMN pipeline_id TO effort_id;
ALTER TABLE effort_last_accessed RENAME COLUMN pipeline_name TO effort_name;
ALTER TABLE task_metrics RENAME COLUMN tenant_id TO workspace_id;
ALTER TABLE agent_activity RENAME COLUMN tenant_id TO workspace_id;
)sql";

// 5: session columns on the metrics; agent_activity rebuilt with a required session id, dropping
// the rows that have none.
constexpr std::string_view kMigration5 = R"sql(
ALTER TABLE task_metrics ADD COLUMN cloud_session_id TEXT;
ALTER TABLE task_metrics ADD COLUMN claude_session_id TEXT;

CREATE TABLE agent_activity_new (
    cwd TEXT NOT NULL,
    workspace_id TEXT,
    effort_id TEXT,
    stage_id TEXT,
    cloud_session_id TEXT NOT NULL,
    installation_id TEXT,
    started_at INTEGER NOT NULL DEFAULT (strftime('%s','now')),
    PRIMARY KEY (cwd, cloud_session_id)
);

INSERT INTO agent_activity_new (cwd, workspace_id, effort_id, stage_id, cloud_session_id, installation_id, started_at)
    SELECT cwd, workspace_id, effort_id, stage_id, cloud_session_id, installation_id, started_at
    FROM agent_activity
    WHERE cloud_session_id IS NOT NULL AND cloud_session_id <> '';

DROP TABLE agent_activity;

ALTER TABLE agent_activity_new RENAME TO agent_activity;
)sql";

// 6: agent_activity rebuilt again so that an empty session id is refused by the table itself.
constexpr std::string_view kMigration6 = R"sql(
CREATE TABLE agent_activity_new (
    cwd TEXT NOT NULL,
    workspace_id TEXT,
    effort_id TEXT,
    stage_id TEXT,
    cloud_session_id TEXT NOT NULL CHECK (cloud_session_id <> ''),
    installation_id TEXT,
    started_at INTEGER NOT NULL DEFAULT (strftime('%s','now')),
    PRIMARY KEY (cwd, cloud_session_id)
);

INSERT INTO agent_activity_new (cwd, workspace_id, effort_id, stage_id, cloud_session_id, installation_id, started_at)
    SELECT cwd, workspace_id, effort_id, stage_id, cloud_session_id, installation_id, started_at
    FROM agent_activity
    WHERE cloud_session_id <> '';

DROP TABLE agent_activity;

ALTER TABLE agent_activity_new RENAME TO agent_activity;
)sql";

// 7: the onboarding flag. A user already signed in counts as onboarded; OR IGNORE leaves an
// existing row alone if this runs again over tables that are ahead of schema_version.
constexpr std::string_view kMigration7 = R"sql(
CREATE TABLE IF NOT EXISTS onboarding_state (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    has_completed_onboarding INTEGER NOT NULL DEFAULT 0,
    updated_at INTEGER NOT NULL DEFAULT (strftime('%s','now'))
);

INSERT OR IGNORE INTO onboarding_state (id, has_completed_onboarding)
    SELECT 1, 1 FROM auth_tokens WHERE id = 1;
)sql";

// 8: everyone sees onboarding again: the flag of an existing row is cleared, no row is created.
constexpr std::string_view kMigration8 = R"sql(
UPDATE onboarding_state SET has_completed_onboarding = 0, updated_at = strftime('%s','now');
)sql";

constexpr std::array<Migration, 8> kMigrations{{
    {1, kMigration1},
    {2, kMigration2},
    {3, kMigration3},
    {4, kMigration4},
    {5, kMigration5},
    {6, kMigration6},
    {7, kMigration7},
    {8, kMigration8},
}};

}  // namespace

std::span<const Migration> migrations() { return kMigrations; }

}  // namespace vantrel::db
