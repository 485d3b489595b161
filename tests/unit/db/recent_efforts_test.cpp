// Recently activated efforts: recording, the newest five per workspace and user, and errors.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "db/recent_efforts.hpp"
#include "db_test_support.hpp"

namespace vantrel::db {
namespace {

using testing::DbFixture;
using testing::error_of;
using testing::query_rows;

using DbRecentEfforts = DbFixture;

// Seconds since the Unix epoch, the unit accessed_at is stored in, to bracket the time
// record_effort_access stamps.
std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Writes a row with a chosen accessed_at, which record_effort_access cannot do; the name is always
// "name of " plus the id, so expected rows can be built from the id alone.
void insert_row(Connection& db, const std::string& workspace, const std::string& email, const std::string& effort,
                std::int64_t accessed_at) {
    Statement insert = db.prepare(
        "INSERT INTO effort_last_accessed (workspace_id, user_email, effort_id, effort_name, accessed_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5)");
    insert.bind_text(1, workspace);
    insert.bind_text(2, email);
    insert.bind_text(3, effort);
    insert.bind_text(4, "name of " + effort);
    insert.bind_int64(5, accessed_at);
    insert.execute();
}

// Of 100 to 700, the five newest are 700 down to 300, so 200 and 100 are cut; the rows of another
// workspace, another user and the same email in another case are all newer, so any of them leaking
// in would head the list, and the last shows that email matching is case-sensitive.
TEST_F(DbRecentEfforts, ReturnsTheFiveNewestOfThisWorkspaceAndUserOnly) {
    // Seven rows of ours, inserted out of time order.
    const std::int64_t times[] = {300, 100, 700, 500, 200, 600, 400};
    for (std::int64_t t : times) insert_row(db, "ws-1", "a@example.com", "eff-" + std::to_string(t), t);
    // Newer rows that belong to someone else.
    insert_row(db, "ws-2", "a@example.com", "eff-other-workspace", 900);
    insert_row(db, "ws-1", "b@example.com", "eff-other-user", 950);
    insert_row(db, "ws-1", "A@example.com", "eff-other-case", 990);

    std::vector<RecentEffortRow> expected;
    for (std::int64_t t : {700, 600, 500, 400, 300}) {
        expected.push_back({"eff-" + std::to_string(t), "name of eff-" + std::to_string(t), t});
    }
    EXPECT_EQ(load_recent_efforts(db, "ws-1", "a@example.com"), expected);
    EXPECT_EQ(load_recent_efforts(db, "ws-3", "a@example.com"), std::vector<RecentEffortRow>{});
}

TEST_F(DbRecentEfforts, RepeatedActivationKeepsOneRowWithTheLatestNameAndTime) {
    record_effort_access(db, "ws-1", "a@example.com", "eff-1", std::string("Old name"));
    // Fixed times make the order known: eff-2 at 2000 is newer than eff-1 at 1000 until eff-1 is
    // recorded again.
    db.execute_batch("UPDATE effort_last_accessed SET accessed_at = 1000");
    record_effort_access(db, "ws-1", "a@example.com", "eff-2", std::string("Other"));
    db.execute_batch("UPDATE effort_last_accessed SET accessed_at = 2000 WHERE effort_id = 'eff-2'");

    const std::int64_t before = unix_now();
    // Recording an existing id again must move its time to now, between before and after, put it
    // first and replace its name, without adding a row.
    record_effort_access(db, "ws-1", "a@example.com", "eff-1", std::string("New name"));
    const std::int64_t after = unix_now();

    auto rows = load_recent_efforts(db, "ws-1", "a@example.com");
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].effort_id, "eff-1");
    EXPECT_EQ(rows[0].effort_name, std::optional<std::string>("New name"));
    EXPECT_GE(rows[0].accessed_at, before);
    EXPECT_LE(rows[0].accessed_at, after);
    EXPECT_EQ(rows[1], (RecentEffortRow{"eff-2", std::string("Other"), 2000}));

    // A missing name writes NULL over the old one rather than keeping it.
    record_effort_access(db, "ws-1", "a@example.com", "eff-1", std::nullopt);
    EXPECT_EQ(query_rows(db, "SELECT quote(effort_name) FROM effort_last_accessed WHERE effort_id = 'eff-1'"),
              (std::vector<std::string>{"NULL"}));
    EXPECT_EQ(load_recent_efforts(db, "ws-1", "a@example.com")[0].effort_name, std::nullopt);
    // Both times must be stored as integers, including the one written by record_effort_access.
    EXPECT_EQ(query_rows(db, "SELECT typeof(accessed_at) FROM effort_last_accessed"),
              (std::vector<std::string>{"integer", "integer"}));
}

TEST_F(DbRecentEfforts, ARowThatCannotBeReadFailsTheWholeCallWithContext) {
    insert_row(db, "ws-1", "a@example.com", "good", 500);
    insert_row(db, "ws-1", "a@example.com", "bad", 100);
    // X'00' is a one-byte BLOB, which the reader refuses as effort_name; the whole call throws
    // even though the good row comes first, and the cause names the column by index and by name.
    db.execute_batch("UPDATE effort_last_accessed SET effort_name = X'00' WHERE effort_id = 'bad'");

    Error error = error_of([&] { load_recent_efforts(db, "ws-1", "a@example.com"); });
    EXPECT_EQ(error.message(), "reading effort_last_accessed row");
    ASSERT_EQ(error.causes().size(), 1u);
    EXPECT_EQ(error.causes()[0], "column 1 (effort_name) holds BLOB where TEXT was expected");
}

// With the table gone both calls fail inside SQLite, and that error passes up with its own text
// and no context added.
TEST_F(DbRecentEfforts, DroppedTableGivesTheBareSqliteError) {
    db.execute_batch("DROP TABLE effort_last_accessed;");
    for (Error error : {error_of([&] { load_recent_efforts(db, "ws-1", "a@example.com"); }),
                        error_of([&] { record_effort_access(db, "ws-1", "a@example.com", "eff", std::nullopt); })}) {
        EXPECT_EQ(error.message(), "no such table: effort_last_accessed");
        EXPECT_TRUE(error.causes().empty());
    }
}

}  // namespace
}  // namespace vantrel::db
