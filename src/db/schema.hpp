#pragma once
// The database file: opening and configuring the connection and bringing the schema to the
// current version.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"

namespace vantrel::db {

// Where "Applied database migration v{N}" is logged.
inline constexpr std::string_view kSchemaLogTarget = "vantrel_tool::db::schema";

// Creates the missing folders above `path` (each new one 0700), opens the file (read-write,
// created when missing, URI names accepted, no SQLite-internal locking, extended result codes,
// 5000 ms busy time-out; the file and its -wal/-shm companions are narrowed to 0600), turns on WAL
// and foreign keys, and applies every migration the file lacks. Throws vantrel::Error whose text
// is the failing step's context line, with the file-system or SQLite error beneath it; a
// narrowing that fails is "narrowing {file} to 0600" over the system's error.
Connection open_database(const std::string& path);

// The database file at `path` and the files SQLite keeps beside it, its -wal, -shm and -journal
// companions, which lie beside the file a symbolic link at `path` leads to. Empty for a name that
// is no file of its own (a URI, ":memory:").
std::vector<std::string> database_files(const std::string& path);

// Runs one migration's SQL and records `version` in schema_version, in one transaction that is
// rolled back on any failure. Throws the SqliteError unchanged; logs only on success.
void apply_migration(Connection& connection, std::string_view sql, std::int64_t version);

}  // namespace vantrel::db
