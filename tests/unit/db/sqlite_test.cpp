// The RAII layer over SQLite: strict column reads, parameter binding, error texts and codes,
// batches, and the life of a connection.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <fmt/format.h>

#include "db/sqlite.hpp"
#include "db_test_support.hpp"

namespace vantrel::db {
namespace {

using testing::open_raw;
using testing::query_int;
using testing::query_rows;
using testing::TempDir;

enum class Read { Text, OptionalText, Int64, OptionalInt64, Double, OptionalDouble };

// What a read gave, as text: "text:...", "int:...", "double:...", "absent" or "mismatch".
std::string read_as(const Statement& row, Read read) {
    // Each read runs inside one try so a throwing read becomes a string the table can compare. A
    // SqliteError with SQLITE_MISMATCH becomes "mismatch", and any other SqliteError becomes
    // "other error: " plus its message, so a read that fails with the wrong code fails the
    // comparison instead of passing.
    try {
        switch (read) {
            // Appending the returned std::string keeps any embedded zero byte, which the 'a' ||
            // char(0) || 'b' case needs to match its 8-character expectation.
            case Read::Text: return "text:" + row.column_text(0);
            case Read::OptionalText: {
                auto v = row.column_optional_text(0);
                return v ? "text:" + *v : "absent";
            }
            case Read::Int64: return fmt::format("int:{}", row.column_int64(0));
            case Read::OptionalInt64: {
                auto v = row.column_optional_int64(0);
                return v ? fmt::format("int:{}", *v) : "absent";
            }
            case Read::Double: return fmt::format("double:{}", row.column_double(0));
            case Read::OptionalDouble: {
                auto v = row.column_optional_double(0);
                return v ? fmt::format("double:{}", *v) : "absent";
            }
        }
    } catch (const SqliteError& e) {
        if (e.extended_code() == SQLITE_MISMATCH) return "mismatch";
        return "other error: " + e.message();
    }
    // Reached only for a value outside the enumerators, since every case returns.
    return "unreachable";
}

// One table row: SQL for a single value, the read to try on it, and the string read_as must give.
struct ReadCase {
    const char* value_sql;
    Read read;
    std::string expected;
};

// The table allows no conversion between storage classes except one: INTEGER read as double, so 42
// gives "double:42". Text '42' is not an integer, 42 is not text, and 2.5 is neither. NULL is
// "absent" for optional reads and "mismatch" for plain ones, and a blob is "mismatch" even for the
// optional text read.
TEST(DbSqlite, ColumnReadsAreStrictAboutStorageClass) {
    const ReadCase cases[] = {
        {"'abc'", Read::Text, "text:abc"},
        {"'abc'", Read::Int64, "mismatch"},
        {"'abc'", Read::Double, "mismatch"},
        {"'42'", Read::Int64, "mismatch"},
        {"'a' || char(0) || 'b'", Read::Text, std::string("text:a\0b", 8)},
        {"42", Read::Int64, "int:42"},
        {"9007199254740993", Read::OptionalInt64, "int:9007199254740993"},
        {"42", Read::Text, "mismatch"},
        {"42", Read::Double, "double:42"},
        {"42", Read::OptionalDouble, "double:42"},
        {"2.5", Read::Double, "double:2.5"},
        {"2.5", Read::Int64, "mismatch"},
        {"2.5", Read::Text, "mismatch"},
        {"NULL", Read::OptionalText, "absent"},
        {"NULL", Read::OptionalInt64, "absent"},
        {"NULL", Read::OptionalDouble, "absent"},
        {"NULL", Read::Text, "mismatch"},
        {"NULL", Read::Int64, "mismatch"},
        {"NULL", Read::Double, "mismatch"},
        {"X'616263'", Read::Text, "mismatch"},
        {"X'616263'", Read::OptionalText, "mismatch"},
    };
    // A ":memory:" database lives only as long as this connection, so the test leaves no file.
    Connection db = open_raw(":memory:");
    for (const auto& c : cases) {
        // Each case gets its own one-column SELECT, so every read is of column 0 on the only row.
        Statement row = db.prepare(std::string("SELECT ") + c.value_sql);
        // A true step() means a row is ready; without it the read would test the
        // after-the-last-row path instead.
        ASSERT_TRUE(row.step());
        // The enumerator is printed as an int so a failure shows which read was tried.
        EXPECT_EQ(read_as(row, c.read), c.expected) << c.value_sql << " read as " << static_cast<int>(c.read);
    }
}

// The expected text names the column index, the alias given by AS, the storage class found and the
// one wanted.
TEST(DbSqlite, MismatchNamesTheColumnAndBothKinds) {
    Connection db = open_raw(":memory:");
    Statement row = db.prepare("SELECT 'soon' AS expires_at");
    ASSERT_TRUE(row.step());
    try {
        (void)row.column_int64(0);
        FAIL() << "the read converted TEXT to an integer";
    } catch (const SqliteError& e) {
        EXPECT_EQ(e.message(), "column 0 (expires_at) holds TEXT where INTEGER was expected");
        EXPECT_EQ(e.extended_code(), SQLITE_MISMATCH);
    }
}

// Column 1 does not exist in a one-column row, and once step() has returned false even column 0
// must throw.
TEST(DbSqlite, ReadingPastTheRowOrAfterTheLastRowFails) {
    Connection db = open_raw(":memory:");
    Statement row = db.prepare("SELECT 1");
    ASSERT_TRUE(row.step());
    EXPECT_THROW((void)row.column_int64(1), SqliteError);
    EXPECT_FALSE(row.step());
    EXPECT_THROW((void)row.column_int64(0), SqliteError);
}

// typeof and quote show each parameter's storage class and exact value; quote doubles the
// apostrophe, so it's comes back as 'it''s'.
TEST(DbSqlite, BindingStoresEachKindAsItself) {
    Connection db = open_raw(":memory:");
    Statement query = db.prepare(
        "SELECT typeof(?1) || ':' || quote(?1), typeof(?2), typeof(?3), ?3, typeof(?4), ?4, typeof(?5), "
        "typeof(?6) || ':' || quote(?6), typeof(?7), hex(CAST(?8 AS BLOB)), typeof(?9) || ':' || quote(?9)");
    query.bind_text(1, "it's");
    query.bind_optional_text(2, std::nullopt);
    // The smallest int64 must come back unchanged, so binding and reading lose no bits at the
    // boundary.
    query.bind_int64(3, std::numeric_limits<std::int64_t>::min());
    query.bind_double(4, 0.1);
    query.bind_optional_int64(5, std::nullopt);
    query.bind_optional_double(6, 1.5);
    query.bind_null(7);
    // A string_view of length 3 carries its embedded zero; CAST to BLOB and hex expose every byte
    // that was bound.
    query.bind_text(8, std::string_view("a\0b", 3));
    query.bind_optional_text(9, std::string("x"));
    ASSERT_TRUE(query.step());
    EXPECT_EQ(query.column_text(0), "text:'it''s'");
    EXPECT_EQ(query.column_text(1), "null");
    EXPECT_EQ(query.column_text(2), "integer");
    EXPECT_EQ(query.column_int64(3), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(query.column_text(4), "real");
    // Exact equality holds because 0.1 is stored as REAL and read back as the same double.
    EXPECT_EQ(query.column_double(5), 0.1);
    EXPECT_EQ(query.column_text(6), "null");
    EXPECT_EQ(query.column_text(7), "real:1.5");
    EXPECT_EQ(query.column_text(8), "null");
    EXPECT_EQ(query.column_text(9), "610062");
    EXPECT_EQ(query.column_text(10), "text:'x'");
}

// bind_all fills ?1 to ?10 in argument order. An empty std::optional binds NULL, which quote
// renders as NULL, giving "null:NULL".
TEST(DbSqlite, BindAllBindsEachValueInItsPlaceAsItsTypeIsBound) {
    Connection db = open_raw(":memory:");
    std::string columns;
    // Builds "typeof(?1) || ':' || quote(?1), typeof(?2) ..." with a comma before every entry but
    // the first.
    for (int i = 1; i <= 10; ++i) columns += fmt::format("{}typeof(?{}) || ':' || quote(?{})", i == 1 ? "" : ", ", i, i);
    Statement query = db.prepare("SELECT " + columns);
    query.bind_all(std::string("it's"), std::string_view("view"), std::optional<std::string>(),
                   std::optional<std::string>("x"), std::int64_t{-3}, std::optional<std::int64_t>(),
                   std::optional<std::int64_t>(7), 0.5, std::optional<double>(), std::optional<double>(1.5));
    ASSERT_TRUE(query.step());
    const std::vector<std::string> expected = {"text:'it''s'", "text:'view'", "null:NULL", "text:'x'",
                                               "integer:-3", "null:NULL", "integer:7", "real:0.5", "null:NULL",
                                               "real:1.5"};
    // The streamed "?" and number name the placeholder whose result differs.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(query.column_text(i), expected[static_cast<std::size_t>(i)]) << "?" << i + 1;
}

// The statement has one parameter, so index 2 is out of range and the primary code must be
// SQLITE_RANGE.
TEST(DbSqlite, BindingAParameterThatDoesNotExistFails) {
    Connection db = open_raw(":memory:");
    Statement query = db.prepare("SELECT ?1");
    try {
        query.bind_int64(2, 1);
        FAIL() << "binding ?2 succeeded";
    } catch (const SqliteError& e) {
        EXPECT_EQ(e.primary_code(), SQLITE_RANGE);
    }
}

struct ErrorCase {
    const char* sql;
    int extended_code;
    const char* message;
};

// Each error keeps SQLite's own text and extended code, and the primary code is the low byte of
// the extended one. For example, SQLITE_CONSTRAINT_PRIMARYKEY gives SQLITE_CONSTRAINT.
TEST(DbSqlite, ErrorsCarrySqliteTextAndExtendedCode) {
    const ErrorCase cases[] = {
        {"SELECT * FROM missing", SQLITE_ERROR, "no such table: missing"},
        {"INSERT INTO t (id, name) VALUES (1, 'again')", SQLITE_CONSTRAINT_PRIMARYKEY, "UNIQUE constraint failed: t.id"},
        {"INSERT INTO t (id) VALUES (2)", SQLITE_CONSTRAINT_NOTNULL, "NOT NULL constraint failed: t.name"},
        {"INSERT INTO t (id, name) VALUES (-1, 'x')", SQLITE_CONSTRAINT_CHECK, "CHECK constraint failed: id >= 0"},
        {"SELEC 1", SQLITE_ERROR, "near \"SELEC\": syntax error"},
    };
    Connection db = open_raw(":memory:");
    // Row id 1 makes the duplicate insert collide; NOT NULL on name and CHECK on id give the other
    // constraint cases.
    db.execute_batch(
        "CREATE TABLE t (id INTEGER PRIMARY KEY CHECK (id >= 0), name TEXT NOT NULL);"
        "INSERT INTO t VALUES (1, 'one');");
    for (const auto& c : cases) {
        try {
            // A missing table and a syntax error fail in prepare, while constraints fail when the
            // statement runs, so both calls sit in the try. ADD_FAILURE lets the remaining cases
            // still run.
            db.prepare(c.sql).execute();
            ADD_FAILURE() << c.sql << " succeeded";
        } catch (const SqliteError& e) {
            EXPECT_EQ(e.message(), c.message) << c.sql;
            EXPECT_EQ(e.extended_code(), c.extended_code) << c.sql;
            EXPECT_EQ(e.primary_code(), c.extended_code & 0xff) << c.sql;
            // No causes means the SQLite error is passed on unwrapped.
            EXPECT_TRUE(e.causes().empty()) << c.sql;
        }
    }
}

TEST(DbSqlite, BatchRunsEachStatementOnceSkipsCommentsAndStopsAtTheFirstFailure) {
    Connection db = open_raw(":memory:");
    // Comments come before, between and after the statements. The SELECT yields a row the batch
    // must get past without failing.
    db.execute_batch(R"sql(
        -- a comment before anything
        CREATE TABLE t (x INTEGER);
        INSERT INTO t VALUES (1); /* a block comment */ INSERT INTO t VALUES (2);
        SELECT x FROM t;
        -- a trailing comment
    )sql");
    EXPECT_EQ(query_rows(db, "SELECT quote(x) FROM t ORDER BY x"), (std::vector<std::string>{"1", "2"}));

    try {
        // Statements run in order and stop at the failing one. The insert of 3 stays, since
        // nothing is rolled back, and the insert of 5 never runs.
        db.execute_batch("INSERT INTO t VALUES (3); INSERT INTO missing VALUES (4); INSERT INTO t VALUES (5);");
        FAIL() << "the batch succeeded";
    } catch (const SqliteError& e) {
        EXPECT_EQ(e.message(), "no such table: missing");
    }
    EXPECT_EQ(query_rows(db, "SELECT quote(x) FROM t ORDER BY x"), (std::vector<std::string>{"1", "2", "3"}));
}

TEST(DbSqlite, ConnectionMovesIntoMutexGuardedStateAndMovedFromFailsCleanly) {
    // Moves must not throw and copies must not exist, so a connection can be moved into shared
    // state but never duplicated.
    static_assert(std::is_nothrow_move_constructible_v<Connection>);
    static_assert(std::is_nothrow_move_assignable_v<Connection>);
    static_assert(!std::is_copy_constructible_v<Connection>);

    TempDir dir;
    Connection original = open_raw(dir.file("moved.db"));
    original.execute_batch("CREATE TABLE t (x); INSERT INTO t VALUES (7);");

    // A mutex beside a connection, as guarded shared state would hold it; aggregate initialization
    // moves the open connection in.
    struct Shared {
        std::mutex mutex;
        Connection db;
    } shared{{}, std::move(original)};

    {
        std::lock_guard lock(shared.mutex);
        EXPECT_EQ(query_int(shared.db, "SELECT x FROM t"), 7);
        // filename() reports a canonical path, so the temporary directory is canonicalized before
        // comparing to see through any symlinks.
        EXPECT_EQ(shared.db.filename(), std::filesystem::canonical(dir.path()).string() + "/moved.db");
    }
    try {
        // The moved-from connection holds no handle; using it must throw SQLITE_MISUSE instead of
        // touching a database.
        original.execute_batch("SELECT 1");
        FAIL() << "a moved-from connection ran a statement";
    } catch (const SqliteError& e) {
        EXPECT_EQ(e.extended_code(), SQLITE_MISUSE);
    }
    // A default-constructed connection has no handle either, so prepare throws.
    EXPECT_THROW(Connection().prepare("SELECT 1"), SqliteError);
}

}  // namespace
}  // namespace vantrel::db
