#pragma once
// The stored login state: the single row of auth_tokens (id 1). No row means nobody is signed in.
// Every operation runs one statement on a connection the caller has to itself (it holds the
// database mutex, or owns the connection alone at start-up); nothing here locks.

#include <cstdint>
#include <optional>
#include <string>

#include "db/sqlite.hpp"

namespace vantrel::db {

struct StoredAuthTokens {
    std::string access_token;
    std::string refresh_token;
    std::int64_t expires_at = 0;  // Unix seconds at which the access token expires
    std::optional<std::string> user_email;
    std::optional<std::string> user_id;

    bool operator==(const StoredAuthTokens&) const = default;
};

// Absent when there is no row. Errors: "reading auth_tokens from database" over the SQLite error.
std::optional<StoredAuthTokens> load_auth_tokens(Connection& connection);

// Absent when there is no row or the column is NULL.
// Errors: "reading active_workspace_id from database" over the SQLite error.
std::optional<std::string> read_active_workspace_id(Connection& connection);

// Absent when there is no row or the column is NULL.
// Errors: a single error "reading user_email: {SQLite's message}".
std::optional<std::string> read_user_email(Connection& connection);

// Replaces the whole row; an absent workspace stores NULL.
// Errors: "saving auth_tokens to database" over the SQLite error.
void save_auth_tokens(Connection& connection, const StoredAuthTokens& tokens,
                      const std::optional<std::string>& active_workspace_id);

// Deletes the row; no row is no error. Errors: the SqliteError itself.
void clear_auth_tokens(Connection& connection);

}  // namespace vantrel::db
