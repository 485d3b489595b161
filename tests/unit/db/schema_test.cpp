// Bringing a database file to the current schema: new files, files left by older builds, a
// failing migration, and the schema that results.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "db/auth_store.hpp"
#include "db/recent_efforts.hpp"
#include "db/schema.hpp"
#include "db/task_metrics.hpp"
#include "db_test_support.hpp"

namespace vantrel::db {
namespace {

using testing::error_of;
using testing::LogCapture;
using testing::make_database_at_version;
using testing::open_raw;
using testing::query_int;
using testing::query_rows;
using testing::query_text;
using testing::schema_versions;
using testing::TempDir;

// Seconds since the Unix epoch, used to bracket the time a migration stamps into updated_at.
std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The versions named by the migration events among `lines`, in the order they were logged.
std::vector<std::int64_t> migration_events(const std::vector<std::string>& lines) {
    // The marker includes level and target, so other log lines never count; stoll reads only the
    // leading digits, so for a line ending "migration v12" the check below also requires the rest
    // of the line to be exactly "12".
    const std::string marker = "INFO vantrel_tool::db::schema: Applied database migration v";
    std::vector<std::int64_t> versions;
    for (const auto& line : lines) {
        auto at = line.find(marker);
        if (at == std::string::npos) continue;
        versions.push_back(std::stoll(line.substr(at + marker.size())));
        EXPECT_EQ(line.substr(at + marker.size()), std::to_string(versions.back())) << "trailing text in " << line;
    }
    return versions;
}

// One line per column, in declared order: name, type, 1 if NOT NULL, the default as written in the
// SQL or '-', and its place in the primary key (0 when outside it), so "user_email TEXT 1 - 2" is
// the second key column.
std::vector<std::string> columns_of(Connection& db, const std::string& table) {
    return query_rows(db, "SELECT name || ' ' || type || ' ' || \"notnull\" || ' ' || coalesce(dflt_value, '-') || "
                          "' ' || pk FROM pragma_table_info('" + table + "') ORDER BY cid");
}

// A new file logs exactly the eight migration events and nothing else, records each version, and
// ends with no onboarding row since no login is stored when the migrations run.
TEST(DbSchema, NewFileRunsEveryMigrationInOrderAndEndsInWalWithForeignKeys) {
    TempDir dir;
    LogCapture log;
    Connection db = open_database(dir.file("state.db"));

    EXPECT_EQ(migration_events(log.lines()), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(log.lines().size(), 8u);
    EXPECT_EQ(schema_versions(db), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(query_text(db, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(query_int(db, "PRAGMA foreign_keys"), 1);
    EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM onboarding_state"), 0);
}

TEST(DbSchema, FinalSchemaHasTheExpectedColumnsAndNoExtraIndexes) {
    TempDir dir;
    Connection db = open_database(dir.file("state.db"));

    // Defaults are compared as each migration wrote them, and the tables' SQL spells strftime both
    // with and without a space after the comma.
    const std::string now_default = "strftime('%s','now')";
    const std::string now_default_spaced = "strftime('%s', 'now')";
    EXPECT_EQ(columns_of(db, "schema_version"),
              (std::vector<std::string>{"version INTEGER 0 - 1", "applied_at INTEGER 1 " + now_default_spaced + " 0"}));
    EXPECT_EQ(columns_of(db, "auth_tokens"),
              (std::vector<std::string>{"id INTEGER 0 - 1", "access_token TEXT 1 - 0", "refresh_token TEXT 1 - 0",
                                        "expires_at INTEGER 1 - 0", "user_email TEXT 0 - 0", "user_id TEXT 0 - 0",
                                        "active_workspace_id TEXT 0 - 0"}));
    EXPECT_EQ(columns_of(db, "effort_last_accessed"),
              (std::vector<std::string>{"workspace_id TEXT 1 - 1", "user_email TEXT 1 - 2", "effort_id TEXT 1 - 3",
                                        "effort_name TEXT 0 - 0",
                                        "accessed_at INTEGER 1 " + now_default_spaced + " 0"}));
    // task_id and source together form the key (pk 1 and 2), so one task can have a row for each
    // source.
    EXPECT_EQ(columns_of(db, "task_metrics"),
              (std::vector<std::string>{
                  "task_id TEXT 1 - 1", "vendor TEXT 1 - 0", "model TEXT 0 - 0", "input_tokens INTEGER 0 - 0",
                  "output_tokens INTEGER 0 - 0", "cache_read_tokens INTEGER 0 - 0",
                  "cache_creation_tokens INTEGER 0 - 0", "duration_seconds REAL 0 - 0",
                  "tool_call_count INTEGER 0 - 0", "turn_count INTEGER 0 - 0", "source TEXT 1 - 2",
                  "workspace_id TEXT 0 - 0", "effort_id TEXT 0 - 0", "stage_id TEXT 0 - 0",
                  "pushed_to_cloud INTEGER 1 0 0", "captured_at INTEGER 1 " + now_default + " 0",
                  "cloud_session_id TEXT 0 - 0", "claude_session_id TEXT 0 - 0"}));
    EXPECT_EQ(columns_of(db, "agent_activity"),
              (std::vector<std::string>{"cwd TEXT 1 - 1", "workspace_id TEXT 0 - 0", "effort_id TEXT 0 - 0",
                                        "stage_id TEXT 0 - 0", "cloud_session_id TEXT 1 - 2",
                                        "installation_id TEXT 0 - 0",
                                        "started_at INTEGER 1 " + now_default + " 0"}));
    EXPECT_EQ(columns_of(db, "onboarding_state"),
              (std::vector<std::string>{"id INTEGER 0 - 1", "has_completed_onboarding INTEGER 1 0 0",
                                        "updated_at INTEGER 1 " + now_default + " 0"}));
    // The full list of tables catches any extra one, such as a table a migration renamed from or
    // left behind.
    EXPECT_EQ(query_rows(db, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
              (std::vector<std::string>{"agent_activity", "auth_tokens", "effort_last_accessed", "onboarding_state",
                                        "schema_version", "task_metrics"}));
    // Indexes SQLite makes for keys are named sqlite_autoindex_...; with those excluded, any index
    // a migration adds makes the count nonzero.
    EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' "
                            "AND name NOT LIKE 'sqlite_autoindex_%'"),
              0);
}

// A statement that must be refused and the extended code expected, which tells a CHECK failure
// from a NOT NULL one.
struct ConstraintCase {
    const char* sql;
    int extended_code;
};

// Both single-row tables refuse id 2; agent_activity refuses an empty session id by CHECK and a
// missing one by NOT NULL; task_metrics refuses a row without source.
TEST(DbSchema, SingleRowAndSessionIdConstraintsHold) {
    const ConstraintCase cases[] = {
        {"INSERT INTO auth_tokens (id, access_token, refresh_token, expires_at) VALUES (2, 'a', 'r', 1)",
         SQLITE_CONSTRAINT_CHECK},
        {"INSERT INTO onboarding_state (id) VALUES (2)", SQLITE_CONSTRAINT_CHECK},
        {"INSERT INTO agent_activity (cwd, cloud_session_id) VALUES ('/w', '')", SQLITE_CONSTRAINT_CHECK},
        {"INSERT INTO agent_activity (cwd) VALUES ('/w')", SQLITE_CONSTRAINT_NOTNULL},
        {"INSERT INTO task_metrics (task_id, vendor) VALUES ('t', 'v')", SQLITE_CONSTRAINT_NOTNULL},
    };
    TempDir dir;
    Connection db = open_database(dir.file("state.db"));
    for (const auto& c : cases) {
        try {
            db.prepare(c.sql).execute();
            // Reached only when the statement was accepted, which is itself the failure.
            ADD_FAILURE() << c.sql << " was accepted";
        } catch (const SqliteError& e) {
            EXPECT_EQ(e.extended_code(), c.extended_code) << c.sql << ": " << e.message();
        }
    }
}

TEST(DbSchema, SecondOpenAppliesNothing) {
    TempDir dir;
    const std::string path = dir.file("state.db");
    std::vector<std::string> first_applied;
    {
        Connection db = open_database(path);
        // applied_at is read back with each version, so a row rewritten by a second run would
        // differ even if its version did not.
        first_applied = query_rows(db, "SELECT version || ':' || applied_at FROM schema_version ORDER BY version");
    }
    LogCapture log;
    Connection db = open_database(path);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(query_rows(db, "SELECT version || ':' || applied_at FROM schema_version ORDER BY version"),
              first_applied);
}

// A version above every known migration is left as it is: nothing runs, nothing is logged and the
// open does not fail.
TEST(DbSchema, VersionAboveEightRunsNothing) {
    TempDir dir;
    const std::string path = dir.file("state.db");
    make_database_at_version(path, 8);
    open_raw(path).execute_batch("INSERT INTO schema_version (version) VALUES (9);");
    LogCapture log;
    Connection db = open_database(path);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(schema_versions(db), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// A version-3 file still uses tenant and pipeline names; migrations 4 to 8 must carry each row
// over to the workspace and effort names with its values intact.
TEST(DbSchema, VersionThreeFileMigratesKeepingItsRowsUnderTheNewNames) {
    TempDir dir;
    const std::string path = dir.file("state.db");
    make_database_at_version(path, 3);
    // The raw connection is a temporary, closed at the end of this statement, before open_database
    // opens the file.
    open_raw(path).execute_batch(R"sql(
        INSERT INTO auth_tokens (id, access_token, refresh_token, expires_at, user_email, user_id, active_tenant_id)
            VALUES (1, 'acc', 'ref', 1700000000, 'a@example.com', 'user-1', 'ws-1');
        INSERT INTO pipeline_last_accessed (tenant_id, user_email, pipeline_id, pipeline_name, accessed_at)
            VALUES ('ws-1', 'a@example.com', 'eff-1', 'Effort One', 1600000000);
        INSERT INTO task_metrics (task_id, vendor, input_tokens, duration_seconds, source, tenant_id, effort_id,
                                  pushed_to_cloud, captured_at)
            VALUES ('task-1', 'vendor-a', 10, 1.5, 'self', 'ws-1', 'eff-1', 1, 1650000000);
        INSERT INTO agent_activity (cwd, tenant_id, effort_id, stage_id, cloud_session_id, installation_id, started_at)
            VALUES ('/work', 'ws-1', 'eff-1', 'stage-1', 'sess-1', 'inst-1', 1660000000);
    )sql");

    LogCapture log;
    // Migration 8 stamps updated_at with the time it runs, so it must fall between these two
    // readings.
    const std::int64_t before = unix_now();
    Connection db = open_database(path);
    const std::int64_t after = unix_now();

    EXPECT_EQ(migration_events(log.lines()), (std::vector<std::int64_t>{4, 5, 6, 7, 8}));
    EXPECT_EQ(schema_versions(db), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8}));

    EXPECT_EQ(load_auth_tokens(db),
              (StoredAuthTokens{"acc", "ref", 1700000000, std::string("a@example.com"), std::string("user-1")}));
    EXPECT_EQ(read_active_workspace_id(db), std::optional<std::string>("ws-1"));
    EXPECT_EQ(load_recent_efforts(db, "ws-1", "a@example.com"),
              (std::vector<RecentEffortRow>{{"eff-1", std::string("Effort One"), 1600000000}}));

    auto metrics = query_task_metrics(db, "task-1");
    ASSERT_EQ(metrics.size(), 1u);
    EXPECT_EQ(metrics[0].workspace_id, std::optional<std::string>("ws-1"));
    EXPECT_EQ(metrics[0].input_tokens, std::optional<std::int64_t>(10));
    EXPECT_EQ(metrics[0].duration_seconds, std::optional<double>(1.5));
    EXPECT_EQ(metrics[0].pushed_to_cloud, 1);
    EXPECT_EQ(metrics[0].captured_at, 1650000000);
    // The two session id columns are added by migration 5, so a row written before it holds NULL
    // in both.
    EXPECT_EQ(metrics[0].cloud_session_id, std::nullopt);
    EXPECT_EQ(metrics[0].claude_session_id, std::nullopt);

    EXPECT_EQ(query_rows(db, "SELECT quote(cwd) || '|' || quote(workspace_id) || '|' || quote(effort_id) || '|' || "
                             "quote(stage_id) || '|' || quote(cloud_session_id) || '|' || quote(installation_id) || "
                             "'|' || quote(started_at) FROM agent_activity"),
              (std::vector<std::string>{"'/work'|'ws-1'|'eff-1'|'stage-1'|'sess-1'|'inst-1'|1660000000"}));

    // Signed in when migration 7 ran, then reset by migration 8.
    EXPECT_EQ(query_rows(db, "SELECT id || '|' || has_completed_onboarding FROM onboarding_state"),
              (std::vector<std::string>{"1|0"}));
    const std::int64_t updated_at = query_int(db, "SELECT updated_at FROM onboarding_state");
    EXPECT_GE(updated_at, before);
    EXPECT_LE(updated_at, after);
}

// Rows whose cloud_session_id is NULL or empty, those started at 101 to 103, are dropped; the
// other two are kept unchanged, even the one with nothing but a session id.
TEST(DbSchema, VersionFourFileDropsActivityRowsWithoutASessionId) {
    TempDir dir;
    const std::string path = dir.file("state.db");
    make_database_at_version(path, 4);
    open_raw(path).execute_batch(R"sql(
        INSERT INTO agent_activity (cwd, workspace_id, effort_id, stage_id, cloud_session_id, installation_id, started_at)
            VALUES ('/a', 'ws-1', 'eff-1', 'stage-1', 'sess-1', 'inst-1', 100),
                   ('/a', 'ws-1', 'eff-1', 'stage-1', '', 'inst-1', 101),
                   ('/b', 'ws-2', NULL, NULL, NULL, NULL, 102),
                   ('/b', 'ws-2', NULL, NULL, NULL, NULL, 103),
                   ('/b', NULL, NULL, NULL, 'sess-2', NULL, 104);
    )sql");

    LogCapture log;
    Connection db = open_database(path);

    EXPECT_EQ(migration_events(log.lines()), (std::vector<std::int64_t>{5, 6, 7, 8}));
    EXPECT_EQ(query_rows(db, "SELECT quote(cwd) || '|' || quote(workspace_id) || '|' || quote(effort_id) || '|' || "
                             "quote(stage_id) || '|' || quote(cloud_session_id) || '|' || quote(installation_id) || "
                             "'|' || quote(started_at) FROM agent_activity ORDER BY started_at"),
              (std::vector<std::string>{"'/a'|'ws-1'|'eff-1'|'stage-1'|'sess-1'|'inst-1'|100",
                                        "'/b'|NULL|NULL|NULL|'sess-2'|NULL|104"}));
}

// A login stored at version 6 leaves row 1 in onboarding_state after migration 7; migration 8 then
// sets its flag to 0 and stamps updated_at with the current time as an integer.
TEST(DbSchema, VersionSixFileWithALoginEndsWithTheOnboardingFlagCleared) {
    TempDir dir;
    const std::string path = dir.file("state.db");
    make_database_at_version(path, 6);
    open_raw(path).execute_batch(
        "INSERT INTO auth_tokens (id, access_token, refresh_token, expires_at) VALUES (1, 'acc', 'ref', 1);");

    LogCapture log;
    const std::int64_t before = unix_now();
    Connection db = open_database(path);
    const std::int64_t after = unix_now();

    EXPECT_EQ(migration_events(log.lines()), (std::vector<std::int64_t>{7, 8}));
    EXPECT_EQ(query_rows(db, "SELECT id || '|' || has_completed_onboarding FROM onboarding_state"),
              (std::vector<std::string>{"1|0"}));
    const std::int64_t updated_at = query_int(db, "SELECT updated_at FROM onboarding_state");
    EXPECT_GE(updated_at, before);
    EXPECT_LE(updated_at, after);
    EXPECT_EQ(query_text(db, "SELECT typeof(updated_at) FROM onboarding_state"), "integer");
}

TEST(DbSchema, FailingMigrationKeepsThePreviousVersionAndTheNextOpenRetriesIt) {
    TempDir dir;
    const std::string path = dir.file("state.db");
    make_database_at_version(path, 4);
    // Migration 5 adds two columns to task_metrics, then creates this table: it fails after
    // changing something.
    open_raw(path).execute_batch("CREATE TABLE agent_activity_new (x TEXT);");

    {
        LogCapture log;
        Error error = error_of([&] { open_database(path); });
        // The open fails with SQLite's text as its only cause and logs no event, since nothing was
        // committed.
        EXPECT_EQ(error.message(), "running database migrations");
        EXPECT_EQ(error.causes(), (std::vector<std::string>{"table agent_activity_new already exists"}));
        EXPECT_TRUE(log.lines().empty());
    }
    {
        Connection db = open_raw(path);
        // Still at version 4 and without migration 5's two columns: the column adds that ran
        // before the failure were undone.
        EXPECT_EQ(schema_versions(db), (std::vector<std::int64_t>{1, 2, 3, 4}));
        EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM pragma_table_info('task_metrics') "
                                "WHERE name IN ('cloud_session_id', 'claude_session_id')"),
                  0);
        // Removing the clash lets the next open retry 5 to 8 from the start.
        db.execute_batch("DROP TABLE agent_activity_new;");
    }

    LogCapture log;
    Connection db = open_database(path);
    EXPECT_EQ(migration_events(log.lines()), (std::vector<std::int64_t>{5, 6, 7, 8}));
    EXPECT_EQ(schema_versions(db), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

// apply_migration runs the SQL and its schema_version row as one unit and logs only after both
// succeed.
TEST(DbSchema, ApplyMigrationIsAllOrNothingAndLogsOnlyOnSuccess) {
    TempDir dir;
    Connection db = open_database(dir.file("state.db"));
    LogCapture log;

    try {
        // The CREATE succeeds and the INSERT fails, so the table must be gone afterwards and the
        // version still 8.
        apply_migration(db, "CREATE TABLE extra (x TEXT); INSERT INTO missing VALUES (1);", 9);
        FAIL() << "the migration succeeded";
    } catch (const SqliteError& e) {
        EXPECT_EQ(e.message(), "no such table: missing");
    }
    EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'extra'"), 0);
    EXPECT_EQ(query_int(db, "SELECT MAX(version) FROM schema_version"), 8);
    EXPECT_TRUE(log.lines().empty());

    // A version that is already recorded fails at its schema_version row, after the SQL ran.
    EXPECT_THROW(apply_migration(db, "CREATE TABLE extra (x TEXT);", 8), SqliteError);
    // Version 8 is already a key of schema_version, so its row is refused and the table the SQL
    // created is undone with it.
    EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'extra'"), 0);

    // Nine is new, so the same SQL now commits and logs v9 once.
    apply_migration(db, "CREATE TABLE extra (x TEXT);", 9);
    EXPECT_EQ(migration_events(log.lines()), (std::vector<std::int64_t>{9}));
    EXPECT_EQ(query_int(db, "SELECT MAX(version) FROM schema_version"), 9);
    EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'extra'"), 1);
}

}  // namespace
}  // namespace vantrel::db
