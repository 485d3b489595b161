/*
 * Reads and writes the single auth_tokens row, always addressed as id 1, so each call sees the one
 * stored sign-in. Failures on reading and saving are rethrown as Error with a context line over
 * the SQLite error. read_user_email folds the cause into one message, and clear_auth_tokens lets
 * the SQLite error through unwrapped.
 */
#include "db/auth_store.hpp"

#include <fmt/format.h>

namespace vantrel::db {

std::optional<StoredAuthTokens> load_auth_tokens(Connection& connection) {
    try {
        Statement query = connection.prepare(
            "SELECT access_token, refresh_token, expires_at, user_email, user_id FROM auth_tokens WHERE id = 1");
        // No row means no stored sign-in, not an error.
        if (!query.step()) return std::nullopt;
        return StoredAuthTokens{
            .access_token = query.column_text(0),
            .refresh_token = query.column_text(1),
            .expires_at = query.column_int64(2),
            .user_email = query.column_optional_text(3),
            .user_id = query.column_optional_text(4),
        };
    } catch (const SqliteError& e) {
        throw Error::with_context("reading auth_tokens from database", e);
    }
}

std::optional<std::string> read_active_workspace_id(Connection& connection) {
    try {
        Statement query = connection.prepare("SELECT active_workspace_id FROM auth_tokens WHERE id = 1");
        if (!query.step()) return std::nullopt;
        // Both a missing row and a NULL column give nullopt.
        return query.column_optional_text(0);
    } catch (const SqliteError& e) {
        throw Error::with_context("reading active_workspace_id from database", e);
    }
}

std::optional<std::string> read_user_email(Connection& connection) {
    try {
        Statement query = connection.prepare("SELECT user_email FROM auth_tokens WHERE id = 1");
        if (!query.step()) return std::nullopt;
        return query.column_optional_text(0);
    } catch (const SqliteError& e) {
        // The SQLite text is joined into the message, so report shows no Caused by section for it.
        throw Error(fmt::format("reading user_email: {}", e.message()));
    }
}

void save_auth_tokens(Connection& connection, const StoredAuthTokens& tokens,
                      const std::optional<std::string>& active_workspace_id) {
    try {
        // OR REPLACE with the fixed id overwrites the whole row, so an absent active_workspace_id
        // is stored as NULL; a caller that wants to keep the current one must pass it back in.
        Statement insert = connection.prepare(
            "INSERT OR REPLACE INTO auth_tokens "
            "(id, access_token, refresh_token, expires_at, user_email, user_id, active_workspace_id) "
            "VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6)");
        insert.bind_text(1, tokens.access_token);
        insert.bind_text(2, tokens.refresh_token);
        insert.bind_int64(3, tokens.expires_at);
        insert.bind_optional_text(4, tokens.user_email);
        insert.bind_optional_text(5, tokens.user_id);
        insert.bind_optional_text(6, active_workspace_id);
        insert.execute();
    } catch (const SqliteError& e) {
        throw Error::with_context("saving auth_tokens to database", e);
    }
}

void clear_auth_tokens(Connection& connection) {
    // Deleting when no row exists is not an error.
    connection.prepare("DELETE FROM auth_tokens WHERE id = 1").execute();
}

}  // namespace vantrel::db
