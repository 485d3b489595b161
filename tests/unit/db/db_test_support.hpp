#pragma once
// Helpers for the database tests: a private temporary folder per test, a collector of log lines,
// databases left at an older schema version, and small SQL probes.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/log.hpp"
#include "db/migrations.hpp"
#include "db/schema.hpp"
#include "db/sqlite.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::db::testing {

using vantrel::testing::LogCapture;
using vantrel::testing::TempDir;

// Permission bits of a file or folder.
inline mode_t mode_of(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return static_cast<mode_t>(-1);
    return st.st_mode & 07777;
}

// Sets the process umask for the length of a scope.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t previous_;
};

inline Connection open_raw(const std::string& path) {
    return Connection::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

// Builds, by hand, the file an older build would have left at `version`: the bookkeeping table,
// the SQL of migrations 1..version, and one schema_version row for each.
inline void make_database_at_version(const std::string& path, std::int64_t version) {
    Connection db = open_raw(path);
    db.execute_batch(
        "CREATE TABLE schema_version (version INTEGER PRIMARY KEY, "
        "applied_at INTEGER NOT NULL DEFAULT (strftime('%s', 'now')));");
    for (const Migration& migration : migrations()) {
        if (migration.version > version) break;
        db.execute_batch(migration.sql);
        Statement record = db.prepare("INSERT INTO schema_version (version) VALUES (?1)");
        record.bind_int64(1, migration.version);
        record.execute();
    }
}

inline std::int64_t query_int(Connection& db, const std::string& sql) {
    Statement query = db.prepare(sql);
    if (!query.step()) throw std::runtime_error("no row from " + sql);
    return query.column_int64(0);
}

inline std::string query_text(Connection& db, const std::string& sql) {
    Statement query = db.prepare(sql);
    if (!query.step()) throw std::runtime_error("no row from " + sql);
    return query.column_text(0);
}

// The first column of every row, as text (queries write rows with SQLite's quote(), so NULL
// reads as NULL, text as 'text' and numbers as they are).
inline std::vector<std::string> query_rows(Connection& db, const std::string& sql) {
    Statement query = db.prepare(sql);
    std::vector<std::string> rows;
    while (query.step()) rows.push_back(query.column_text(0));
    return rows;
}

inline std::vector<std::int64_t> schema_versions(Connection& db) {
    Statement query = db.prepare("SELECT version FROM schema_version ORDER BY version");
    std::vector<std::int64_t> versions;
    while (query.step()) versions.push_back(query.column_int64(0));
    return versions;
}

// Runs `body`, which must throw vantrel::Error, and returns what it threw.
template <class F>
Error error_of(F&& body) {
    try {
        body();
    } catch (const Error& e) {
        return e;
    }
    ADD_FAILURE() << "no error was thrown";
    return Error("<no error>");
}

// An open, fully migrated database in its own temporary folder.
class DbFixture : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("state.db");
    Connection db = open_database(path);
};

}  // namespace vantrel::db::testing
