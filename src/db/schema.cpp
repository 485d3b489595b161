#include "db/schema.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "core/log.hpp"
#include "db/migrations.hpp"
#include "platform/app_data.hpp"
#include "platform/private_files.hpp"

namespace vantrel::db {

namespace {

constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
constexpr int kBusyTimeoutMs = 5000;
constexpr mode_t kFolderMode = platform::kPrivateFolderMode;
constexpr mode_t kFileMode = platform::kPrivateFileMode;

constexpr std::string_view kPragmas = "PRAGMA journal_mode = WAL;\nPRAGMA foreign_keys = ON;";

constexpr std::string_view kCreateSchemaVersion =
    "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER PRIMARY KEY, "
    "applied_at INTEGER NOT NULL DEFAULT (strftime('%s', 'now')));";

// The path between double quotes, with backslash, double quote and control characters escaped.
std::string quoted_form(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        switch (byte) {
            case '\\': out += "\\\\"; continue;
            case '"': out += "\\\""; continue;
            case '\t': out += "\\t"; continue;
            case '\r': out += "\\r"; continue;
            case '\n': out += "\\n"; continue;
            case '\0': out += "\\0"; continue;
            default: break;
        }
        if (byte < 0x20 || byte == 0x7f) {
            out += fmt::format("\\u{{{:x}}}", byte);
        } else if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            // U+0080..U+009F, the C1 control characters.
            out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
            ++i;
        } else {
            out += static_cast<char>(byte);
        }
    }
    out += '"';
    return out;
}

Error os_error(int error_number) { return Error(std::generic_category().message(error_number)); }

bool is_directory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates `folder` and every missing ancestor. Each folder made here is set to 0700 whatever the
// umask; folders that already exist are left as they are.
void create_folders(const std::string& folder) {
    auto fail = [&](const Error& cause) {
        return Error::with_context("creating DB directory " + quoted_form(folder), cause);
    };
    if (folder.find('\0') != std::string::npos) throw fail(Error("the path holds a NUL character"));

    std::filesystem::path current;
    for (const auto& part : std::filesystem::path(folder)) {
        if (part.empty()) continue;
        current /= part;
        const std::string name = current.string();
        if (is_directory(name)) continue;
        if (::mkdir(name.c_str(), kFolderMode) == 0) {
            // The umask may have left it narrower than the folder mode.
            if (::chmod(name.c_str(), kFolderMode) != 0) throw fail(os_error(errno));
            continue;
        }
        const int error_number = errno;
        if (error_number == EEXIST && is_directory(name)) continue;  // made by someone else meanwhile
        throw fail(os_error(error_number));
    }
}

// A name SQLite takes as a file of its own: not a URI, not in-memory, not a temporary database.
bool is_plain_file_name(std::string_view path) {
    return !path.empty() && path != ":memory:" && !path.starts_with("file:");
}

// Creates a missing database file with mode 0600 before SQLite sees it, so the file never exists
// with wider permissions. An existing file is left to the check after opening; any failure here
// is left for SQLite to meet and report.
void create_private_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode);
    if (fd < 0) return;
    ::fchmod(fd, kFileMode);
    ::close(fd);
}

// Narrows an existing regular file to 0600; a narrowing that fails fails the opening.
void restrict_to_owner(const std::string& path) {
    if (const std::error_code failure = platform::narrow_file(path, kFileMode)) {
        throw Error::with_context(fmt::format("narrowing {} to {:04o}", path, kFileMode), os_error(failure.value()));
    }
}

Connection open_file(const std::string& path) {
    const std::string context = fmt::format("opening SQLite database at {}", path);
    if (path.find('\0') != std::string::npos) {
        throw Error::with_context(context, Error("the path holds a NUL character"));
    }
    if (!platform::is_valid_utf8(path)) throw Error::with_context(context, Error("the path is not valid UTF-8"));

    if (is_plain_file_name(path)) create_private_file(path);
    try {
        Connection connection = Connection::open(path, kOpenFlags);
        connection.set_busy_timeout(kBusyTimeoutMs);
        // Before WAL is turned on: SQLite gives the -wal and -shm files the mode of the database.
        const std::string file = connection.filename();
        if (!file.empty()) restrict_to_owner(file);
        return connection;
    } catch (const SqliteError& e) {
        throw Error::with_context(context, e);
    }
}

void run_migrations(Connection& connection) {
    connection.execute_batch(kCreateSchemaVersion);
    std::int64_t current = 0;
    {
        Statement query = connection.prepare("SELECT COALESCE(MAX(version), 0) FROM schema_version");
        if (query.step()) current = query.column_int64(0);
    }
    for (const Migration& migration : migrations()) {
        if (current < migration.version) apply_migration(connection, migration.sql, migration.version);
    }
}

}  // namespace

void apply_migration(Connection& connection, std::string_view sql, std::int64_t version) {
    connection.execute_batch("BEGIN DEFERRED");
    try {
        connection.execute_batch(sql);
        {
            Statement record = connection.prepare("INSERT INTO schema_version (version) VALUES (?1)");
            record.bind_int64(1, version);
            record.execute();
        }
        connection.execute_batch("COMMIT");
    } catch (...) {
        try {
            connection.execute_batch("ROLLBACK");
        } catch (const SqliteError&) {
            // SQLite may already have rolled the transaction back itself.
        }
        throw;
    }
    log::info(kSchemaLogTarget, fmt::format("Applied database migration v{}", version));
}

std::vector<std::string> database_files(const std::string& path) {
    if (!is_plain_file_name(path) || path.find('\0') != std::string::npos) return {};
    // SQLite names its companions after the file a symbolic link leads to.
    std::string base = path;
    struct stat entry {};
    if (::lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode)) {
        std::error_code failure;
        std::filesystem::path resolved = std::filesystem::weakly_canonical(path, failure);
        if (!failure) base = resolved.string();
    }
    return {path, base + "-wal", base + "-shm", base + "-journal"};
}

Connection open_database(const std::string& path) {
    const std::string parent = std::filesystem::path(path).parent_path().string();
    if (!parent.empty()) create_folders(parent);

    Connection connection = open_file(path);

    try {
        connection.execute_batch(kPragmas);
    } catch (const SqliteError& e) {
        throw Error::with_context("setting SQLite pragmas", e);
    }
    // Companions left by an earlier run keep their old mode; new ones already have 0600.
    if (const std::string file = connection.filename(); !file.empty()) {
        restrict_to_owner(file + "-wal");
        restrict_to_owner(file + "-shm");
    }

    try {
        run_migrations(connection);
    } catch (const SqliteError& e) {
        throw Error::with_context("running database migrations", e);
    }
    return connection;
}

}  // namespace vantrel::db
