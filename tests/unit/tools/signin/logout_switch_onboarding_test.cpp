// vantrel_logout, switch_workspace and vantrel_complete_onboarding with the onboarding flag, and
// the records the panel's sign-in routes write.

#include <gtest/gtest.h>

#include "serde/write.hpp"
#include "signin_fixture.hpp"
#include "support/log_capture.hpp"
#include "tools/routers.hpp"
#include "tools/signin/device_flow.hpp"
#include "tools/signin/logout.hpp"
#include "tools/signin/onboarding_state.hpp"
#include "tools/signin/workspace_switch.hpp"

namespace vantrel::tools {

using state::ToolTable;

namespace {

using nlohmann::json;
using testing::FakeReply;
using testing::SignInScene;

// The three active ids are set so a test can see them cleared. client_session_id is set so it can
// be seen to survive, as only it does after logout. Comparing against a fresh call shows that a
// failed operation left the context as it was.
state::UserContext working_context() {
    state::UserContext c;
    c.active_effort_id = "e1";
    c.active_stage_id = "s1";
    c.active_artifact_id = "a1";
    c.client_session_id = "client-7";
    return c;
}

// ---- vantrel_logout -------------------------------------------------------------------------

TEST(Logout, ForgetsEverythingAndLeavesOnlyTheBaseTools) {
    // SignInScene supplies the shared state, the context, a fake backend, a recording peer and a
    // database the tests can run SQL on.
    SignInScene scene;
    scene.sign_in("tok", "ada@example.com", "ws-1");
    scene.context.set(working_context());
    // A pending device flow is stored so the test can show logout clears it along with the tokens.
    scene.state->pending_device_flow.set(
        state::PendingDeviceFlow{"dev-1", "C", "https://v", std::nullopt, 4000000000, 5});
    // One workspace tool and one base tool are added, so the check below needs the table to equal
    // the base router exactly, not just to lose list_efforts.
    scene.state->tool_router.write([](ToolTable& t) {
        t.add_entry(testing::marker_tool("list_efforts", "workspace tool"));
        t.add_entry(testing::marker_tool("vantrel_status", "base tool"));
    });
    // What a client that lists the tools on hearing the notice would see.
    std::vector<std::string> listed_at_notice;
    // The shared state is copied into a local so the callback can capture it by reference. The
    // callback then lists the router's tools at the moment the notice is sent, which shows the
    // router is rebuilt before clients are told.
    auto state = scene.state;
    scene.peer->on_notify([&] { listed_at_notice = testing::names_of(state->tool_router.get()); });

    // The success answer is pretty-printed JSON with two-space indents.
    EXPECT_EQ(logout_text(*scene.state, scene.context), R"({
  "success": true,
  "message": "Logged out. Call vantrel_login to authenticate again."
})");
    EXPECT_FALSE(scene.row());
    EXPECT_FALSE(scene.state->auth_tokens.get());
    EXPECT_FALSE(scene.state->active_workspace_id.get());
    EXPECT_FALSE(scene.state->pending_device_flow.get());
    // After logout the context is a default one except for client_session_id.
    state::UserContext emptied;
    emptied.client_session_id = "client-7";
    EXPECT_EQ(scene.context.get(), emptied);
    // The live table and the table at notice time must both equal a freshly built base router, in
    // the same order.
    const std::vector<std::string> base = testing::names_of(build_base_tool_router());
    EXPECT_EQ(scene.live_tool_names(), base);
    // Exactly one list_changed notification is sent.
    EXPECT_EQ(scene.peer->methods(), (std::vector<std::string>{"notifications/tools/list_changed"}));
    EXPECT_EQ(listed_at_notice, base);
}

// Logging out with nothing signed in still answers success.
TEST(Logout, SignedOutAlreadyAnswersTheSameAndMayBeRepeated) {
    SignInScene scene;
    const std::string success = logout_text(*scene.state, scene.context);
    EXPECT_EQ(json::parse(success),
              (json{{"success", true}, {"message", "Logged out. Call vantrel_login to authenticate again."}}));
    // A second logout gives identical text.
    EXPECT_EQ(logout_text(*scene.state, scene.context), success);
    // Two calls send two notifications: logout notifies on every call, even when nothing changed.
    EXPECT_EQ(scene.peer->methods().size(), 2u);
}

// A trigger aborts every delete from auth_tokens, so removing the stored row fails.
TEST(Logout, WhenTheRowCannotBeDeletedNothingChanges) {
    SignInScene scene;
    scene.sign_in("tok", "ada@example.com", "ws-1");
    scene.context.set(working_context());
    scene.state->tool_router.write(
        [](ToolTable& t) { t.add_entry(testing::marker_tool("list_efforts", "workspace tool")); });
    scene.sql("CREATE TRIGGER refuse BEFORE DELETE ON auth_tokens BEGIN SELECT RAISE(ABORT, 'locked \"row\"'); END;");

    // The failure is a one-line error record carrying the database's message, with its quotes
    // escaped for JSON.
    EXPECT_EQ(logout_text(*scene.state, scene.context), R"({"error": "locked \"row\""})");
    // The row, the tokens, the workspace, the context and the tool table all stay, and no notice
    // goes out: nothing in memory is cleared when the delete fails.
    EXPECT_TRUE(scene.row());
    EXPECT_TRUE(scene.state->auth_tokens.get());
    EXPECT_EQ(scene.state->active_workspace_id.get(), "ws-1");
    EXPECT_EQ(scene.context.get(), working_context());
    EXPECT_EQ(scene.live_tool_names(), (std::vector<std::string>{"list_efforts"}));
    EXPECT_TRUE(scene.peer->methods().empty());
}

// ---- switch_workspace -----------------------------------------------------------------------

TEST(SwitchWorkspace, SwitchesAtTheBackendThenActivates) {
    SignInScene scene;
    scene.sign_in("tok", "ada@example.com", "ws-1");
    scene.context.set(working_context());
    // The reply's id deliberately differs from the requested one.
    scene.backend.on(
        "POST", "/api/workspaces/ws-9/switch",
        FakeReply::json(R"({"id":"other-id","name":"Globex","isActive":true,"subscriptionTier":"enterprise"})"));

    // The answer takes name and tier from the reply, with its camelCase subscriptionTier written
    // as subscription_tier.
    EXPECT_EQ(switch_workspace_text(scene.state, scene.context, "ws-9"), R"({
  "workspace_name": "Globex",
  "subscription_tier": "enterprise",
  "context_cleared": true,
  "error": null
})");
    // The switch is sent with the bearer token only, with no workspace header and an empty body.
    const auto request = scene.backend.last_request();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("authorization"), "Bearer tok");
    EXPECT_FALSE(request.has_header("x-workspace-id"));
    EXPECT_EQ(request.body, "");
    // The requested id is activated, not the one in the reply.
    EXPECT_EQ(scene.row()->active_workspace_id, "ws-9");
    EXPECT_EQ(scene.state->active_workspace_id.get(), "ws-9");
    // The active effort is cleared along with the switch, and one list_changed notice follows.
    EXPECT_EQ(scene.context.get().active_effort_id, std::nullopt);
    EXPECT_EQ(scene.peer->methods(), (std::vector<std::string>{"notifications/tools/list_changed"}));
}

TEST(SwitchWorkspace, FailuresAreAnsweredInItsOwnRecordAndChangeNothingLocally) {
    struct Case {
        const char* what;
        bool signed_in;
        std::string workspace_id;
        std::optional<FakeReply> reply;
        std::string error;
        std::size_t requests;
    };
    // Cases: signed out and bad ids fail before any request. A 404 passes its body text through. A
    // 401 gives the re-authenticate text whatever its body. A reply without a name fails decoding.
    // ".." is refused like an empty id.
    const Case cases[] = {
        {"signed out", false, "ws-9", std::nullopt, "Not authenticated — run vantrel_login first", 0},
        {"not found", true, "ws-9", FakeReply::text("no such workspace", 404), "API error 404: no such workspace", 1},
        {"refused", true, "ws-9", FakeReply::text("", 401), "Token expired — run vantrel_login to re-authenticate", 1},
        {"not a workspace", true, "ws-9", FakeReply::json(R"({"id":"ws-9"})"),
         "Network error: error decoding response body", 1},
        {"empty id", true, "", std::nullopt, "invalid workspace_id: must be a non-empty id", 0},
        {"dot dot", true, "..", std::nullopt, "invalid workspace_id: must be a non-empty id", 0},
    };
    // Each case gets a fresh scene, so a request, a notice or a state change from one case cannot
    // leak into the next.
    for (const auto& c : cases) {
        SignInScene scene;
        if (c.signed_in) scene.sign_in("tok", "ada@example.com", "ws-1");
        scene.context.set(working_context());
        if (c.reply) scene.backend.on("POST", "/api/workspaces/ws-9/switch", *c.reply);
        json answer = json::parse(switch_workspace_text(scene.state, scene.context, c.workspace_id));
        // Every failure has the same shape as success: null name and tier, context_cleared false,
        // and the error text.
        EXPECT_EQ(answer, (json{{"workspace_name", nullptr},
                                {"subscription_tier", nullptr},
                                {"context_cleared", false},
                                {"error", c.error}}))
            << c.what;
        EXPECT_EQ(scene.backend.request_count(), c.requests) << c.what;
        EXPECT_EQ(scene.context.get(), working_context()) << c.what;
        // The workspace stays ws-1 when signed in and stays absent when not.
        EXPECT_EQ(scene.state->active_workspace_id.get(),
                  c.signed_in ? std::optional<std::string>("ws-1") : std::nullopt)
            << c.what;
        EXPECT_TRUE(scene.peer->methods().empty()) << c.what;
    }
}

// The id is percent-encoded as a single path segment: "/" becomes %2F and "?" becomes %3F, while
// the dots stay. The raw, unencoded id is what gets activated.
TEST(SwitchWorkspace, AnIdIsOnePathSegment) {
    SignInScene scene;
    scene.sign_in();
    scene.backend.on("POST", "/api/workspaces/a%2F..%2Fb%3Fx/switch", FakeReply::json(R"({"id":"x","name":"X"})"));
    json answer = json::parse(switch_workspace_text(scene.state, scene.context, "a/../b?x"));
    EXPECT_EQ(answer["context_cleared"], true);
    // The reply has no subscriptionTier, so the tier is null even though the switch succeeded.
    EXPECT_EQ(answer["subscription_tier"], nullptr);
    EXPECT_EQ(scene.backend.last_request().target, "/api/workspaces/a%2F..%2Fb%3Fx/switch");
    EXPECT_EQ(scene.state->active_workspace_id.get(), "a/../b?x");
}

// The backend switch succeeds, but a trigger blocks the local update of auth_tokens. The answer
// reports the database error and leaves memory and context on ws-1, even though the backend has
// already switched.
TEST(SwitchWorkspace, AFailedActivationAfterTheSwitchIsReported) {
    SignInScene scene;
    scene.sign_in("tok", "ada@example.com", "ws-1");
    scene.context.set(working_context());
    scene.sql("CREATE TRIGGER refuse BEFORE UPDATE ON auth_tokens BEGIN SELECT RAISE(ABORT, 'no'); END;");
    scene.backend.on("POST", "/api/workspaces/ws-9/switch", FakeReply::json(R"({"id":"ws-9","name":"Globex"})"));
    json answer = json::parse(switch_workspace_text(scene.state, scene.context, "ws-9"));
    EXPECT_EQ(answer, (json{{"workspace_name", nullptr},
                            {"subscription_tier", nullptr},
                            {"context_cleared", false},
                            {"error", "updating active_workspace_id in database"}}));
    EXPECT_EQ(scene.state->active_workspace_id.get(), "ws-1");
    EXPECT_EQ(scene.context.get(), working_context());
}

// ---- vantrel_complete_onboarding and the flag ----------------------------------------------------

TEST(CompleteOnboarding, SignedOutAnswersWithTheStoredFlagAndWritesNothing) {
    // Two stored states: no onboarding_state row, or a row with the flag set. The signed-out
    // answer reports whichever flag is stored.
    const std::pair<const char*, bool> cases[] = {
        {"", false}, {"INSERT INTO onboarding_state (id, has_completed_onboarding) VALUES (1, 1);", true}};
    for (const auto& [setup, flag] : cases) {
        SignInScene scene;
        // *setup is non-zero for any non-empty SQL string, so the first case runs no SQL.
        if (*setup) scene.sql(setup);
        EXPECT_EQ(complete_onboarding_text(*scene.state),
                  std::string("{\n  \"success\": false,\n  \"has_completed_onboarding\": ") +
                      (flag ? "true" : "false") +
                      ",\n  \"message\": \"Not signed in — call vantrel_login before completing onboarding.\"\n}");
        // The flag is unchanged afterwards: nothing is written while signed out.
        EXPECT_EQ(read_has_completed_onboarding(*scene.state), flag);
    }
}

// Completing twice gives the same answer each time and leaves one row.
TEST(CompleteOnboarding, SignedInStoresTheFlag) {
    SignInScene scene;
    scene.sign_in();
    const std::string done = R"({
  "success": true,
  "has_completed_onboarding": true,
  "message": "Onboarding marked complete."
})";
    EXPECT_FALSE(read_has_completed_onboarding(*scene.state));
    EXPECT_EQ(complete_onboarding_text(*scene.state), done);
    EXPECT_TRUE(read_has_completed_onboarding(*scene.state));
    EXPECT_EQ(complete_onboarding_text(*scene.state), done);
    // The row count and the flag are packed into one number, count × 10 + flag, so one row with
    // flag 1 reads as 11.
    int rows = scene.state->db.lock([](db::Connection& c) {
        db::Statement q = c.prepare("SELECT COUNT(*), MAX(has_completed_onboarding) FROM onboarding_state");
        q.step();
        return static_cast<int>(q.column_int64(0) * 10 + q.column_int64(1));
    });
    EXPECT_EQ(rows, 11);  // one row, flag 1
    // The flag is stored locally only; no backend request is made.
    EXPECT_EQ(scene.backend.request_count(), 0u);
}

// The last argument gives a token that completion treats as needing a refresh, so /auth/refresh is
// called first.
TEST(CompleteOnboarding, AnExpiringTokenIsRefreshedFirstAndARefusedRefreshCountsAsSignedOut) {
    SignInScene scene;
    scene.sign_in("stale", "ada@example.com", std::nullopt, 10);
    scene.backend.on("POST", "/auth/refresh", FakeReply::text("no", 401));
    // A 401 from the refresh counts as signed out: success is false and the flag stays unset.
    EXPECT_EQ(json::parse(complete_onboarding_text(*scene.state))["success"], false);
    EXPECT_EQ(scene.requests_to("/auth/refresh"), 1u);
    EXPECT_FALSE(read_has_completed_onboarding(*scene.state));

    // With a valid refresh reply the new token is stored and the flag is written.
    scene.backend.on("POST", "/auth/refresh",
                     FakeReply::json(R"({"access_token":"fresh","refresh_token":"r2","expires_in":3600})"));
    EXPECT_EQ(json::parse(complete_onboarding_text(*scene.state))["success"], true);
    EXPECT_EQ(scene.state->auth_tokens.get()->access_token, "fresh");
}

// The row already exists with flag 0, and a trigger blocks updates to it.
TEST(CompleteOnboarding, AFailedWriteIsTheCompactErrorAndKeepsTheRow) {
    SignInScene scene;
    scene.sign_in();
    scene.sql(
        "INSERT INTO onboarding_state (id, has_completed_onboarding, updated_at) VALUES (1, 0, 7);"
        "CREATE TRIGGER refuse BEFORE UPDATE ON onboarding_state BEGIN SELECT RAISE(ABORT, 'no'); END;");
    // The failure is a compact error record with no spaces. The row keeps flag 0, so the flag
    // still reads false.
    EXPECT_EQ(complete_onboarding_text(*scene.state), R"({"error":"writing onboarding_state to database"})");
    EXPECT_FALSE(read_has_completed_onboarding(*scene.state));
}

// The read treats any non-zero value as true. It falls back to false and logs one warning when the
// value cannot be read, whether it is NULL or the table is missing.
TEST(OnboardingFlag, ReadsAnyNonZeroValueAndWarnsOnAnUnreadableOne) {
    struct Case {
        const char* setup;
        bool flag;
        bool warned;
    };
    const Case cases[] = {
        {"", false, false},
        {"INSERT INTO onboarding_state (id, has_completed_onboarding) VALUES (1, 0);", false, false},
        {"INSERT INTO onboarding_state (id, has_completed_onboarding) VALUES (1, 2);", true, false},
        {"DROP TABLE onboarding_state; CREATE TABLE onboarding_state (id INTEGER PRIMARY KEY, has_completed_onboarding "
         "INTEGER);"
         "INSERT INTO onboarding_state VALUES (1, NULL);",
         false, true},
        {"DROP TABLE onboarding_state;", false, true},
    };
    for (const auto& c : cases) {
        // Only warnings and above are captured, and only within this case's scope.
        testing::LogCapture logs("warn");
        SignInScene scene;
        if (*c.setup) scene.sql(c.setup);
        EXPECT_EQ(read_has_completed_onboarding(*scene.state), c.flag) << c.setup;
        const std::vector<std::string> expected =
            c.warned ? std::vector<std::string>{"WARN vantrel_tool::tools::onboarding: onboarding flag read failed, "
                                                "defaulting to false: reading onboarding_state from database"}
                     : std::vector<std::string>{};
        EXPECT_EQ(logs.messages(), expected) << c.setup;
    }
}

// ---- What the panel's sign-in routes write -------------------------------------------------------

TEST(PanelSignInRecords, AreWrittenWithEveryMember) {
    // The view leaves out the device code, the first member, and writes every other member. An
    // absent complete URI is written as null, and a negative expires_at is passed through
    // unchanged.
    EXPECT_EQ(
        serde::to_text(pending_device_flow_view(
            state::PendingDeviceFlow{"secret-device-code", "WXYZ", "https://v", std::nullopt, -5, 5})),
        R"({"user_code":"WXYZ","verification_uri":"https://v","verification_uri_complete":null,"expires_at":-5,"interval":5})");
    EXPECT_EQ(
        serde::to_text(
            pending_device_flow_view(state::PendingDeviceFlow{"d", "C", "https://v", "https://v?c=C", 1700000000, 7})),
        R"({"user_code":"C","verification_uri":"https://v","verification_uri_complete":"https://v?c=C","expires_at":1700000000,"interval":7})");
    SignInScene scene;
    // With no active workspace the snapshot is absent. With one set, it is an entry holding the id
    // and an absent second member.
    EXPECT_EQ(snapshot_active_workspace_id(*scene.state), std::nullopt);
    scene.state->active_workspace_id.set("ws-1");
    EXPECT_EQ(snapshot_active_workspace_id(*scene.state), (ActiveWorkspaceEntry{"ws-1", std::nullopt}));
    // An absent active_workspace is written as null rather than left out.
    EXPECT_EQ(serde::to_text(DevicePollResponse{"pending", false, std::nullopt}),
              R"({"status":"pending","authenticated":false,"active_workspace":null})");
}

}  // namespace
}  // namespace vantrel::tools
