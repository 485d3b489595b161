// The stored login row: round trips, replacement, absence, and the error texts.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/auth_store.hpp"
#include "db_test_support.hpp"

namespace vantrel::db {
namespace {

using testing::DbFixture;
using testing::error_of;
using testing::query_int;
using testing::query_rows;

using DbAuthStore = DbFixture;

// The refresh token is derived from the access token and the expiry is fixed, so the cases below
// differ only in the arguments passed.
StoredAuthTokens tokens(std::string access, std::optional<std::string> email, std::optional<std::string> user_id) {
    std::string refresh = "refresh-" + access;
    return StoredAuthTokens{std::move(access), std::move(refresh), 1700000123, std::move(email), std::move(user_id)};
}

// On an empty table every read gives nullopt, and clearing a row that does not exist does not
// throw.
TEST_F(DbAuthStore, EmptyTableGivesAbsentEverywhereAndClearSucceeds) {
    EXPECT_EQ(load_auth_tokens(db), std::nullopt);
    EXPECT_EQ(read_active_workspace_id(db), std::nullopt);
    EXPECT_EQ(read_user_email(db), std::nullopt);
    EXPECT_NO_THROW(clear_auth_tokens(db));
}

struct RoundTripCase {
    StoredAuthTokens tokens;
    std::optional<std::string> workspace;
};

// The cases check that an empty string stays distinct from an absent value, and that non-ASCII
// text, a newline and a negative expiry survive the round trip.
TEST_F(DbAuthStore, SaveThenLoadRoundTripsEveryField) {
    const RoundTripCase cases[] = {
        {tokens("acc-1", "a@example.com", "user-1"), "ws-1"},
        {tokens("acc-2", std::nullopt, std::nullopt), std::nullopt},
        {tokens("acc-3", "", "user-3"), ""},
        {StoredAuthTokens{"ünïcødé", "r\nr", -5, "b@example.com", std::nullopt}, "ws-2"},
    };
    // All cases share one database, so each save must replace the single row: the count stays 1
    // and the id stays 1.
    for (const auto& c : cases) {
        save_auth_tokens(db, c.tokens, c.workspace);
        EXPECT_EQ(load_auth_tokens(db), c.tokens) << c.tokens.access_token;
        EXPECT_EQ(read_active_workspace_id(db), c.workspace) << c.tokens.access_token;
        EXPECT_EQ(read_user_email(db), c.tokens.user_email) << c.tokens.access_token;
        EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM auth_tokens"), 1);
        EXPECT_EQ(query_int(db, "SELECT id FROM auth_tokens"), 1);
    }
}

// Saving with no workspace writes NULL over the stored one instead of keeping it.
TEST_F(DbAuthStore, SavingWithoutAWorkspaceClearsTheStoredOne) {
    save_auth_tokens(db, tokens("first", "a@example.com", "user-1"), std::string("ws-1"));
    save_auth_tokens(db, tokens("second", "a@example.com", "user-1"), std::nullopt);
    EXPECT_EQ(read_active_workspace_id(db), std::nullopt);
    // quote() tells SQL NULL apart from an empty string, which the optional read alone would not
    // show.
    EXPECT_EQ(query_rows(db, "SELECT quote(active_workspace_id) FROM auth_tokens"), (std::vector<std::string>{"NULL"}));
    EXPECT_EQ(load_auth_tokens(db)->access_token, "second");
}

TEST_F(DbAuthStore, ClearDeletesTheRow) {
    save_auth_tokens(db, tokens("acc", "a@example.com", "user-1"), std::string("ws-1"));
    clear_auth_tokens(db);
    EXPECT_EQ(load_auth_tokens(db), std::nullopt);
    EXPECT_EQ(read_user_email(db), std::nullopt);
    EXPECT_EQ(query_int(db, "SELECT COUNT(*) FROM auth_tokens"), 0);
}

struct WrongKindCase {
    const char* update_sql;
    const char* column;
};

// A blob in a text column, or text or a real in the integer expires_at, makes the load throw. The
// error carries the reading context and one cause that names the column.
TEST_F(DbAuthStore, StoredValueOfTheWrongKindFailsTheLoad) {
    const WrongKindCase cases[] = {
        {"UPDATE auth_tokens SET access_token = X'00'", "access_token"},
        {"UPDATE auth_tokens SET expires_at = 'soon'", "expires_at"},
        {"UPDATE auth_tokens SET expires_at = 1.5", "expires_at"},
        {"UPDATE auth_tokens SET user_email = X'00'", "user_email"},
    };
    for (const auto& c : cases) {
        // The row is saved again on each pass so that every case starts from valid values.
        save_auth_tokens(db, tokens("acc", "a@example.com", "user-1"), std::nullopt);
        db.execute_batch(c.update_sql);
        Error error = error_of([&] { load_auth_tokens(db); });
        EXPECT_EQ(error.message(), "reading auth_tokens from database") << c.update_sql;
        ASSERT_EQ(error.causes().size(), 1u);
        EXPECT_NE(error.causes()[0].find(c.column), std::string::npos) << error.causes()[0];
    }
}

struct DroppedTableCase {
    const char* operation;
    std::function<void(Connection&)> call;
    std::string message;
    std::vector<std::string> causes;
};

// The texts differ by operation. load, read_active_workspace_id and save wrap the SQLite text as
// their single cause, read_user_email folds it into its message, and clear throws it bare with no
// causes.
TEST_F(DbAuthStore, DroppedTableErrorTexts) {
    const std::string sqlite_text = "no such table: auth_tokens";
    const DroppedTableCase cases[] = {
        {"load_auth_tokens", [](Connection& c) { load_auth_tokens(c); }, "reading auth_tokens from database",
         {sqlite_text}},
        {"read_active_workspace_id", [](Connection& c) { read_active_workspace_id(c); },
         "reading active_workspace_id from database", {sqlite_text}},
        {"read_user_email", [](Connection& c) { read_user_email(c); }, "reading user_email: " + sqlite_text, {}},
        {"save_auth_tokens",
         [](Connection& c) { save_auth_tokens(c, tokens("acc", std::nullopt, std::nullopt), std::nullopt); },
         "saving auth_tokens to database", {sqlite_text}},
        {"clear_auth_tokens", [](Connection& c) { clear_auth_tokens(c); }, sqlite_text, {}},
    };
    // The table is dropped once, before the loop, so every case runs against the missing table.
    db.execute_batch("DROP TABLE auth_tokens;");
    for (const auto& c : cases) {
        Error error = error_of([&] { c.call(db); });
        EXPECT_EQ(error.message(), c.message) << c.operation;
        EXPECT_EQ(error.causes(), c.causes) << c.operation;
    }
}

}  // namespace
}  // namespace vantrel::db
