// The panel's sign-in routes over HTTP: the status (without the secret), the device sign-in
// shared with vantrel_login, and the onboarding reset.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/sqlite.hpp"
#include "panel_server.hpp"
#include "platform/clock.hpp"
#include "support/log_capture.hpp"
#include "tools/signin/onboarding_state.hpp"

namespace vantrel::panel_test {
namespace {

using testing::FakeReply;

// Current Unix time in seconds, or 0 when the clock gives none; the expiry times below are set and
// checked against it, so a case built from now() + 600 is live and one from now() or earlier
// counts as expired.
std::int64_t now() { return platform::unix_seconds().value_or(0); }

// A pending flow with fixed codes, no complete verification URI and an interval of 5; only the
// expiry differs between the tests.
state::PendingDeviceFlow flow(std::int64_t expires_at) {
    return state::PendingDeviceFlow{"dev-1", "ABCD-EFGH", "https://id.example/device", std::nullopt, expires_at, 5};
}

// Each status answer is 200 JSON whether or not anyone is signed in. me_requests shows the backend
// is asked for /auth/me only when signed in with no stored email.
TEST(AuthStatus, AnswersWithoutTheSecret) {
    const std::int64_t live_until = now() + 600;
    struct Case {
        const char* name;
        std::function<void(PanelServer&)> arrange;
        std::string body;
        std::size_t me_requests;
    };
    // Cases with an empty body are checked further down, because their text holds a run-time
    // expiry or is fixed only in its first part.
    const Case cases[] = {
        {"signed out", [](PanelServer&) {},
         R"({"authenticated":false,"user_email":null,"active_workspace":null,"pending_device_flow":null,"web_ui_url":null,"has_completed_onboarding":false})",
         0},
        {"signed out, a workspace in memory", [](PanelServer& p) { p.state->active_workspace_id.set("ws-9"); },
         R"({"authenticated":false,"user_email":null,"active_workspace":{"id":"ws-9","name":null},"pending_device_flow":null,"web_ui_url":null,"has_completed_onboarding":false})",
         0},
        {"stored email, base with slashes",
         [](PanelServer& p) {
             p.sign_in();
             p.state->config.api_base_url = "https://app.example//";
         },
         R"({"authenticated":true,"user_email":"ada@example.com","active_workspace":{"id":"ws-1","name":null},"pending_device_flow":null,"web_ui_url":"https://app.example/flows","has_completed_onboarding":false})",
         0},
        {"no stored email, the user name",
         [](PanelServer& p) {
             // With no stored email, the status takes the username from /auth/me, here "ada", as
             // user_email; that is the one backend request counted for this case.
             p.sign_in(std::nullopt, std::nullopt);
             p.backend.on("GET", "/auth/me", FakeReply::json(R"({"username":"ada"})"));
         },
         "", 1},
        {"a live device flow",
         [live_until](PanelServer& p) { p.state->pending_device_flow.set(flow(live_until)); },
         "", 0},
    };
    // A fresh server per case keeps stored state and request counts from carrying over between
    // cases.
    for (const auto& c : cases) {
        PanelServer panel;
        c.arrange(panel);
        auto reply = panel.call("GET", "/auth/status", "", {}, false);
        EXPECT_EQ(reply.status, 200u) << c.name;
        EXPECT_EQ(reply.header("content-type"), "application/json") << c.name;
        if (!c.body.empty()) EXPECT_EQ(reply.body, c.body) << c.name;
        EXPECT_EQ(panel.backend.request_count(), c.me_requests) << c.name;
        // Only the first 45 characters are fixed here: authenticated, then user_email filled from
        // the username.
        if (std::string(c.name) == "no stored email, the user name") {
            EXPECT_EQ(reply.body.substr(0, 45), R"({"authenticated":true,"user_email":"ada","act)") << reply.body;
        }
        // The flow is shown with its user code, URIs, expiry and interval, but the device code
        // "dev-1" never appears in the answer.
        if (std::string(c.name) == "a live device flow") {
            EXPECT_EQ(reply.body,
                      R"({"authenticated":false,"user_email":null,"active_workspace":null,"pending_device_flow":{"user_code":"ABCD-EFGH","verification_uri":"https://id.example/device","verification_uri_complete":null,"expires_at":)" +
                          std::to_string(live_until) +
                          R"(,"interval":5},"web_ui_url":null,"has_completed_onboarding":false})");
        }
    }
}

// A failing /auth/me still gives 200, with user_email left null and exactly one warning carrying
// the API error text. The capture starts before the call so it catches that warning.
TEST(AuthStatus, AFailedUserLookupIsLoggedAndLeftNull) {
    PanelServer panel;
    panel.sign_in(std::nullopt, std::nullopt);
    panel.backend.on("GET", "/auth/me", FakeReply::text("nope", 500));
    testing::LogCapture logs("warn");
    auto reply = panel.call("GET", "/auth/status", "", {}, false);
    EXPECT_EQ(reply.status, 200u);
    EXPECT_NE(reply.body.find(R"("user_email":null)"), std::string::npos);
    EXPECT_EQ(logs.count("WARN vantrel_tool::tools::onboarding: /auth/me failed: API error 500: nope"), 1u);
}

TEST(AuthStatus, AnExpiredFlowIsForgotten) {
    PanelServer panel;
    // expires_at equal to now already counts as expired.
    panel.state->pending_device_flow.set(flow(now()));
    auto reply = panel.call("GET", "/auth/status", "", {}, false);
    EXPECT_NE(reply.body.find(R"("pending_device_flow":null)"), std::string::npos);
    // Reading the status clears the stored flow as well as hiding it.
    EXPECT_FALSE(panel.state->pending_device_flow.get());
}

// The request body and content type are ignored. The flow is requested with only a client_id form
// body and no authorization header. The second call reuses the live flow without another backend
// request.
TEST(DeviceSignIn, StartOpensOneFlowAndShowsItAgain) {
    PanelServer panel;
    panel.backend.on("POST", "/auth/oidc/device_authorization",
                     FakeReply::json(R"({"device_code":"dev-1","user_code":"WXYZ","verification_uri":"https://id.example/d","expires_in":600})"));
    auto first = panel.call("POST", "/auth/device/start", "ignored", {{"Content-Type", "text/plain"}});
    EXPECT_EQ(first.status, 200u);
    auto view = nlohmann::json::parse(first.body);
    // expires_at is read back from the reply so the exact body can be compared whatever the clock
    // says. It should be now + expires_in (600); the check allows 599 in case a second ticks over
    // during the call.
    std::int64_t expires_at = view["expires_at"];
    EXPECT_GE(expires_at, now() + 599);
    // The backend sent no interval, and the answer shows 5.
    EXPECT_EQ(first.body, R"({"user_code":"WXYZ","verification_uri":"https://id.example/d","verification_uri_complete":null,"expires_at":)" +
                              std::to_string(expires_at) + R"(,"interval":5})");
    EXPECT_EQ(panel.backend.last_request().body, "client_id=vantrel-mcp");
    EXPECT_FALSE(panel.backend.last_request().has_header("authorization"));

    // The same live flow is shown again, and the backend count below stays at 1.
    auto second = panel.call("POST", "/auth/device/start");
    EXPECT_EQ(second.body, first.body);
    EXPECT_EQ(panel.backend.request_count(), 1u);

    // An expired flow is replaced by a new one.
    panel.state->pending_device_flow.write([&](auto& slot) { slot->expires_at = now(); });
    EXPECT_EQ(panel.call("POST", "/auth/device/start").status, 200u);
    // The second backend request is the replacement flow.
    EXPECT_EQ(panel.backend.request_count(), 2u);
}

// Either failure answers 500 with an error that starts "device authorization failed: ", and no
// flow is stored.
TEST(DeviceSignIn, StartFailures) {
    struct Case {
        const char* name;
        FakeReply reply;
        std::string answer;
    };
    const Case cases[] = {
        {"503", FakeReply::text("busy", 503), R"({"error":"device authorization failed: API error 503: busy"})"},
        {"not an authorization", FakeReply::json(R"({"user_code":"x"})"),
         R"({"error":"device authorization failed: API error 0: failed to parse device authorization response: )"},
    };
    for (const auto& c : cases) {
        PanelServer panel;
        panel.backend.on("POST", "/auth/oidc/device_authorization", c.reply);
        auto reply = panel.call("POST", "/auth/device/start");
        EXPECT_EQ(reply.status, 500u) << c.name;
        EXPECT_EQ(reply.body.rfind(c.answer, 0), 0u) << c.name << ": " << reply.body;
        EXPECT_FALSE(panel.state->pending_device_flow.get()) << c.name;
    }
}

// Poll always answers 200, and kept tells whether the flow survives. authorization_pending,
// slow_down and a 502 from the backend keep it. access_denied, a missing flow and one expired a
// second ago drop it.
TEST(DeviceSignIn, PollAnswers) {
    struct Case {
        const char* name;
        std::optional<state::PendingDeviceFlow> pending;
        std::optional<FakeReply> token_reply;
        std::string answer;
        bool kept;
    };
    const Case cases[] = {
        {"nothing pending", std::nullopt, std::nullopt, R"({"status":"expired","authenticated":false,"active_workspace":null})", false},
        {"expired here", flow(now() - 1), std::nullopt, R"({"status":"expired","authenticated":false,"active_workspace":null})", false},
        {"pending", flow(now() + 600), FakeReply::json(R"({"error":"authorization_pending"})", 400),
         R"({"status":"pending","authenticated":false,"active_workspace":null})", true},
        {"slow down", flow(now() + 600), FakeReply::json(R"({"error":"slow_down"})", 400),
         R"({"status":"slow_down","authenticated":false,"active_workspace":null})", true},
        {"denied", flow(now() + 600), FakeReply::json(R"({"error":"access_denied"})", 400),
         R"({"status":"denied","authenticated":false,"active_workspace":null})", false},
        {"backend down", flow(now() + 600), FakeReply::text("", 502),
         R"({"status":"pending","authenticated":false,"active_workspace":null})", true},
    };
    for (const auto& c : cases) {
        PanelServer panel;
        if (c.pending) panel.state->pending_device_flow.set(*c.pending);
        if (c.token_reply) panel.backend.on("POST", "/auth/oidc/token", *c.token_reply);
        auto reply = panel.call("POST", "/auth/device/poll");
        EXPECT_EQ(reply.status, 200u) << c.name;
        EXPECT_EQ(reply.body, c.answer) << c.name;
        EXPECT_EQ(panel.state->pending_device_flow.get().has_value(), c.kept) << c.name;
    }
}

// Approval runs the token exchange, /auth/me and the workspace list. The entry marked is_active,
// w2, becomes the active workspace, and a later status shows the user signed in with the flow
// gone.
TEST(DeviceSignIn, AnApprovedFlowSignsInAndTheStatusShowsIt) {
    PanelServer panel;
    panel.state->pending_device_flow.set(flow(now() + 600));
    panel.backend.on("POST", "/auth/oidc/token",
                     FakeReply::json(R"({"access_token":"tok-9","refresh_token":"ref-9","expires_in":3600})"));
    panel.backend.on("GET", "/auth/me", FakeReply::json(R"({"email":"bob@example.com"})"));
    panel.backend.on("GET", "/api/workspaces/",
                     FakeReply::json(R"([{"id":"w1","name":"One"},{"id":"w2","name":"Two","is_active":true}])"));
    panel.backend.on("GET", "/api/workspaces/w2", FakeReply::json(R"({"id":"w2","name":"Two"})"));
    auto reply = panel.call("POST", "/auth/device/poll");
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, R"({"status":"success","authenticated":true,"active_workspace":{"id":"w2","name":null}})");
    auto status = nlohmann::json::parse(panel.call("GET", "/auth/status", "", {}, false).body);
    EXPECT_EQ(status["authenticated"], true);
    EXPECT_EQ(status["pending_device_flow"], nullptr);
}

TEST(OnboardingReset, WritesTheFlagBackToNotDone) {
    PanelServer panel;
    // Emptying the table first shows that reset creates the row rather than only updating one.
    panel.state->db.lock([](db::Connection& c) { c.execute_batch("DELETE FROM onboarding_state"); });
    auto reply = panel.call("POST", "/onboarding/reset", "ignored", {{"Content-Type", "text/plain"}});
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, R"({"has_completed_onboarding":false,"ok":true})");
    auto row = panel.state->db.lock([](db::Connection& c) {
        db::Statement q = c.prepare("SELECT id, has_completed_onboarding, updated_at FROM onboarding_state");
        EXPECT_TRUE(q.step());
        return std::tuple(q.column_int64(0), q.column_int64(1), q.column_int64(2));
    });
    // The row is written with id 1, the flag 0 and an updated_at within 5 seconds of now.
    EXPECT_EQ(std::get<0>(row), 1);
    EXPECT_EQ(std::get<1>(row), 0);
    EXPECT_GE(std::get<2>(row), now() - 5);

    panel.state->db.lock([](db::Connection& c) { c.execute_batch("UPDATE onboarding_state SET has_completed_onboarding = 1"); });
    // The flag reads as done before the reset, so the false that follows comes from the reset
    // itself.
    EXPECT_TRUE(tools::read_has_completed_onboarding(*panel.state));
    EXPECT_EQ(panel.call("POST", "/onboarding/reset").status, 200u);
    EXPECT_NE(panel.call("GET", "/auth/status", "", {}, false).body.find(R"("has_completed_onboarding":false)"),
              std::string::npos);

    // A statement that cannot run answers the fixed text.
    panel.state->db.lock([](db::Connection& c) { c.execute_batch("DROP TABLE onboarding_state"); });
    // With the table gone, the write fails and the answer is 500 with a fixed message.
    auto failed = panel.call("POST", "/onboarding/reset");
    EXPECT_EQ(failed.status, 500u);
    EXPECT_EQ(failed.body, R"({"error":"writing onboarding_state to database"})");
}

}  // namespace
}  // namespace vantrel::panel_test
