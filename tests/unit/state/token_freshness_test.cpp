// Access-token freshness: when a refresh happens, what it sends, stores and answers.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "api/client.hpp"
#include "api/http.hpp"
#include "db/auth_store.hpp"
#include "state/app_state.hpp"
#include "state/token_freshness.hpp"
#include "support/app_state.hpp"
#include "support/fake_backend.hpp"
#include "support/log_capture.hpp"

namespace vantrel::state {
namespace {

using testing::FakeBackend;
using testing::FakeReply;

// Fixed time returned by the injected clock; a token with 60 s left counts as fresh, while one
// with 59 s left is refreshed.
constexpr std::int64_t kNow = 1'900'000'000;
std::optional<std::int64_t> fixed_clock() { return kNow; }
// A clock that yields no value; the token is then refreshed whatever its stored expiry.
std::optional<std::int64_t> before_1970() { return std::nullopt; }

struct Fixture {
    testing::TempDir dir;
    FakeBackend backend;
    SharedState state = testing::make_app_state(dir);

    // Points the client at the fake backend, seeds the tokens old-access/old-refresh expiring at
    // expires_at, and sets the active workspace.
    explicit Fixture(std::int64_t expires_at, std::optional<std::string> workspace = std::nullopt) {
        state->api_client = api::new_api_client(backend.base_url(), 5, "");
        state->auth_tokens.set(db::StoredAuthTokens{"old-access", "old-refresh", expires_at, "u@x", "u1"});
        state->active_workspace_id.set(std::move(workspace));
    }
    std::optional<db::StoredAuthTokens> stored_row() {
        return state->db.lock([](db::Connection& c) { return db::load_auth_tokens(c); });
    }
};

// Runs the call and returns the ClientError's text, or "no error" when the call returns; other
// exception types propagate.
std::string error_text(const std::function<void()>& call) {
    try {
        call();
    } catch (const api::ClientError& e) {
        return e.text();
    }
    return "no error";
}

TEST(TokenFreshness, FreshTokensAreReturnedWithoutARequest) {
    Fixture f(kNow + 60);
    EXPECT_EQ(ensure_valid_token(*f.state, &fixed_clock), "old-access");
    EXPECT_EQ(f.backend.request_count(), 0u);

    Fixture nobody(kNow);
    // With no tokens at all there is nothing to refresh, and the call fails with the login hint.
    nobody.state->auth_tokens.set(std::nullopt);
    EXPECT_EQ(error_text([&] { ensure_valid_token(*nobody.state, &fixed_clock); }),
              "Not authenticated — run vantrel_login first");
}

TEST(TokenFreshness, ExpiringTokensAreRefreshedStoredAndReturned) {
    struct Case {
        const char* name;
        std::int64_t expires_at;
        std::string reply;
        std::int64_t new_expiry;
    };
    // 59 s left is already within the refresh window; a missing or null expires_in falls back to
    // 1800 s from now, and a 30 s lifetime is stored as given.
    const Case cases[] = {
        {"59 seconds left", kNow + 59, R"({"access_token":"new","refresh_token":"r2","expires_in":3600})", kNow + 3600},
        {"already expired", kNow - 10, R"({"access_token":"new","refresh_token":"r2"})", kNow + 1800},
        {"null lifetime", kNow, R"({"access_token":"new","refresh_token":"r2","expires_in":null})", kNow + 1800},
        {"short lifetime", kNow, R"({"access_token":"new","refresh_token":"r2","expires_in":30})", kNow + 30},
    };
    for (const auto& c : cases) {
        Fixture f(c.expires_at, std::string("ws-9"));
        f.backend.on("POST", "/auth/refresh", FakeReply::json(c.reply));
        testing::LogCapture logs("info");
        EXPECT_EQ(ensure_valid_token(*f.state, &fixed_clock), "new") << c.name;
        auto req = f.backend.last_request();
        // The refresh sends only the old refresh token as JSON, with no bearer token and no
        // workspace header.
        EXPECT_EQ(req.body, R"({"refresh_token":"old-refresh"})") << c.name;
        EXPECT_EQ(req.header("Content-Type"), "application/json");
        EXPECT_FALSE(req.has_header("Authorization"));
        EXPECT_FALSE(req.has_header("X-Workspace-ID"));
        db::StoredAuthTokens expected{"new", "r2", c.new_expiry, "u@x", "u1"};
        EXPECT_EQ(f.state->auth_tokens.get(), expected) << c.name;
        // The in-memory tokens and the database row both take the new pair and expiry, keeping the
        // email and user id.
        EXPECT_EQ(f.stored_row(), expected) << c.name;
        // The stored active workspace is left untouched by the refresh.
        EXPECT_EQ(f.state->db.lock([](db::Connection& conn) { return db::read_active_workspace_id(conn); }), "ws-9");
        EXPECT_TRUE(logs.contains("access token expired, attempting refresh"));
        EXPECT_TRUE(logs.contains("access token refreshed successfully"));
    }
}

TEST(TokenFreshness, RefusedOrUnreadableRefreshGivesTokenExpiredAndKeepsTheTokens) {
    struct Case {
        const char* name;
        FakeReply reply;
        std::string warning;
    };
    // A 401 gives the token-expired text and other statuses give an API error with the body.
    // expires_in must be an integer and refresh_token must be present, otherwise decoding fails.
    // Each caller still sees token-expired, and the old tokens stay.
    const Case cases[] = {
        {"401", FakeReply::json("{}", 401), "token refresh failed: Token expired — run vantrel_login to re-authenticate"},
        {"500", FakeReply::json("down", 500), "token refresh failed: API error 500: down"},
        {"fractional lifetime", FakeReply::json(R"({"access_token":"a","refresh_token":"r","expires_in":1800.0})"),
         "token refresh failed: Network error: error decoding response body"},
        {"quoted lifetime", FakeReply::json(R"({"access_token":"a","refresh_token":"r","expires_in":"1800"})"),
         "token refresh failed: Network error: error decoding response body"},
        {"no refresh token", FakeReply::json(R"({"access_token":"a"})"),
         "token refresh failed: Network error: error decoding response body"},
    };
    for (const auto& c : cases) {
        Fixture f(kNow);
        f.backend.on("POST", "/auth/refresh", c.reply);
        testing::LogCapture logs("info");
        EXPECT_EQ(error_text([&] { ensure_valid_token(*f.state, &fixed_clock); }),
                  "Token expired — run vantrel_login to re-authenticate")
            << c.name;
        EXPECT_EQ(f.state->auth_tokens.get()->access_token, "old-access") << c.name;
        EXPECT_EQ(f.state->auth_tokens.get()->refresh_token, "old-refresh") << c.name;
        EXPECT_TRUE(logs.contains(c.warning)) << c.name;
    }
}

// The refresh token goes again only where it went first: a redirect to another origin (another
// port here) is refused before anything reaches it, one within the backend is followed.
TEST(TokenFreshness, ARedirectNeverTakesTheRefreshTokenToAnotherOrigin) {
    const std::string reply = R"({"access_token":"new","refresh_token":"r2","expires_in":3600})";
    for (bool elsewhere : {true, false}) {
        Fixture f(kNow);
        FakeBackend other;
        other.on("POST", "/auth/refresh-here", FakeReply::json(reply));
        f.backend.on("POST", "/auth/refresh-here", FakeReply::json(reply));
        // A 307 keeps the method and body, so following it posts the refresh token again.
        FakeReply moved = FakeReply::json("", 307);
        moved.headers.emplace_back("Location",
                                   (elsewhere ? other.base_url() : f.backend.base_url()) + "/auth/refresh-here");
        f.backend.on("POST", "/auth/refresh", moved);
        testing::LogCapture logs("info");

        if (elsewhere) {
            EXPECT_EQ(error_text([&] { ensure_valid_token(*f.state, &fixed_clock); }),
                      "Token expired — run vantrel_login to re-authenticate");
            EXPECT_TRUE(logs.contains("token refresh failed: Network error: error following redirect for url (" +
                                      f.backend.base_url() + "/auth/refresh)"));
            // The other backend never sees even a connection: the redirect is refused before
            // connecting.
            EXPECT_EQ(other.connection_count(), 0u);
            EXPECT_EQ(f.state->auth_tokens.get()->refresh_token, "old-refresh");
        } else {
            EXPECT_EQ(ensure_valid_token(*f.state, &fixed_clock), "new");
            EXPECT_EQ(f.backend.last_request().path, "/auth/refresh-here");
            EXPECT_EQ(f.backend.last_request().body, R"({"refresh_token":"old-refresh"})");
        }
    }
}

TEST(TokenFreshness, TenConcurrentCallersMakeOneRefresh) {
    Fixture f(kNow);
    FakeReply reply = FakeReply::json(R"({"access_token":"new","refresh_token":"r2","expires_in":3600})");
    reply.delay = std::chrono::milliseconds(200);
    f.backend.on("POST", "/auth/refresh", reply);
    testing::LogCapture logs("info");
    std::vector<std::future<std::string>> calls;
    for (int i = 0; i < 10; ++i)
        calls.push_back(std::async(std::launch::async, [&] { return ensure_valid_token(*f.state, &fixed_clock); }));
    for (auto& call : calls) EXPECT_EQ(call.get(), "new");
    // One request and one log line: the callers after the first wait for its result instead of
    // refreshing again.
    EXPECT_EQ(f.backend.request_count(), 1u);
    EXPECT_EQ(logs.count("access token expired, attempting refresh"), 1u);
}

TEST(TokenFreshness, FailedRefreshesAreTriedOneAfterAnother) {
    Fixture f(kNow);
    FakeReply refused = FakeReply::json("{}", 401);
    refused.delay = std::chrono::milliseconds(100);
    f.backend.on("POST", "/auth/refresh", refused);
    auto a = std::async(std::launch::async, [&] { return error_text([&] { ensure_valid_token(*f.state, &fixed_clock); }); });
    auto b = std::async(std::launch::async, [&] { return error_text([&] { ensure_valid_token(*f.state, &fixed_clock); }); });
    EXPECT_EQ(a.get(), "Token expired — run vantrel_login to re-authenticate");
    EXPECT_EQ(b.get(), "Token expired — run vantrel_login to re-authenticate");
    // Both calls fail and two requests are made: a failed refresh is not shared with a waiting
    // caller, which then makes its own attempt.
    EXPECT_EQ(f.backend.request_count(), 2u);
}

// A caller queued behind a refresh stops waiting as soon as a cancel in force on its thread
// turns true, and fails as a stopped request does; the refresh goes on, and the caller took no
// turn at a refresh of its own.
TEST(TokenFreshness, ACallerQueuedBehindARefreshStopsWaitingWhenCancelled) {
    Fixture f(kNow);
    FakeReply held = FakeReply::json(R"({"access_token":"new","refresh_token":"r2","expires_in":3600})");
    // A held reply keeps the request open until release_held, so the first caller stays
    // mid-refresh.
    held.held = true;
    f.backend.on("POST", "/auth/refresh", held);
    auto refreshing = std::async(std::launch::async, [&] { return ensure_valid_token(*f.state, &fixed_clock); });
    ASSERT_TRUE(f.backend.wait_for_held(1));

    std::atomic<bool> cancelled{false};
    auto queued = std::async(std::launch::async, [&] {
        api::CancelScope scope(&cancelled);
        try {
            return "answered " + ensure_valid_token(*f.state, &fixed_clock);
        } catch (const api::ClientError& e) {
            return std::string(e.stopped() ? "stopped: " : "failed: ") + e.text();
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls until the second caller is counted as waiting, so the cancel arrives while it is
    // queued rather than before.
    while (f.state->auth_tokens.waiting() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(f.state->auth_tokens.waiting(), 1u);
    cancelled = true;
    EXPECT_EQ(queued.get(), "stopped: Network error: request stopped while waiting for the access token");
    // Still only one request is held: the cancelled caller never sent a refresh of its own.
    EXPECT_EQ(f.backend.held_count(), 1u);

    f.backend.release_held();
    EXPECT_EQ(refreshing.get(), "new");
    EXPECT_EQ(f.backend.request_count(), 1u);
}

TEST(TokenFreshness, AFailedDatabaseWriteStillAnswersTheNewToken) {
    Fixture f(kNow);
    f.backend.on("POST", "/auth/refresh", FakeReply::json(R"({"access_token":"new","refresh_token":"r2"})"));
    // Dropping the table makes the save fail after the refresh itself has succeeded.
    f.state->db.lock([](db::Connection& c) { c.execute_batch("DROP TABLE auth_tokens;"); });
    testing::LogCapture logs("info");
    EXPECT_EQ(ensure_valid_token(*f.state, &fixed_clock), "new");
    EXPECT_TRUE(logs.contains("failed to persist refreshed token: saving auth_tokens to database"));
    // The second call finds the new token in memory, fresh for 1800 s, and makes no request.
    EXPECT_EQ(ensure_valid_token(*f.state, &fixed_clock), "new");
    EXPECT_EQ(f.backend.request_count(), 1u);
}

TEST(TokenFreshness, AClockBefore1970AlwaysRefreshes) {
    // Even the largest possible expiry is refreshed when the clock gives no time; the new expiry
    // is then the 1800 s fallback counted from 0.
    Fixture f(std::numeric_limits<std::int64_t>::max());
    f.backend.on("POST", "/auth/refresh", FakeReply::json(R"({"access_token":"new","refresh_token":"r2"})"));
    EXPECT_EQ(ensure_valid_token(*f.state, &before_1970), "new");
    EXPECT_EQ(f.state->auth_tokens.get()->expires_at, 1800);
}

}  // namespace
}  // namespace vantrel::state
