// vantrel_login with a user name and a password: the request, the completion, the stored row and
// memory after each outcome, and every failure answered as a LoginResult.

#include <gtest/gtest.h>

#include "platform/clock.hpp"
#include "signin_fixture.hpp"
#include "support/log_capture.hpp"
#include "tools/signin/sign_in.hpp"
#include "tools/signin/status.hpp"

namespace vantrel::tools {
namespace {

using nlohmann::json;
using testing::FakeReply;
using testing::SignInScene;

// The list mixes is_active and isActive spellings with extra fields. The answer keeps only id and
// name. ws-2 (isActive) is activated although ws-3 is also marked active with is_active.
const std::string kWorkspaces =
    R"([{"id":"ws-1","name":"Acme","is_active":false},{"id":"ws-2","name":"Globex","isActive":true,"subscription_tier":"team"},{"id":"ws-3","name":"Initech","is_active":true}])";

// refresh_token is always "refresh-2", and expires_in is added only when given.
std::string token_reply(const std::string& access, std::optional<std::int64_t> expires_in = std::nullopt) {
    json body = {{"access_token", access}, {"refresh_token", "refresh-2"}};
    if (expires_in) body["expires_in"] = *expires_in;
    return body.dump();
}

// Puts username and password first for readability. login_text takes use_device_flow before them.
std::string login(SignInScene& scene, std::optional<std::string> username, std::optional<std::string> password,
                  std::optional<bool> use_device_flow = std::nullopt) {
    return login_text(scene.state, scene.context, use_device_flow, username, password);
}

TEST(PasswordSignIn, ActivatesTheWorkspaceTheBackendMarksActive) {
    SignInScene scene;
    // The client is rebuilt with "anon-1" as its third argument, so the test can check that the
    // login request still carries no x-vantrel-anon-id header.
    scene.state->api_client = api::new_api_client(scene.backend.base_url(), 30, "anon-1");
    // The exp claim 4000000000 is written as 2096-10-02T07:06:40Z in the answer. expires_in 60 in
    // the reply is overridden by it.
    const std::string access =
        testing::make_jwt({{"sub", "user-42"}, {"email", "ada@example.com"}, {"exp", 4000000000}});
    scene.backend.on("POST", "/auth/login", FakeReply::json(token_reply(access, 60)));
    scene.backend.on("GET", "/auth/me", FakeReply::json(R"({"email":"ada@backend.example"})"));
    scene.backend.on("GET", "/api/workspaces/", FakeReply::json(kWorkspaces));
    // An active effort is set so the test can show a successful activation clears it.
    state::UserContext busy;
    busy.active_effort_id = "e1";
    scene.context.set(busy);

    EXPECT_EQ(login(scene, "ada", "s3cret"), R"({
  "success": true,
  "user_email": "ada@backend.example",
  "expires_at": "2096-10-02T07:06:40Z",
  "workspaces": [
    {
      "id": "ws-1",
      "name": "Acme"
    },
    {
      "id": "ws-2",
      "name": "Globex"
    },
    {
      "id": "ws-3",
      "name": "Initech"
    }
  ],
  "next_step": "ready",
  "device_flow": null,
  "error": null
})");

    // The exp claim wins over expires_in; the e-mail stored is the token's, not the one shown.
    db::StoredAuthTokens expected{access, "refresh-2", 4000000000, "ada@example.com", "user-42"};
    auto row = scene.row();
    ASSERT_TRUE(row);
    EXPECT_EQ(row->access_token, access);
    EXPECT_EQ(row->refresh_token, "refresh-2");
    EXPECT_EQ(row->expires_at, 4000000000);
    EXPECT_EQ(row->user_email, "ada@example.com");
    EXPECT_EQ(row->user_id, "user-42");
    EXPECT_EQ(row->active_workspace_id, "ws-2");
    EXPECT_EQ(scene.state->auth_tokens.get(), expected);
    EXPECT_EQ(scene.state->active_workspace_id.get(), "ws-2");
    EXPECT_EQ(scene.context.get().active_effort_id, std::nullopt);
    EXPECT_EQ(scene.peer->methods(), (std::vector<std::string>{"notifications/tools/list_changed"}));

    // The first request is the form-encoded login, with no authorization, workspace or anonymous
    // headers. Every later request carries the new bearer token and no workspace header.
    const auto requests = scene.backend.requests();
    ASSERT_GE(requests.size(), 1u);
    const auto& sign_in = requests[0];
    EXPECT_EQ(sign_in.path, "/auth/login");
    EXPECT_EQ(sign_in.body, "username=ada&password=s3cret");
    EXPECT_EQ(sign_in.header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_FALSE(sign_in.has_header("authorization"));
    EXPECT_FALSE(sign_in.has_header("x-workspace-id"));
    EXPECT_FALSE(sign_in.has_header("x-vantrel-anon-id"));
    for (const auto& r : requests) {
        if (r.path == "/auth/login") continue;
        EXPECT_EQ(r.header("authorization"), "Bearer " + access) << r.path;
        EXPECT_FALSE(r.has_header("x-workspace-id")) << r.path;
    }
}

// The previous user is signed in on ws-prev. The new user's list marks no workspace active (ws-1
// has no flag and ws-3 is false), so no workspace is chosen.
TEST(PasswordSignIn, WithoutAnActiveWorkspaceAsksToSelectOneAndForgetsThePreviousOne) {
    SignInScene scene;
    scene.sign_in("old-token", "old@example.com", "ws-prev");
    scene.backend.on(
        "POST", "/auth/login",
        FakeReply::json(token_reply(testing::make_jwt({{"email", "bo@example.com"}, {"exp", 4000000000}}))));
    // /auth/me answers with no email, so the token's email is shown.
    scene.backend.on("GET", "/auth/me", FakeReply::json("{}"));
    scene.backend.on(
        "GET", "/api/workspaces/",
        FakeReply::json(R"([{"id":"ws-1","name":"Acme"},{"id":"ws-3","name":"Initech","is_active":false}])"));
    state::UserContext busy;
    busy.active_effort_id = "e1";
    scene.context.set(busy);

    json answer = json::parse(login(scene, "bo", "pw"));
    EXPECT_EQ(answer["success"], true);
    EXPECT_EQ(answer["next_step"], "select_workspace");
    EXPECT_EQ(answer["user_email"], "bo@example.com");
    EXPECT_EQ(answer["workspaces"], json::parse(R"([{"id":"ws-1","name":"Acme"},{"id":"ws-3","name":"Initech"}])"));

    EXPECT_EQ(scene.row()->active_workspace_id, std::nullopt);
    EXPECT_EQ(scene.row()->user_email, "bo@example.com");
    // Neither memory nor any later request keeps the previous user's workspace.
    EXPECT_EQ(scene.state->active_workspace_id.get(), std::nullopt);
    EXPECT_EQ(scene.state->auth_tokens.get()->user_email, "bo@example.com");
    // Nothing was activated: the context and the tools stay, and no notice goes out.
    EXPECT_EQ(scene.context.get().active_effort_id, "e1");
    EXPECT_TRUE(scene.peer->methods().empty());
}

TEST(PasswordSignIn, FailuresAnswerWithTheReasonAndStoreNothing) {
    struct Case {
        const char* what;
        std::optional<std::string> username;
        std::optional<std::string> password;
        std::optional<FakeReply> reply;  // of /auth/login; none: no request may be sent
        std::string error;
    };
    // Cases cover: a missing user name reported before a missing password, and a 401 answered with
    // fixed text whatever its body. Other statuses pass their body through, even an empty one,
    // which leaves "API error 403: " with a trailing space. A reply without refresh_token, or one
    // that is not JSON, fails decoding.
    const Case cases[] = {
        {"no arguments", std::nullopt, std::nullopt, std::nullopt, "username required for local auth"},
        {"no user name", std::nullopt, "pw", std::nullopt, "username required for local auth"},
        {"no password", "ada", std::nullopt, std::nullopt, "password required for local auth"},
        {"refused", "ada", "wrong", FakeReply::json(R"({"detail":"bad"})", 401), "API error 401: Invalid credentials"},
        {"server error", "ada", "pw", FakeReply::text("boom", 500), "API error 500: boom"},
        {"empty error body", "ada", "pw", FakeReply::text("", 403), "API error 403: "},
        {"not a token reply", "ada", "pw", FakeReply::json(R"({"access_token":"t"})"),
         "Network error: error decoding response body"},
        {"not JSON", "ada", "pw", FakeReply::text("<html>", 200), "Network error: error decoding response body"},
    };
    for (const auto& c : cases) {
        SignInScene scene;
        if (c.reply) scene.backend.on("POST", "/auth/login", *c.reply);
        json answer = json::parse(login(scene, c.username, c.password));
        EXPECT_EQ(answer, (json{{"success", false},
                                {"user_email", nullptr},
                                {"expires_at", nullptr},
                                {"workspaces", json::array()},
                                {"next_step", "login"},
                                {"device_flow", nullptr},
                                {"error", c.error}}))
            << c.what;
        // A request is sent only in the cases that set a reply; argument checks fail before any
        // network use.
        EXPECT_EQ(scene.backend.request_count(), c.reply ? 1u : 0u) << c.what;
        EXPECT_FALSE(scene.row()) << c.what;
        EXPECT_FALSE(scene.state->auth_tokens.get()) << c.what;
    }
}

// The password goes again only where it went first: a redirect to another origin (another port
// here) is refused before anything reaches it, one within the backend is followed.
TEST(PasswordSignIn, ARedirectNeverTakesThePasswordToAnotherOrigin) {
    struct Case {
        const char* what;
        int status;
        bool elsewhere;
    };
    // 307 and 308 both keep the method and body, so both are tested going to another origin. Only
    // 307 is tested staying within the backend.
    const Case cases[] = {{"307 away", 307, true}, {"308 away", 308, true}, {"307 within", 307, false}};
    for (const auto& c : cases) {
        SignInScene scene;
        testing::FakeBackend other;
        // Both servers answer the redirected path, so a followed redirect would succeed wherever
        // it went; only the origin check can make it fail.
        for (testing::FakeBackend* backend : {&scene.backend, &other})
            backend->on("POST", "/auth/login-here", FakeReply::json(token_reply("opaque-token")));
        // The redirect has an empty body; its Location points to the other server's port or back
        // to the backend.
        FakeReply moved = FakeReply::json("", c.status);
        moved.headers.emplace_back("Location",
                                   (c.elsewhere ? other.base_url() : scene.backend.base_url()) + "/auth/login-here");
        scene.backend.on("POST", "/auth/login", moved);

        json answer = json::parse(login(scene, "ada", "s3cret"));
        if (c.elsewhere) {
            // The error names the original login URL, not the redirect target.
            EXPECT_EQ(answer["error"], "Network error: error following redirect for url (" + scene.backend.base_url() +
                                           "/auth/login)")
                << c.what;
            EXPECT_EQ(answer["success"], false) << c.what;
            EXPECT_EQ(other.connection_count(), 0u) << c.what;
            EXPECT_FALSE(scene.row()) << c.what;
        } else {
            EXPECT_EQ(answer["success"], true) << c.what << ": " << answer.dump();
            EXPECT_EQ(scene.requests_to("/auth/login-here"), 1u) << c.what;
            // The second request is the followed redirect, and it carries the same form body.
            EXPECT_EQ(scene.backend.requests()[1].body, "username=ada&password=s3cret") << c.what;
        }
    }
}

TEST(PasswordSignIn, AFailureIsWrittenAsAPrettyLoginResult) {
    SignInScene scene;
    EXPECT_EQ(login(scene, std::nullopt, "pw"), R"({
  "success": false,
  "user_email": null,
  "expires_at": null,
  "workspaces": [],
  "next_step": "login",
  "device_flow": null,
  "error": "username required for local auth"
})");
}

TEST(PasswordSignIn, ABackendThatCannotBeReachedIsANetworkError) {
    SignInScene scene;
    // Port 1 on the loopback address is used as a backend that cannot be reached.
    scene.state->api_client = api::new_api_client("http://127.0.0.1:1", 30, "");
    json answer = json::parse(login(scene, "ada", "pw"));
    EXPECT_EQ(answer["success"], false);
    // rfind with position 0 only matches at the start, so this checks the prefix "Network error:
    // ".
    EXPECT_EQ(answer["error"].get<std::string>().rfind("Network error: ", 0), 0u) << answer.dump();
    EXPECT_FALSE(scene.row());
}

// An opaque token without expires_in, and a failing /auth/me and workspace list. Sign-in still
// succeeds: the email falls back to the user name, the list is empty so the step is
// select_workspace, and the lifetime defaults to 3600 seconds.
TEST(PasswordSignIn, FallsBackToTheUserNameAndTheDefaultLifetime) {
    SignInScene scene;
    scene.backend.on("POST", "/auth/login", FakeReply::json(token_reply("opaque-token")));
    scene.backend.on("GET", "/auth/me", FakeReply::text("down", 503));
    scene.backend.on("GET", "/api/workspaces/", FakeReply::text("down", 503));
    // The clock is read before and after so the default expiry can be bounded: before + 3600 ≤
    // expires_at ≤ after + 3600.
    const std::int64_t before = platform::unix_seconds().value();
    json answer = json::parse(login(scene, "ada", "pw"));
    const std::int64_t after = platform::unix_seconds().value();

    EXPECT_EQ(answer["success"], true);
    EXPECT_EQ(answer["user_email"], "ada");  // /auth/me failed: the stored e-mail, the user name
    EXPECT_EQ(answer["next_step"], "select_workspace");
    EXPECT_EQ(answer["workspaces"], json::array());
    auto row = scene.row();
    ASSERT_TRUE(row);
    EXPECT_GE(row->expires_at, before + 3600);
    EXPECT_LE(row->expires_at, after + 3600);
    EXPECT_EQ(row->user_email, "ada");
    // No sub claim is available, so no user id is stored.
    EXPECT_EQ(row->user_id, std::nullopt);
    EXPECT_EQ(answer["expires_at"], format_unix_timestamp(row->expires_at));
}

// The token has no exp claim, so expires_in 120 sets the expiry: now + 120, bounded by the reads
// before and after.
TEST(PasswordSignIn, ExpiresInCountsWhenTheTokenHasNoExpiry) {
    SignInScene scene;
    scene.backend.on("POST", "/auth/login", FakeReply::json(token_reply(testing::make_jwt({{"sub", "u"}}), 120)));
    const std::int64_t before = platform::unix_seconds().value();
    login(scene, "ada", "pw");
    const std::int64_t after = platform::unix_seconds().value();
    ASSERT_TRUE(scene.row());
    EXPECT_GE(scene.row()->expires_at, before + 120);
    EXPECT_LE(scene.row()->expires_at, after + 120);
}

TEST(PasswordSignIn, SendsTheFieldsFormEncodedAndUntrimmed) {
    SignInScene scene;
    // Empty fields are still sent. Spaces become "+" and are not trimmed. "@", "&" and "=" are
    // percent-encoded, so the password cannot add fields. Non-ASCII text is sent as
    // percent-encoded UTF-8 bytes.
    const std::pair<std::pair<std::string, std::string>, std::string> cases[] = {
        {{"", ""}, "username=&password="},
        {{" ada ", "p@ss word&x=1"}, "username=+ada+&password=p%40ss+word%26x%3D1"},
        {{"zoë", "€"}, "username=zo%C3%AB&password=%E2%82%AC"},
    };
    // A 401 reply is enough here, since only the request body is checked.
    scene.backend.on("POST", "/auth/login", FakeReply::json("{}", 401));
    for (const auto& [fields, body] : cases) {
        // Requests are cleared each round so last_request is this round's login.
        scene.backend.clear_requests();
        login(scene, fields.first, fields.second);
        EXPECT_EQ(scene.backend.last_request().body, body);
    }
}

// A stored device flow must survive both password sign-ins untouched.
TEST(PasswordSignIn, UseDeviceFlowFalseOrAbsentTakesThePasswordBranchAndLeavesADeviceFlowAlone) {
    SignInScene scene;
    state::PendingDeviceFlow flow{"dev-1", "ABCD", "https://v.example/device", std::nullopt, 4000000000, 5};
    scene.state->pending_device_flow.set(flow);
    scene.backend.on("POST", "/auth/login", FakeReply::json(token_reply("opaque")));
    // false and absent are each tried once on the same scene, giving two login requests and no
    // device-token request.
    for (std::optional<bool> device : {std::optional<bool>(false), std::optional<bool>()}) {
        json answer = json::parse(login(scene, "ada", "pw", device));
        EXPECT_EQ(answer["success"], true);
    }
    EXPECT_EQ(scene.requests_to("/auth/login"), 2u);
    EXPECT_EQ(scene.requests_to("/auth/oidc/token"), 0u);
    EXPECT_EQ(scene.state->pending_device_flow.get()->device_code, "dev-1");
}

// The earlier sign-in's row exists. The trigger blocks inserts, so saving the new tokens fails.
TEST(PasswordSignIn, AFailedSaveStoresNothingAnywhere) {
    SignInScene scene;
    scene.sign_in("old-token", "old@example.com", "ws-prev");
    const auto before = scene.state->auth_tokens.get();
    scene.sql("CREATE TRIGGER refuse BEFORE INSERT ON auth_tokens BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");
    scene.backend.on("POST", "/auth/login", FakeReply::json(token_reply("new-token")));
    json answer = json::parse(login(scene, "ada", "pw"));
    EXPECT_EQ(answer["success"], false);
    EXPECT_EQ(answer["next_step"], "login");
    EXPECT_EQ(answer["error"], "saving auth_tokens to database");
    // The old row, the tokens in memory and ws-prev all stay, and the answer falls back to the
    // login step.
    EXPECT_EQ(scene.row()->access_token, "old-token");
    EXPECT_EQ(scene.state->auth_tokens.get(), before);
    EXPECT_EQ(scene.state->active_workspace_id.get(), "ws-prev");
}

// Blocking only updates lets the new tokens be saved while activating a workspace from kWorkspaces
// fails. The answer reports failure even though the tokens are stored in the row and in memory,
// and no workspace is active.
TEST(PasswordSignIn, AFailedActivationFailsTheAnswerButTheTokensStayStored) {
    SignInScene scene;
    scene.sql("CREATE TRIGGER refuse BEFORE UPDATE ON auth_tokens BEGIN SELECT RAISE(ABORT, 'no'); END;");
    scene.backend.on("POST", "/auth/login", FakeReply::json(token_reply("new-token")));
    scene.backend.on("GET", "/api/workspaces/", FakeReply::json(kWorkspaces));
    json answer = json::parse(login(scene, "ada", "pw"));
    EXPECT_EQ(answer["success"], false);
    EXPECT_EQ(answer["next_step"], "login");
    EXPECT_EQ(answer["error"], "updating active_workspace_id in database");
    ASSERT_TRUE(scene.row());
    EXPECT_EQ(scene.row()->access_token, "new-token");
    EXPECT_EQ(scene.row()->active_workspace_id, std::nullopt);
    EXPECT_EQ(scene.state->auth_tokens.get()->access_token, "new-token");
    EXPECT_EQ(scene.state->active_workspace_id.get(), std::nullopt);
}

}  // namespace
}  // namespace vantrel::tools
