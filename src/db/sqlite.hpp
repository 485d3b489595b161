#pragma once
// A thin RAII layer over the SQLite C API: one connection, prepared statements with positional
// parameters, strict column reads and batch execution. Every failure is thrown as SqliteError,
// whose text is SQLite's own message and which keeps the extended result code beside it.
//
// Nothing here locks: a Connection must never be used by two threads at once. The program keeps
// it behind one std::mutex held by the caller for the length of each operation.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace vantrel::db {

class SqliteError : public vantrel::Error {
public:
    SqliteError(int extended_code, std::string message);

    // The extended result code (SQLITE_CONSTRAINT_PRIMARYKEY, SQLITE_IOERR_WRITE, ...).
    int extended_code() const noexcept { return extended_code_; }
    // The primary result code (the low eight bits: SQLITE_CONSTRAINT, SQLITE_IOERR, ...).
    int primary_code() const noexcept { return extended_code_ & 0xff; }

private:
    int extended_code_;
};

class Statement;

class Connection {
public:
    // Opens `filename` (handed to SQLite as it stands) with the given SQLITE_OPEN_* flags and
    // turns extended result codes on. Throws SqliteError when SQLite cannot open it.
    static Connection open(const std::string& filename, int flags);

    // A closed connection (also what a move leaves behind): every use fails with SQLITE_MISUSE.
    Connection() noexcept;
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // Prepares the one statement in `sql`; text after its end is ignored.
    Statement prepare(std::string_view sql);

    // Runs every statement of `sql` in turn, each once (stepping through any rows it yields);
    // comments and white space between statements are skipped. Stops at the first failure.
    void execute_batch(std::string_view sql);

    // How long a statement waits for a lock another connection holds before it fails with
    // SQLITE_BUSY ("database is locked"); 0 or less: it fails at once. While it waits it tries
    // again every few milliseconds.
    void set_busy_timeout(int milliseconds);
    // From now on such a wait also ends as soon as `give_up` holds true, with the same busy error
    // as at the end of the time-out; once it holds true, a statement that finds the lock taken
    // fails at once. The flag is only read.
    void give_up_waiting_when(std::shared_ptr<const std::atomic<bool>> give_up);

    // The absolute path of the main database file; empty for an in-memory or temporary database.
    std::string filename() const;

    sqlite3* handle() const noexcept { return db_; }

private:
    explicit Connection(sqlite3* db) noexcept;
    sqlite3* checked_handle() const;
    struct BusyWait;
    // The busy handler's state, made and handed to SQLite on first use.
    BusyWait& busy_wait();

    sqlite3* db_ = nullptr;
    // What the busy handler reads. It lives apart from the connection object, so the address
    // SQLite holds stays valid when the connection moves.
    std::unique_ptr<BusyWait> busy_;
};

class Statement {
public:
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters are numbered from 1, as ?1, ?2, ... in the SQL. Texts are bound as TEXT
    // (UTF-8), an absent optional value as NULL.
    void bind_text(int index, std::string_view value);
    void bind_optional_text(int index, const std::optional<std::string>& value);
    void bind_int64(int index, std::int64_t value);
    void bind_optional_int64(int index, const std::optional<std::int64_t>& value);
    void bind_double(int index, double value);
    void bind_optional_double(int index, const std::optional<double>& value);
    void bind_null(int index);
    // Binds `values` to ?1, ?2, ... in their order, each as the function above for its type binds
    // it: a text (std::string or std::string_view), a 64-bit integer or a double, or an optional
    // one of them.
    template <class... Values>
    void bind_all(const Values&... values) {
        int index = 0;
        (bind_one(++index, values), ...);
    }

    // Advances to the next row: true when a row is ready to be read, false when the statement
    // has finished.
    bool step();
    // Steps until the statement has finished.
    void execute();

    // Column reads of the current row, numbered from 0. They are strict: a value of another
    // storage class (TEXT where an integer is read, NULL where a value is required, ...) fails
    // the read with SQLITE_MISMATCH instead of being converted. The one conversion is an INTEGER
    // read as a double.
    std::string column_text(int index) const;
    std::optional<std::string> column_optional_text(int index) const;
    std::int64_t column_int64(int index) const;
    std::optional<std::int64_t> column_optional_int64(int index) const;
    double column_double(int index) const;
    std::optional<double> column_optional_double(int index) const;

private:
    friend class Connection;
    explicit Statement(sqlite3_stmt* stmt) noexcept : stmt_(stmt) {}
    void check_bind(int rc) const;
    void bind_one(int index, std::string_view value) { bind_text(index, value); }
    void bind_one(int index, const std::string& value) { bind_text(index, value); }
    void bind_one(int index, const std::optional<std::string>& value) { bind_optional_text(index, value); }
    void bind_one(int index, std::int64_t value) { bind_int64(index, value); }
    void bind_one(int index, const std::optional<std::int64_t>& value) { bind_optional_int64(index, value); }
    void bind_one(int index, double value) { bind_double(index, value); }
    void bind_one(int index, const std::optional<double>& value) { bind_optional_double(index, value); }
    int checked_type(int index) const;
    [[noreturn]] void throw_mismatch(int index, int found, std::string_view expected) const;

    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace vantrel::db
