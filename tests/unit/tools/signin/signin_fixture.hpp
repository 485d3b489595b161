/*
 * Sets up the scene shared by the sign-in tool tests. SignInScene owns a temporary directory, a
 * fake backend and an app state built from that directory. It then points the state's base URL and
 * API client at the backend and installs a RecordingPeer as the connected client, so the tools
 * under test reach only these. Helpers write a signed-in session to both the database and memory,
 * and read back the stored auth row, the live tool names and per-path request counts. Free helpers
 * encode base64url, build unsigned-looking JWTs, sort a tool table's names and make placeholder
 * tools.
 */
#pragma once
// The scene of the sign-in tests: a fresh database, the fake backend as the configured backend,
// a client that records the notifications it is sent, and readers of the stored rows.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "api/client.hpp"
#include "db/auth_store.hpp"
#include "db/sqlite.hpp"
#include "mcp/peer.hpp"
#include "state/app_state.hpp"
#include "state/tool_table.hpp"
#include "support/app_state.hpp"
#include "support/fake_backend.hpp"
#include "support/temp_dir.hpp"
#include "toolkit/tool_call.hpp"

namespace vantrel::testing {

// A connected client: keeps every notification, and can look at the state while one is sent.
class RecordingPeer : public mcp::Peer {
public:
    // Only the method name is kept; the params are dropped, and no reply is ever returned.
    std::optional<std::string> notify(std::string_view method, std::string_view params_json = {}) override {
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex_);
            methods_.emplace_back(method);
            (void)params_json;
            // The hook is copied under the lock and run after the lock is released, so a hook that
            // calls methods() or on_notify() does not deadlock on the non-recursive mutex.
            hook = on_notify_;
        }
        if (hook) hook();
        return std::nullopt;
    }
    std::vector<std::string> methods() const {
        std::lock_guard lock(mutex_);
        return methods_;
    }
    void on_notify(std::function<void()> hook) {
        std::lock_guard lock(mutex_);
        on_notify_ = std::move(hook);
    }

private:
    // Mutable so that the const methods() can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> methods_;
    std::function<void()> on_notify_;
};

// The auth_tokens row as stored.
struct StoredRow {
    std::string access_token;
    std::string refresh_token;
    std::int64_t expires_at = 0;
    std::optional<std::string> user_email;
    std::optional<std::string> user_id;
    std::optional<std::string> active_workspace_id;
};

// URL-safe base64 without padding: each whole 3 bytes give 4 characters, a trailing single byte
// gives 2, and a trailing pair gives 3. For example "Ma" (0x4D, 0x61) packs to 0x4D6100, whose top
// three 6-bit groups 19, 22 and 4 give "TWE".
inline std::string base64url(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    // The condition i + 2 < size limits the loop to whole triples; the 0, 1 or 2 bytes left over
    // are handled below.
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i + 1 == bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
    } else if (i + 2 == bytes.size()) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
    }
    return out;
}

// An unsigned-looking access token carrying `claims`.
inline std::string make_jwt(const nlohmann::json& claims) {
    // The header and signature parts are fixed; only the claims part varies.
    return base64url(R"({"alg":"HS256","typ":"JWT"})") + "." + base64url(claims.dump()) + "." + base64url("signature");
}

struct SignInScene {
    // Declared before state because members are built in declaration order, and state is made from
    // dir in the constructor's initializer list.
    TempDir dir;
    FakeBackend backend;
    state::SharedState state;
    std::shared_ptr<RecordingPeer> peer = std::make_shared<RecordingPeer>();
    state::UserContextCell context;

    SignInScene() : state(make_app_state(dir)) {
        state->config.api_base_url = backend.base_url();
        state->api_client = api::new_api_client(backend.base_url(), 30, "");
        state->peer.set(peer);
        context = state->user_context;
    }

    // Runs SQL on the state's own connection.
    void sql(const std::string& text) {
        state->db.lock([&](db::Connection& c) { c.execute_batch(text); });
    }

    // Reads the single auth row with id 1. A signed-out database gives nullopt, and NULL text
    // columns come back as nullopt.
    std::optional<StoredRow> row() {
        return state->db.lock([](db::Connection& c) -> std::optional<StoredRow> {
            db::Statement q = c.prepare(
                "SELECT access_token, refresh_token, expires_at, user_email, user_id, active_workspace_id "
                "FROM auth_tokens WHERE id = 1");
            if (!q.step()) return std::nullopt;
            return StoredRow{q.column_text(0),          q.column_text(1),          q.column_int64(2),
                             q.column_optional_text(3), q.column_optional_text(4), q.column_optional_text(5)};
        });
    }

    // Signs in directly: a stored row and the same tokens in memory.
    void sign_in(const std::string& access_token = "tok-1", std::optional<std::string> email = "ada@example.com",
                 std::optional<std::string> workspace = std::nullopt, std::int64_t expires_at = 4'000'000'000) {
        // The refresh token and user id are fixed; only the access token, e-mail, workspace and
        // expiry vary. The default expiry lies far ahead, and the status test shows it as
        // 2096-10-02T07:06:40Z.
        db::StoredAuthTokens tokens{access_token, "refresh-1", expires_at, email, "user-1"};
        state->db.lock([&](db::Connection& c) { db::save_auth_tokens(c, tokens, workspace); });
        // The session is written to memory as well as to the database, so the scene looks like one
        // that was both loaded and persisted.
        state->auth_tokens.set(tokens);
        state->active_workspace_id.set(workspace);
    }

    std::vector<std::string> live_tool_names() {
        return state->tool_router.read([](const state::ToolTable& t) {
            std::vector<std::string> names;
            for (const auto* e : t.entries()) names.push_back(e->name());
            // Sorted so that tests can compare names without depending on the table's order.
            std::sort(names.begin(), names.end());
            return names;
        });
    }

    // Counts requests whose path matches exactly; the query string is held separately and plays no
    // part.
    std::size_t requests_to(const std::string& path) {
        std::size_t n = 0;
        for (const auto& r : backend.requests())
            if (r.path == path) ++n;
        return n;
    }
};

// The names of a router's tools, sorted.
inline std::vector<std::string> names_of(const state::ToolTable& table) {
    std::vector<std::string> names;
    for (const auto* e : table.entries()) names.push_back(e->name());
    std::sort(names.begin(), names.end());
    return names;
}

// A tool that only answers its own name, to stand for routes already live.
inline state::ToolEntry marker_tool(const std::string& name, const std::string& description) {
    // Answers with its own name, so a test can tell which entry served a call.
    return toolkit::raw_tool(name, description, nullptr,
                             [name](toolkit::ToolCall&, const nlohmann::json&) { return state::ToolResult::text(name); });
}

}  // namespace vantrel::testing
