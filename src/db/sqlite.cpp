/*
 * Thin owners of SQLite handles: a Connection owns a sqlite3 handle and a Statement owns a
 * prepared statement, and each releases it when destroyed or overwritten. Every SQLite failure
 * becomes a SqliteError carrying the extended code and message. A Connection replaces SQLite's own
 * busy wait with BusyWait, created on first use and kept behind a unique_ptr, so the pointer
 * handed to SQLite stays valid when the Connection moves. Statements bind by 1-based index, then
 * step, then read columns by 0-based index. Each column read checks the stored type strictly.
 */
#include "db/sqlite.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <thread>
#include <utility>

namespace vantrel::db {

namespace {

// Reads the connection's latest error, so it must run before any further call on `db` replaces it.
SqliteError last_error(sqlite3* db) {
    return SqliteError(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
}

// Used only in mismatch messages; SQLITE_NULL and any unknown code both fall to "NULL".
std::string_view storage_class_name(int type) {
    switch (type) {
        case SQLITE_INTEGER: return "INTEGER";
        case SQLITE_FLOAT: return "REAL";
        case SQLITE_TEXT: return "TEXT";
        case SQLITE_BLOB: return "BLOB";
        default: return "NULL";
    }
}

}  // namespace

// A wait for a lock another connection holds: SQLite calls the handler each time it finds the
// lock taken, `attempts` counting the calls of this wait (0 at its start); a 0 returned ends the
// wait and the statement fails with SQLITE_BUSY.
struct Connection::BusyWait {
    // Left at 0, the first call finds no time left and fails the statement at once.
    std::chrono::milliseconds timeout{0};
    std::shared_ptr<const std::atomic<bool>> give_up;
    std::chrono::steady_clock::time_point began;

    int on_busy(int attempts) {
        using std::chrono::milliseconds;
        // Short naps at first, for a lock held only a moment; never longer than the last, so a
        // flag that turns true ends the wait within it.
        static constexpr milliseconds kNaps[] = {milliseconds(1), milliseconds(2), milliseconds(5), milliseconds(10),
                                                 milliseconds(20)};
        const auto now = std::chrono::steady_clock::now();
        // Resetting at attempt 0 gives each new wait the full timeout, not what an earlier wait
        // left over.
        if (attempts == 0) began = now;
        // The flag is checked before the clock, so a raised flag ends the wait even with time
        // left.
        if (give_up && give_up->load()) return 0;
        // With a 5000 ms timeout and 4990 ms gone, `left` is 10 ms and the nap below shrinks from
        // 20 to 10 ms.
        const auto left = timeout - std::chrono::duration_cast<milliseconds>(now - began);
        if (left <= milliseconds(0)) return 0;
        const milliseconds nap =
            kNaps[std::min<std::size_t>(static_cast<std::size_t>(attempts), std::size(kNaps) - 1)];
        std::this_thread::sleep_for(std::min(nap, left));
        return 1;
    }
};

SqliteError::SqliteError(int extended_code, std::string message)
    : Error(std::move(message)), extended_code_(extended_code) {}

// ---- Connection ----

Connection Connection::open(const std::string& filename, int flags) {
    sqlite3* db = nullptr;
    // SQLite can hand back a handle even when opening fails, so it is closed before throwing.
    int rc = sqlite3_open_v2(filename.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        // A null handle means SQLite could not allocate one, so the message comes from the bare
        // code.
        SqliteError error = db != nullptr ? last_error(db) : SqliteError(rc, sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        throw error;
    }
    // Makes the codes SQLite returns from later calls extended ones as well.
    sqlite3_extended_result_codes(db, 1);
    return Connection(db);
}

Connection::Connection() noexcept = default;

Connection::Connection(sqlite3* db) noexcept : db_(db) {}

// The source is left with a null handle; its destructor then closes nothing and checked_handle
// refuses it.
Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), busy_(std::move(other.busy_)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        sqlite3_close_v2(db_);  // before the handler's state it may still use goes
        db_ = std::exchange(other.db_, nullptr);
        busy_ = std::move(other.busy_);
    }
    return *this;
}

Connection::~Connection() { sqlite3_close_v2(db_); }

// Guards every Connection call against a default-constructed or moved-from object.
sqlite3* Connection::checked_handle() const {
    if (db_ == nullptr) throw SqliteError(SQLITE_MISUSE, "the database connection is closed");
    return db_;
}

Statement Connection::prepare(std::string_view sql) {
    sqlite3* db = checked_handle();
    sqlite3_stmt* stmt = nullptr;
    // Passing the length lets a string_view that is not NUL-terminated be used.
    int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        throw last_error(db);
    }
    // Text holding only white space or comments prepares successfully with no statement; that
    // counts as misuse here.
    if (stmt == nullptr) throw SqliteError(SQLITE_MISUSE, "the SQL text holds no statement");
    return Statement(stmt);
}

// Each statement is prepared only after the one before has run. A later statement can therefore
// use a table an earlier one created or renamed, as migrations 5 and 6 do.
void Connection::execute_batch(std::string_view sql) {
    sqlite3* db = checked_handle();
    const char* cursor = sql.data();
    const char* const end = sql.data() + sql.size();
    while (cursor < end) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        int rc = sqlite3_prepare_v2(db, cursor, static_cast<int>(end - cursor), &raw, &tail);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(raw);
            throw last_error(db);
        }
        if (tail == nullptr || tail <= cursor) {
            // Nothing consumed (an embedded NUL ends SQLite's reading).
            sqlite3_finalize(raw);
            break;
        }
        cursor = tail;
        if (raw == nullptr) continue;  // only white space or a comment
        // The temporary Statement is finalized even when execute throws, so a failed batch leaks
        // no statement.
        Statement(raw).execute();
    }
}

Connection::BusyWait& Connection::busy_wait() {
    sqlite3* db = checked_handle();
    // The handler is installed once; later calls only change the fields of the same BusyWait.
    if (!busy_) {
        auto wait = std::make_unique<BusyWait>();
        auto handler = [](void* context, int attempts) { return static_cast<BusyWait*>(context)->on_busy(attempts); };
        // If registration fails, `wait` is still owned here and is freed, and busy_ stays empty.
        if (sqlite3_busy_handler(db, handler, wait.get()) != SQLITE_OK) throw last_error(db);
        busy_ = std::move(wait);
    }
    return *busy_;
}

void Connection::set_busy_timeout(int milliseconds) {
    // A negative value is clamped to 0, which makes every busy wait fail at once.
    busy_wait().timeout = std::chrono::milliseconds(std::max(milliseconds, 0));
}

// Another thread can set the shared flag; a waiting statement then gives up within at most one 20
// ms nap.
void Connection::give_up_waiting_when(std::shared_ptr<const std::atomic<bool>> give_up) {
    busy_wait().give_up = std::move(give_up);
}

std::string Connection::filename() const {
    const char* name = sqlite3_db_filename(checked_handle(), "main");
    // SQLite gives no file name for an in-memory or temporary database, and callers skip the file
    // work when this returns empty.
    return name == nullptr ? std::string() : std::string(name);
}

// ---- Statement ----

Statement::Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // Finalizing the old statement first keeps a move-assignment from leaking it.
        sqlite3_finalize(stmt_);
        stmt_ = std::exchange(other.stmt_, nullptr);
    }
    return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::check_bind(int rc) const {
    // The error is read from the connection that owns the statement.
    if (rc != SQLITE_OK) throw last_error(sqlite3_db_handle(stmt_));
}

void Statement::bind_text(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so `value` may end right after the call.
    check_bind(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void Statement::bind_optional_text(int index, const std::optional<std::string>& value) {
    if (value) {
        bind_text(index, *value);
    } else {
        bind_null(index);
    }
}

void Statement::bind_int64(int index, std::int64_t value) {
    check_bind(sqlite3_bind_int64(stmt_, index, static_cast<sqlite3_int64>(value)));
}

void Statement::bind_optional_int64(int index, const std::optional<std::int64_t>& value) {
    if (value) {
        bind_int64(index, *value);
    } else {
        bind_null(index);
    }
}

void Statement::bind_double(int index, double value) { check_bind(sqlite3_bind_double(stmt_, index, value)); }

void Statement::bind_optional_double(int index, const std::optional<double>& value) {
    if (value) {
        bind_double(index, *value);
    } else {
        bind_null(index);
    }
}

void Statement::bind_null(int index) { check_bind(sqlite3_bind_null(stmt_, index)); }

// Any result other than a row or the end, including SQLITE_BUSY after the busy wait gives up, is
// thrown.
bool Statement::step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw last_error(sqlite3_db_handle(stmt_));
}

// Runs the statement to completion and discards any rows it yields.
void Statement::execute() {
    while (step()) {
    }
}

int Statement::checked_type(int index) const {
    // The count is 0 unless the last step returned a row, so reading before stepping or after the
    // end throws SQLITE_RANGE.
    int count = sqlite3_data_count(stmt_);
    if (index < 0 || index >= count) {
        throw SqliteError(SQLITE_RANGE, fmt::format("column index {} out of range (the row has {} columns)",
                                                    index, count));
    }
    return sqlite3_column_type(stmt_, index);
}

void Statement::throw_mismatch(int index, int found, std::string_view expected) const {
    const char* name = sqlite3_column_name(stmt_, index);
    throw SqliteError(SQLITE_MISMATCH, fmt::format("column {} ({}) holds {} where {} was expected", index,
                                                   name != nullptr ? name : "?", storage_class_name(found),
                                                   expected));
}

std::string Statement::column_text(int index) const {
    int type = checked_type(index);
    if (type != SQLITE_TEXT) throw_mismatch(index, type, "TEXT");
    // The text is fetched before its byte count, the order SQLite requires for the count to match
    // that text.
    const auto* data = sqlite3_column_text(stmt_, index);
    int size = sqlite3_column_bytes(stmt_, index);
    if (data == nullptr) return {};
    return std::string(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::optional<std::string> Statement::column_optional_text(int index) const {
    // Only NULL becomes absent; any other type that is not TEXT still throws a mismatch.
    if (checked_type(index) == SQLITE_NULL) return std::nullopt;
    return column_text(index);
}

std::int64_t Statement::column_int64(int index) const {
    int type = checked_type(index);
    // No conversion: a stored REAL such as 2.5 throws rather than being truncated to 2.
    if (type != SQLITE_INTEGER) throw_mismatch(index, type, "INTEGER");
    return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, index));
}

std::optional<std::int64_t> Statement::column_optional_int64(int index) const {
    if (checked_type(index) == SQLITE_NULL) return std::nullopt;
    return column_int64(index);
}

double Statement::column_double(int index) const {
    int type = checked_type(index);
    // An INTEGER is widened, so a stored 3 reads as 3.0; TEXT, BLOB and NULL still throw.
    if (type == SQLITE_INTEGER) return static_cast<double>(sqlite3_column_int64(stmt_, index));
    if (type != SQLITE_FLOAT) throw_mismatch(index, type, "REAL");
    return sqlite3_column_double(stmt_, index);
}

std::optional<double> Statement::column_optional_double(int index) const {
    if (checked_type(index) == SQLITE_NULL) return std::nullopt;
    return column_double(index);
}

}  // namespace vantrel::db
