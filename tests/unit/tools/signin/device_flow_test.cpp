// The device authorization grant across calls of vantrel_login: the start, every answer of the
// token endpoint, the local expiry, the completed sign-in, and the rule that a flow is removed
// only while the slot still holds it.

#include <gtest/gtest.h>

#include "platform/clock.hpp"
#include "signin_fixture.hpp"
#include "support/log_capture.hpp"
#include "tools/signin/device_flow.hpp"

namespace vantrel::tools {
namespace {

using nlohmann::json;
using testing::FakeReply;
using testing::SignInScene;

// Paths the fake backend answers on: the first call of a flow posts to the authorization path, and
// later calls post to the token path.
const char* kAuthorizationPath = "/auth/oidc/device_authorization";
const char* kTokenPath = "/auth/oidc/token";

// Runs a login with the device flag true and parses the returned text. No expectation here depends
// on the two string arguments.
json device_login(SignInScene& scene) {
    return json::parse(login_text(scene.state, scene.context, true, std::string("ignored"), std::string("ignored")));
}

// The default expiry is far in the future, so the flow is live. Passing the current second instead
// makes it already expired. The interval is 5.
state::PendingDeviceFlow stored_flow(std::int64_t expires_at = 4'000'000'000) {
    return state::PendingDeviceFlow{
        "dev-1", "WXYZ-1234", "https://id.example/device", "https://id.example/device?code=WXYZ-1234", expires_at, 5};
}

// The full reply expected while sign-in is incomplete. Whole-object comparison catches any extra,
// missing or changed field.
json not_signed_in(const std::string& next_step, json device_flow, json error) {
    return json{{"success", false},         {"user_email", nullptr},
                {"expires_at", nullptr},    {"workspaces", json::array()},
                {"next_step", next_step},   {"device_flow", std::move(device_flow)},
                {"error", std::move(error)}};
}

TEST(DeviceSignIn, TheFirstCallStartsAFlowAndShowsTheCode) {
    struct Case {
        const char* what;
        std::string reply;
        std::string shown_address;
        std::uint64_t interval;
    };
    // The second case shows the fallbacks: without `verification_uri_complete` the plain address
    // is shown, and without `interval` the stored interval is 5.
    const Case cases[] = {
        {"with a complete address",
         R"({"device_code":"dev-1","user_code":"WXYZ-1234","verification_uri":"https://id.example/device","verification_uri_complete":"https://id.example/device?code=WXYZ-1234","expires_in":600,"interval":7})",
         "https://id.example/device?code=WXYZ-1234", 7},
        {"without one, and without an interval",
         R"({"device_code":"dev-1","user_code":"WXYZ-1234","verification_uri":"https://id.example/device","expires_in":600})",
         "https://id.example/device", 5},
    };
    for (const auto& c : cases) {
        SignInScene scene;
        scene.backend.on("POST", kAuthorizationPath, FakeReply::json(c.reply));
        // Reading the clock before and after the call brackets `expires_at`, which should be the
        // call time plus `expires_in` (600), even if a second ticks over.
        const std::int64_t before = platform::unix_seconds().value();
        json answer = device_login(scene);
        const std::int64_t after = platform::unix_seconds().value();

        EXPECT_EQ(answer, not_signed_in("approve_device",
                                        {{"verification_uri", c.shown_address},
                                         {"user_code", "WXYZ-1234"},
                                         {"message", "Visit " + c.shown_address +
                                                         " and enter code WXYZ-1234 to approve login. Then call "
                                                         "vantrel_login again to complete."}},
                                        nullptr))
            << c.what;
        auto flow = scene.state->pending_device_flow.get();
        ASSERT_TRUE(flow) << c.what;
        EXPECT_EQ(flow->device_code, "dev-1");
        // The stored address is the plain `verification_uri`, even when the reply's complete
        // address is the one shown.
        EXPECT_EQ(flow->verification_uri, "https://id.example/device");
        EXPECT_EQ(flow->interval, c.interval);
        EXPECT_GE(flow->expires_at, before + 600);
        EXPECT_LE(flow->expires_at, after + 600);

        // The start sends exactly one form-encoded request carrying only the client id, with no
        // bearer token or workspace header.
        ASSERT_EQ(scene.backend.request_count(), 1u);
        const auto request = scene.backend.last_request();
        EXPECT_EQ(request.body, "client_id=vantrel-mcp");
        EXPECT_EQ(request.header("content-type"), "application/x-www-form-urlencoded");
        EXPECT_FALSE(request.has_header("authorization"));
        EXPECT_FALSE(request.has_header("x-workspace-id"));
    }
}

TEST(DeviceSignIn, AStartThatFailsLeavesNoFlow) {
    struct Case {
        const char* what;
        FakeReply reply;
        std::string error_prefix;
    };
    // A failed start reads "device authorization failed: API error <status>: <body>". A 200 reply
    // that lacks `user_code` is reported with status 0 and the parse error.
    const Case cases[] = {
        {"refused", FakeReply::text("client unknown", 400),
         "device authorization failed: API error 400: client unknown"},
        {"server error", FakeReply::text("", 502), "device authorization failed: API error 502: "},
        {"not an authorization", FakeReply::json(R"({"device_code":"d"})"),
         "device authorization failed: API error 0: failed to parse device authorization response: missing field "
         "`user_code`"},
    };
    for (const auto& c : cases) {
        SignInScene scene;
        scene.backend.on("POST", kAuthorizationPath, c.reply);
        json answer = device_login(scene);
        EXPECT_EQ(answer["next_step"], "login") << c.what;
        EXPECT_EQ(answer["device_flow"], nullptr) << c.what;
        // `rfind(prefix, 0) == 0` is a starts-with check, so detail after the prefix may vary.
        EXPECT_EQ(answer["error"].get<std::string>().rfind(c.error_prefix, 0), 0u) << answer["error"];
        EXPECT_FALSE(scene.state->pending_device_flow.get()) << c.what;
    }
    SignInScene down;
    // Nothing listens on port 1, so the request fails at the transport level and is reported as a
    // network error.
    down.state->api_client = api::new_api_client("http://127.0.0.1:1", 30, "");
    json answer = device_login(down);
    EXPECT_EQ(answer["error"].get<std::string>().rfind("device authorization failed: Network error: ", 0), 0u)
        << answer["error"];
    EXPECT_FALSE(down.state->pending_device_flow.get());
}

TEST(DeviceSignIn, EachTokenAnswerIsToldAndTheFlowKeptOrDropped) {
    struct Case {
        const char* what;
        FakeReply reply;
        json expected;
        bool flow_kept;
        std::optional<std::string> warning;
    };
    // The waiting message is shared by `authorization_pending` and `slow_down`. A `slow_down`
    // interval in the reply does not change the reply to the caller.
    const json waiting = {
        {"verification_uri", "https://id.example/device"},
        {"user_code", "WXYZ-1234"},
        {"message", "Still waiting for approval. Visit the URL, enter the code, then call vantrel_login again."}};
    // Unrecognised answers keep the flow. The same text appears as the `error` field and inside
    // the message, and the message asks the caller to try again.
    auto poll_error = [](const std::string& text) {
        return not_signed_in("approve_device",
                             {{"verification_uri", "https://id.example/device"},
                              {"user_code", "WXYZ-1234"},
                              {"message", "Poll error: " + text + ". Call vantrel_login again."}},
                             text);
    };
    // Only four exact, case-sensitive codes are recognised, and only on a 400. On a 401 even
    // `access_denied` counts as an unexpected response, and a non-JSON 400 body is also
    // unexpected.
    const Case cases[] = {
        {"pending",
         FakeReply::json(R"({"error":"authorization_pending"})", 400),
         not_signed_in("approve_device", waiting, nullptr),
         true,
         {}},
        {"slow down",
         FakeReply::json(R"({"error":"slow_down","interval":10})", 400),
         not_signed_in("approve_device", waiting, nullptr),
         true,
         {}},
        {"expired",
         FakeReply::json(R"({"error":"expired_token"})", 400),
         not_signed_in("login", nullptr, "Device code expired. Call vantrel_login again to restart."),
         false,
         {}},
        {"denied",
         FakeReply::json(R"({"error":"access_denied"})", 400),
         not_signed_in("login", nullptr, "Device authorization was denied."),
         false,
         {}},
        {"another code", FakeReply::json(R"({"error":"invalid_grant"})", 400),
         poll_error("API error 400: device token error: invalid_grant"), true,
         "device token poll error: API error 400: device token error: invalid_grant"},
        {"case matters", FakeReply::json(R"({"error":"Authorization_Pending"})", 400),
         poll_error("API error 400: device token error: Authorization_Pending"), true,
         "device token poll error: API error 400: device token error: Authorization_Pending"},
        {"400 without a JSON body", FakeReply::text("bad", 400),
         poll_error("API error 400: unexpected response from token endpoint"), true,
         "device token poll error: API error 400: unexpected response from token endpoint"},
        {"401", FakeReply::json(R"({"error":"access_denied"})", 401),
         poll_error("API error 401: unexpected response from token endpoint"), true,
         "device token poll error: API error 401: unexpected response from token endpoint"},
        {"503", FakeReply::text("later", 503), poll_error("API error 503: unexpected response from token endpoint"),
         true, "device token poll error: API error 503: unexpected response from token endpoint"},
    };
    for (const auto& c : cases) {
        // Logs are captured from info level and then filtered to WARN lines, so only warnings are
        // compared.
        testing::LogCapture logs("info");
        SignInScene scene;
        scene.state->pending_device_flow.set(stored_flow());
        scene.backend.on("POST", kTokenPath, c.reply);
        EXPECT_EQ(device_login(scene), c.expected) << c.what;
        EXPECT_EQ(scene.state->pending_device_flow.get().has_value(), c.flow_kept) << c.what;
        // None of these answers saves a token row.
        EXPECT_FALSE(scene.row()) << c.what;
        ASSERT_EQ(scene.backend.request_count(), 1u) << c.what;
        // The poll body is form-encoded: the colons of the device-code grant type are
        // percent-encoded, and the device code and client id follow.
        EXPECT_EQ(scene.backend.last_request().body,
                  "grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code&device_code=dev-1&client_id="
                  "vantrel-mcp");
        std::vector<std::string> warnings;
        for (const auto& m : logs.messages())
            if (m.rfind("WARN", 0) == 0) warnings.push_back(m);
        // Each poll error logs exactly one warning under the onboarding target; recognised codes
        // log none.
        if (c.warning) {
            EXPECT_EQ(warnings, (std::vector<std::string>{"WARN vantrel_tool::tools::onboarding: " + *c.warning}))
                << c.what;
        } else {
            EXPECT_TRUE(warnings.empty()) << c.what;
        }
    }
}

// The device code goes again only where it went first: a redirect to another origin (another
// port here) is refused before anything reaches it, one within the backend is followed.
TEST(DeviceSignIn, ARedirectNeverTakesTheDeviceCodeToAnotherOrigin) {
    for (bool elsewhere : {true, false}) {
        SignInScene scene;
        testing::FakeBackend other;
        // Both backends would answer "pending" at the new path, so the outcome differs only in
        // whether the redirect is followed.
        for (testing::FakeBackend* backend : {&scene.backend, &other})
            backend->on("POST", "/auth/oidc/token-here", FakeReply::json(R"({"error":"authorization_pending"})", 400));
        scene.state->pending_device_flow.set(stored_flow());
        // A 307 redirect keeps the POST method and body, so following it would resend the device
        // code.
        FakeReply moved = FakeReply::json("", 307);
        moved.headers.emplace_back("Location",
                                   (elsewhere ? other.base_url() : scene.backend.base_url()) + "/auth/oidc/token-here");
        scene.backend.on("POST", kTokenPath, moved);

        json answer = device_login(scene);
        EXPECT_EQ(answer["next_step"], "approve_device") << elsewhere;
        EXPECT_TRUE(scene.state->pending_device_flow.get()) << elsewhere;
        if (elsewhere) {
            // A cross-origin redirect fails as a network error naming the original token URL, the
            // other backend sees no connection at all, and the flow is kept.
            EXPECT_EQ(answer["error"], "Network error: error following redirect for url (" + scene.backend.base_url() +
                                           kTokenPath + ")");
            EXPECT_EQ(other.connection_count(), 0u);
        } else {
            // A same-origin redirect is followed, and the request at the new path still carries
            // the device code.
            EXPECT_EQ(answer["error"], nullptr) << answer.dump();
            EXPECT_EQ(scene.requests_to("/auth/oidc/token-here"), 1u);
            EXPECT_NE(scene.backend.last_request().body.find("device_code=dev-1"), std::string::npos);
        }
    }
}

TEST(DeviceSignIn, AnUnreadableTokenReplyIsAPollError) {
    SignInScene scene;
    scene.state->pending_device_flow.set(stored_flow());
    // A 200 reply without `access_token` is a parse error reported with status 0; it is treated as
    // a poll error and the flow is kept.
    scene.backend.on("POST", kTokenPath, FakeReply::json(R"({"refresh_token":"r"})"));
    json answer = device_login(scene);
    EXPECT_EQ(answer["next_step"], "approve_device");
    EXPECT_EQ(answer["error"].get<std::string>().rfind(
                  "API error 0: failed to parse OIDC token response: missing field `access_token`", 0),
              0u)
        << answer["error"];
    EXPECT_TRUE(scene.state->pending_device_flow.get());
}

TEST(DeviceSignIn, AFlowAtItsExpirySecondIsDroppedWithoutARequest) {
    SignInScene scene;
    // An `expires_at` equal to the current second already counts as expired.
    scene.state->pending_device_flow.set(stored_flow(platform::unix_seconds().value()));
    EXPECT_EQ(
        device_login(scene),
        not_signed_in("login", nullptr, "Device code expired. Call vantrel_login again to start a new device flow."));
    EXPECT_EQ(scene.backend.request_count(), 0u);
    EXPECT_FALSE(scene.state->pending_device_flow.get());
    // The next call starts afresh.
    scene.backend.on(
        "POST", kAuthorizationPath,
        FakeReply::json(R"({"device_code":"dev-2","user_code":"NEW","verification_uri":"https://v","expires_in":60})"));
    EXPECT_EQ(device_login(scene)["next_step"], "approve_device");
    EXPECT_EQ(scene.state->pending_device_flow.get()->device_code, "dev-2");
}

TEST(DeviceSignIn, TokensCompleteTheSignIn) {
    SignInScene scene;
    scene.state->pending_device_flow.set(stored_flow());
    // The access token is a JWT whose `sub` and `email` claims become the saved user id and email.
    const std::string access = testing::make_jwt({{"sub", "user-9"}, {"email", "cy@example.com"}});
    scene.backend.on("POST", kTokenPath,
                     FakeReply::json(json{{"access_token", access}, {"token_type", "Bearer"}}.dump()));
    scene.backend.on("GET", "/api/workspaces/",
                     FakeReply::json(R"([{"id":"ws-5","name":"Umbrella","is_active":true}])"));
    const std::int64_t before = platform::unix_seconds().value();
    json answer = device_login(scene);
    const std::int64_t after = platform::unix_seconds().value();

    EXPECT_EQ(answer["success"], true);
    EXPECT_EQ(answer["next_step"], "ready");
    EXPECT_EQ(answer["user_email"], "cy@example.com");
    EXPECT_EQ(answer["device_flow"], nullptr);
    EXPECT_EQ(answer["error"], nullptr);
    auto row = scene.row();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->refresh_token, "");  // the reply had none
    // The reply has no `expires_in`, so the saved expiry is 1800 seconds after the call, bracketed
    // by the two clock readings.
    EXPECT_GE(row->expires_at, before + 1800);
    EXPECT_LE(row->expires_at, after + 1800);
    EXPECT_EQ(row->user_email, "cy@example.com");
    EXPECT_EQ(row->user_id, "user-9");
    // The active workspace is the listed entry flagged `is_active`.
    EXPECT_EQ(row->active_workspace_id, "ws-5");
    // The in-memory tokens are updated as well as the saved row.
    EXPECT_EQ(scene.state->auth_tokens.get()->access_token, access);
    EXPECT_FALSE(scene.state->pending_device_flow.get());
}

TEST(DeviceSignIn, AFlowStartedMeanwhileIsNotThrownAway) {
    // The token endpoint's answer arrives after another call stored a new flow.
    const state::PendingDeviceFlow newer{"dev-2",      "NEW-CODE",    "https://id.example/device",
                                         std::nullopt, 4'000'000'000, 5};
    const char* outcomes[] = {R"({"error":"expired_token"})", R"({"error":"access_denied"})"};
    for (const char* outcome : outcomes) {
        SignInScene scene;
        scene.state->pending_device_flow.set(stored_flow());
        auto state = scene.state;
        // The handler stores a newer flow before answering, as a concurrent call would. Dropping
        // on `expired_token` or `access_denied` must remove only the flow that was polled, so the
        // newer one survives.
        scene.backend.on("POST", kTokenPath, [state, newer, outcome](const testing::RecordedRequest&) {
            state->pending_device_flow.set(newer);
            return FakeReply::json(outcome, 400);
        });
        EXPECT_EQ(device_login(scene)["next_step"], "login") << outcome;
        auto flow = scene.state->pending_device_flow.get();
        ASSERT_TRUE(flow) << outcome;
        EXPECT_EQ(flow->device_code, "dev-2") << outcome;
    }
}

TEST(PanelDeviceLogin, AnswersEachPollWithItsStatusWord) {
    struct Case {
        const char* what;
        FakeReply reply;
        std::string status;
        bool flow_kept;
    };
    // The panel poll maps each answer to a status word with the second field false. Anything
    // unrecognised, including a 503 and a 200 without an access token, reads as "pending" and
    // keeps the flow.
    const Case cases[] = {
        {"pending", FakeReply::json(R"({"error":"authorization_pending"})", 400), "pending", true},
        {"slow down", FakeReply::json(R"({"error":"slow_down"})", 400), "slow_down", true},
        {"expired", FakeReply::json(R"({"error":"expired_token"})", 400), "expired", false},
        {"denied", FakeReply::json(R"({"error":"access_denied"})", 400), "denied", false},
        {"another code", FakeReply::json(R"({"error":"invalid_grant"})", 400), "pending", true},
        {"server error", FakeReply::text("", 503), "pending", true},
        {"no access token", FakeReply::json(R"({"expires_in":5})"), "pending", true},
    };
    for (const auto& c : cases) {
        SignInScene scene;
        scene.state->pending_device_flow.set(stored_flow());
        scene.backend.on("POST", kTokenPath, c.reply);
        EXPECT_EQ(complete_device_login(scene.state), (DevicePollResponse{c.status, false, std::nullopt})) << c.what;
        EXPECT_EQ(scene.state->pending_device_flow.get().has_value(), c.flow_kept) << c.what;
    }
}

TEST(PanelDeviceLogin, WithoutALiveFlowAnswersExpiredWithoutARequest) {
    SignInScene scene;
    // With no flow stored the answer is "expired". An expired flow also answers "expired" and is
    // removed, and neither case sends a request.
    EXPECT_EQ(complete_device_login(scene.state).status, "expired");
    scene.state->pending_device_flow.set(stored_flow(platform::unix_seconds().value()));
    EXPECT_EQ(complete_device_login(scene.state).status, "expired");
    EXPECT_FALSE(scene.state->pending_device_flow.get());
    EXPECT_EQ(scene.backend.request_count(), 0u);
}

TEST(PanelDeviceLogin, TokensSignInAndActivateWithoutTouchingTheAgentsContext) {
    SignInScene scene;
    scene.state->pending_device_flow.set(stored_flow());
    state::UserContext agent;
    agent.active_effort_id = "e1";
    scene.context.set(agent);
    scene.backend.on("POST", kTokenPath,
                     FakeReply::json(R"({"access_token":"opaque","refresh_token":"r","expires_in":900})"));
    scene.backend.on("GET", "/api/workspaces/",
                     FakeReply::json(R"([{"id":"ws-1","name":"A"},{"id":"ws-2","name":"B","is_active":true}])"));
    const std::int64_t before = platform::unix_seconds().value();
    DevicePollResponse answer = complete_device_login(scene.state);

    EXPECT_EQ(answer, (DevicePollResponse{"success", true, ActiveWorkspaceEntry{"ws-2", std::nullopt}}));
    // The serialized answer shows the active workspace name as null, even though the listing gave
    // the workspace a name.
    EXPECT_EQ(serde::to_text(answer),
              R"({"status":"success","authenticated":true,"active_workspace":{"id":"ws-2","name":null}})");
    EXPECT_EQ(scene.row()->active_workspace_id, "ws-2");
    EXPECT_GE(scene.row()->expires_at, before + 900);
    EXPECT_EQ(scene.row()->user_email, std::nullopt);
    // The agent's context keeps its effort id; the panel sign-in does not rewrite it.
    EXPECT_EQ(scene.context.get().active_effort_id, "e1");
    EXPECT_FALSE(scene.state->pending_device_flow.get());
    // The flow is gone: the next poll answers "expired".
    EXPECT_EQ(complete_device_login(scene.state).status, "expired");
}

TEST(PanelDeviceLogin, WithoutAnActiveWorkspaceTheAnswerNamesNone) {
    SignInScene scene;
    // The prior sign-in left workspace `ws-prev`. When the workspace listing fails, the in-memory
    // and saved active workspace are cleared rather than kept.
    scene.sign_in("old", "old@example.com", "ws-prev");
    scene.state->pending_device_flow.set(stored_flow());
    scene.backend.on("POST", kTokenPath, FakeReply::json(R"({"access_token":"opaque"})"));
    scene.backend.on("GET", "/api/workspaces/", FakeReply::text("down", 500));
    DevicePollResponse answer = complete_device_login(scene.state);
    EXPECT_EQ(answer, (DevicePollResponse{"success", true, std::nullopt}));
    EXPECT_EQ(serde::to_text(answer), R"({"status":"success","authenticated":true,"active_workspace":null})");
    EXPECT_EQ(scene.state->active_workspace_id.get(), std::nullopt);
    EXPECT_EQ(scene.row()->active_workspace_id, std::nullopt);
}

TEST(PanelDeviceLogin, AFailedSaveIsAnErrorAndTheFlowIsGone) {
    SignInScene scene;
    scene.state->pending_device_flow.set(stored_flow());
    // The trigger aborts every insert into `auth_tokens`, so saving the new tokens fails.
    scene.sql("CREATE TRIGGER refuse BEFORE INSERT ON auth_tokens BEGIN SELECT RAISE(ABORT, 'no'); END;");
    scene.backend.on("POST", kTokenPath, FakeReply::json(R"({"access_token":"opaque"})"));
    try {
        complete_device_login(scene.state);
        FAIL() << "the poll succeeded";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "saving auth_tokens to database");
    }
    // After the failed save the in-memory tokens stay unset, and the flow has already been
    // removed, so the next poll answers "expired".
    EXPECT_FALSE(scene.state->auth_tokens.get());
    EXPECT_FALSE(scene.state->pending_device_flow.get());
}

}  // namespace
}  // namespace vantrel::tools
