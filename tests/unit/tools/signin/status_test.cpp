// vantrel_status: the report in each sign-in state, with its guidance, the overview of the
// backend and of the checkpoint CLI, and the activation of the workspace the backend marks active.

#include <gtest/gtest.h>

#include "platform/clock.hpp"
#include "signin_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/path_scripts.hpp"
#include "tools/signin/checkpoint_cli.hpp"
#include "tools/signin/status.hpp"

namespace vantrel::tools {
namespace {

using nlohmann::json;
using testing::FakeReply;
using testing::SignInScene;

// Every scene runs with no checkpoint CLI on PATH unless it adds one.
struct StatusScene : SignInScene {
    // Any script added here is visible only to this scene.
    testing::PathScripts path;
    // Called in both the constructor and the destructor, so whatever it resets holds neither
    // before a scene starts nor after it ends.
    StatusScene() { forget_entire_installed_answer(); }
    ~StatusScene() { forget_entire_installed_answer(); }

    // Builds the report from the scene's state and its copy of the user context.
    std::string text() { return vantrel_status_text(state, context); }
    json report() { return json::parse(text()); }
    // Writes the single onboarding row with the completed flag set, which switches the guidance
    // from the first-run wording.
    void onboarded() { sql("INSERT INTO onboarding_state (id, has_completed_onboarding) VALUES (1, 1);"); }
};

// Every field is fixed except id and status. The status is passed through unchanged, so a test can
// try spellings such as "Pending" against the counting.
std::string task(const std::string& id, const std::string& status) {
    return json{{"id", id},
                {"stage_id", "s1"},
                {"title", "T " + id},
                {"workforce_type", "agent"},
                {"status", status},
                {"is_required", true},
                {"auto_start", false},
                {"depends_on", json::array()},
                {"policy_tags", json::array()},
                {"from_flow", false},
                {"integrity_gate_required", false}}
        .dump();
}

// Compared as whole text, which pins the key order and the two-space indentation as well as the
// values. Signed out and not onboarded, the report gives the first-run login guidance and
// next_step "login", and every backend part is null.
TEST(StatusReport, FirstRunSignedOut) {
    StatusScene scene;
    EXPECT_EQ(scene.text(), R"({
  "authenticated": false,
  "user_email": null,
  "token_expires_at": null,
  "guidance": "First run, and the user isn't signed in yet. Say briefly: \"Let's get you signed in — I'll start it; approve the code in your browser and we'll continue.\" Then call vantrel_login with use_device_flow:true, and call it again after they approve to complete.",
  "active_workspace": null,
  "api_reachable": true,
  "next_step": "login",
  "active_context": {
    "effort_id": null,
    "effort_name": null,
    "stage_id": null,
    "stage_name": null,
    "artifact_id": null,
    "artifact_name": null,
    "effort_count": null,
    "stage_artifact_count": null,
    "stage_input_count": null,
    "stage_pending_task_count": null,
    "stage_in_progress_task_count": null
  },
  "available_workspaces": null,
  "pending_device_flow": null,
  "workspace_fetch_error": null,
  "me_fetch_error": null,
  "web_ui_url": null,
  "platform_connectors": null,
  "platform_capabilities": null,
  "entire_status": {
    "installed": false,
    "enabled": false,
    "setup_hint": "Install the entire.io CLI (https://entire.io) to enable reasoning-chain checkpointing across agent handoffs."
  },
  "recent_efforts": [],
  "has_completed_onboarding": false
})");
    // Signed out, only the health address is asked (any answer, here 404, counts as reachable).
    ASSERT_EQ(scene.backend.request_count(), 1u);
    // The health check goes out without credentials or a workspace header.
    const auto health = scene.backend.last_request();
    EXPECT_EQ(health.path, "/health");
    EXPECT_FALSE(health.has_header("authorization"));
    EXPECT_FALSE(health.has_header("x-workspace-id"));
}

// Once onboarding is complete, signing in gets the shorter non-first-run guidance.
TEST(StatusReport, SignedOutAfterOnboardingWithTheBackendDown) {
    StatusScene scene;
    scene.onboarded();
    // No server answers at this address, so the health check fails and api_reachable becomes
    // false; next_step is still "login".
    scene.state->api_client = api::new_api_client("http://127.0.0.1:1", 30, "");
    json report = scene.report();
    EXPECT_EQ(report["guidance"],
              "Not signed in. Call vantrel_login with use_device_flow:true, then ask the user to approve the code in "
              "their browser and call vantrel_login again to complete.");
    EXPECT_EQ(report["api_reachable"], false);
    EXPECT_EQ(report["has_completed_onboarding"], true);
    EXPECT_EQ(report["next_step"], "login");
}

// With no stored workspace, the report lists the workspaces and activates one the backend marks as
// active.
TEST(StatusReport, ActivatesTheWorkspaceTheBackendMarksActive) {
    StatusScene scene;
    scene.sign_in("tok", "ada@example.com", std::nullopt);
    state::UserContext before;
    before.active_effort_id = "e1";
    before.active_effort_name = "Checkout";
    scene.context.set(before);
    // Two entries are marked active; the expected ws-2 is the first of them in list order, so ws-3
    // is passed over.
    scene.backend.on(
        "GET", "/api/workspaces/",
        FakeReply::json(
            R"([{"id":"ws-1","name":"A"},{"id":"ws-2","name":"B","is_active":true},{"id":"ws-3","name":"C","is_active":true}])"));
    scene.backend.on("GET", "/api/workspaces/ws-2",
                     FakeReply::json(R"({"id":"ws-2","name":"B","subscription_tier":"team"})"));

    // The active workspace's id, name and tier come from the single-workspace request. next_step
    // becomes "ready" and the list itself is not reported.
    json report = scene.report();
    EXPECT_EQ(report["next_step"], "ready");
    EXPECT_EQ(report["available_workspaces"], nullptr);
    EXPECT_EQ(report["active_workspace"], (json{{"id", "ws-2"}, {"name", "B"}, {"subscription_tier", "team"}}));
    EXPECT_EQ(report["web_ui_url"], scene.backend.base_url() + "/flows");
    // The report shows the context as it was when the call began; activation has emptied it since.
    EXPECT_EQ(report["active_context"]["effort_id"], "e1");
    EXPECT_EQ(
        report["guidance"],
        "First run. The effort 'Checkout' is set up. Introduce the stage concept: \"An effort moves through stages — "
        "one step at a time (discovery, design, implementation, review…). I'll open the active stage now.\" Then call "
        "set_active_effort with active_context.effort_id — it auto-detects the active stage, registers the session, "
        "and "
        "returns its tasks.");
    // Activation clears the stored effort from the context.
    EXPECT_EQ(scene.context.get().active_effort_id, std::nullopt);
    EXPECT_EQ(scene.state->active_workspace_id.get(), "ws-2");
    // The choice is persisted to the auth row as well as held in memory.
    EXPECT_EQ(scene.row()->active_workspace_id, "ws-2");
    // Exactly one tools/list_changed notification follows the activation.
    EXPECT_EQ(scene.peer->methods(), (std::vector<std::string>{"notifications/tools/list_changed"}));
    EXPECT_EQ(scene.requests_to("/auth/me"), 0u);  // the stored e-mail serves
}

// Every case leaves the user signed in but with no active workspace, so next_step is always
// "select_workspace" and nothing is activated.
TEST(StatusReport, SignedInWithoutAWorkspaceOffersTheChoice) {
    struct Case {
        const char* what;
        bool onboarded;
        FakeReply workspaces;
        json available;
        json fetch_error;
        std::string guidance;
    };
    const std::string pick_first =
        "First run. Introduce the workspace concept: a workspace is the user's organization, and everything in Vantrel "
        "lives inside one. Ask which workspace to work in — offer the options from available_workspaces — then call "
        "switch_workspace with the id they choose.";
    const std::string none_first =
        "First run, but no workspaces are loaded yet. Call list_workspaces, then ask the user which workspace (their "
        "organization) to work in and call switch_workspace with it. A workspace is the org everything in Vantrel "
        "lives "
        "inside.";
    const std::string pick =
        "Signed in. Pick the workspace (your organization) to work in by calling switch_workspace with one of the ids "
        "in available_workspaces.";
    const std::string none =
        "Signed in, but no active workspace. Call list_workspaces, then switch_workspace with the org you want to work "
        "in.";
    const json two = json::parse(R"([{"id":"ws-1","name":"A"},{"id":"ws-2","name":"B"}])");
    // The reported list keeps only id and name. A workspace marked is_active false is not chosen,
    // and neither is the only workspace in the "one, not active" case.
    const char* two_reply = R"([{"id":"ws-1","name":"A","is_active":false},{"id":"ws-2","name":"B"}])";
    // An empty list gives null rather than [], and so does a failed list. A failed list adds its
    // error text and a warning log line, and the guidance falls back to the plain non-first-run
    // wording.
    const Case cases[] = {
        {"several, first run", false, FakeReply::json(two_reply), two, nullptr, pick_first},
        {"several", true, FakeReply::json(two_reply), two, nullptr, pick},
        {"one, not active", true, FakeReply::json(R"([{"id":"ws-1","name":"A"}])"),
         json::parse(R"([{"id":"ws-1","name":"A"}])"), nullptr, pick},
        {"none, first run", false, FakeReply::json("[]"), nullptr, nullptr, none_first},
        {"none", true, FakeReply::json("[]"), nullptr, nullptr, none},
        {"list fails", true, FakeReply::text("boom", 500), nullptr, "API error 500: boom", none},
    };
    for (const auto& c : cases) {
        // Created before the scene, so the capture covers everything the report logs.
        testing::LogCapture logs("warn");
        StatusScene scene;
        if (c.onboarded) scene.onboarded();
        scene.sign_in("tok", "ada@example.com", std::nullopt);
        scene.backend.on("GET", "/api/workspaces/", c.workspaces);
        json report = scene.report();
        EXPECT_EQ(report["next_step"], "select_workspace") << c.what;
        EXPECT_EQ(report["available_workspaces"], c.available) << c.what;
        EXPECT_EQ(report["workspace_fetch_error"], c.fetch_error) << c.what;
        EXPECT_EQ(report["guidance"], c.guidance) << c.what;
        EXPECT_EQ(report["active_workspace"], nullptr) << c.what;
        EXPECT_EQ(report["web_ui_url"], nullptr) << c.what;
        EXPECT_EQ(scene.state->active_workspace_id.get(), std::nullopt) << c.what;
        // The warning is expected exactly when a fetch error is expected.
        EXPECT_EQ(logs.contains("WARN vantrel_tool::tools::onboarding: list_workspaces failed: API error 500: boom"),
                  !c.fetch_error.is_null())
            << c.what;
    }
}

// Onboarded, with workspace ws-1 stored and an effort, stage and artifact in context, every part
// of the report is asked for and filled in.
TEST(StatusReport, ReadyWithAnActiveStage) {
    StatusScene scene;
    scene.onboarded();
    scene.sign_in("tok", "ada@example.com", "ws-1", 4000000000);
    // Trailing slashes on the configured base URL are trimmed: web_ui_url below is still the base
    // URL plus "/flows".
    scene.state->config.api_base_url = scene.backend.base_url() + "//";
    state::UserContext working;
    working.active_effort_id = "e1";
    working.active_effort_name = "Checkout";
    working.active_stage_id = "s1";
    working.active_stage_name = "Design";
    working.active_artifact_id = "a1";
    scene.context.set(working);
    // Only rows for ws-1 and ada count, so e-x (other workspace) and e-y (other user) are left
    // out. The rest are ordered newest first and cut to five, so e-a at 100 drops. e-b keeps its
    // NULL name as null.
    scene.sql(
        "INSERT INTO effort_last_accessed (workspace_id, user_email, effort_id, effort_name, accessed_at) VALUES "
        "('ws-1','ada@example.com','e-a','A',100),('ws-1','ada@example.com','e-b',NULL,600),"
        "('ws-1','ada@example.com','e-c','C',300),('ws-1','ada@example.com','e-d','D',400),"
        "('ws-1','ada@example.com','e-e','E',500),('ws-1','ada@example.com','e-f','F',200),"
        "('ws-2','ada@example.com','e-x','X',900),('ws-1','bo@example.com','e-y','Y',900);");
    scene.backend.on("GET", "/api/workspaces/ws-1", FakeReply::json(R"({"id":"ws-1","name":"Acme"})"));
    // The three efforts give effort_count 3; the two artifacts and the one input below give counts
    // 2 and 1.
    scene.backend.on("GET", "/api/efforts", FakeReply::json(R"([{"id":"e1"},{"id":"e2"},{"id":"e3"}])"));
    scene.backend.on("GET", "/api/efforts/e1/stages/s1/artifacts", FakeReply::json(R"([{"id":"a1"},{"id":"a2"}])"));
    scene.backend.on("GET", "/api/efforts/e1/stages/s1/inputs",
                     FakeReply::json(R"({"stage_id":"s1","inputs":[{"id":"i1","source_stage_id":"s0"}]})"));
    // The jira entry has no default_project_key and is reported with null there.
    scene.backend.on(
        "GET", "/api/efforts/e1/platform-connectors",
        FakeReply::json(
            R"([{"platform":"github","connected":true,"default_project_key":"acme/shop"},{"platform":"jira","connected":false}])"));
    scene.backend.on(
        "GET", "/api/efforts/platform-refs/platforms",
        FakeReply::json(
            R"([{"name":"github","display_name":"GitHub","can_create_ref":true,"can_enrich_ref":false,"can_fetch_status":true,"connector_required":true,"object_types":["pull_request","issue"],"connected":true,"default_project_key":"acme/shop"}])"));
    // Status matching is exact: only "pending" counts as pending, so "Pending" and "completed" are
    // counted nowhere. That leaves 1 pending and 1 in progress.
    scene.backend.on("GET", "/api/stages/s1/tasks",
                     FakeReply::json("[" + task("t1", "pending") + "," + task("t2", "Pending") + "," +
                                     task("t3", "in_progress") + "," + task("t4", "completed") + "]"));

    // Each capability gains null available_connector_id and available_connector_name fields. The
    // stage guidance quotes both task counts.
    EXPECT_EQ(scene.text(), R"({
  "authenticated": true,
  "user_email": "ada@example.com",
  "token_expires_at": "2096-10-02T07:06:40Z",
  "guidance": "Stage 'Design' is active: 1 in-progress and 1 pending task(s). Read the stage_inputs (upstream canonical) first, then read tasks with get_task and finish in-progress work. Create the stage's canonical artifact (is_canonical=true) when the output is ready, then broadcast_artifact to advance to the next stage.",
  "active_workspace": {
    "id": "ws-1",
    "name": "Acme",
    "subscription_tier": null
  },
  "api_reachable": true,
  "next_step": "ready",
  "active_context": {
    "effort_id": "e1",
    "effort_name": "Checkout",
    "stage_id": "s1",
    "stage_name": "Design",
    "artifact_id": "a1",
    "artifact_name": null,
    "effort_count": 3,
    "stage_artifact_count": 2,
    "stage_input_count": 1,
    "stage_pending_task_count": 1,
    "stage_in_progress_task_count": 1
  },
  "available_workspaces": null,
  "pending_device_flow": null,
  "workspace_fetch_error": null,
  "me_fetch_error": null,
  "web_ui_url": ")" + scene.backend.base_url() +
                                R"(/flows",
  "platform_connectors": [
    {
      "platform": "github",
      "connected": true,
      "default_project_key": "acme/shop"
    },
    {
      "platform": "jira",
      "connected": false,
      "default_project_key": null
    }
  ],
  "platform_capabilities": [
    {
      "name": "github",
      "display_name": "GitHub",
      "can_create_ref": true,
      "can_enrich_ref": false,
      "can_fetch_status": true,
      "connector_required": true,
      "object_types": [
        "pull_request",
        "issue"
      ],
      "connected": true,
      "default_project_key": "acme/shop",
      "available_connector_id": null,
      "available_connector_name": null
    }
  ],
  "entire_status": {
    "installed": false,
    "enabled": false,
    "setup_hint": "Install the entire.io CLI (https://entire.io) to enable reasoning-chain checkpointing across agent handoffs."
  },
  "recent_efforts": [
    {
      "effort_id": "e-b",
      "effort_name": null,
      "last_accessed_at": 600
    },
    {
      "effort_id": "e-e",
      "effort_name": "E",
      "last_accessed_at": 500
    },
    {
      "effort_id": "e-d",
      "effort_name": "D",
      "last_accessed_at": 400
    },
    {
      "effort_id": "e-c",
      "effort_name": "C",
      "last_accessed_at": 300
    },
    {
      "effort_id": "e-f",
      "effort_name": "F",
      "last_accessed_at": 200
    }
  ],
  "has_completed_onboarding": true
})");
    // Every backend call except the health check carries the bearer token.
    for (const auto& r : scene.backend.requests()) {
        if (r.path == "/health") continue;
        EXPECT_EQ(r.header("authorization"), "Bearer tok") << r.path;
        // Calls under /api/workspaces/ go without the workspace header; all others send the stored
        // workspace id.
        if (r.path.rfind("/api/workspaces/", 0) == 0) {
            EXPECT_FALSE(r.has_header("x-workspace-id")) << r.path;
        } else {
            EXPECT_EQ(r.header("x-workspace-id"), "ws-1") << r.path;
        }
    }
    // Only the last capabilities request decides the result, and its query must name the active
    // effort.
    bool capabilities_asked = false;
    for (const auto& r : scene.backend.requests())
        if (r.path == "/api/efforts/platform-refs/platforms") capabilities_asked = r.query == "effort_id=e1";
    EXPECT_TRUE(capabilities_asked);
    // The workspace was already stored, so the list is never fetched and no notification is sent.
    EXPECT_EQ(scene.requests_to("/api/workspaces/"), 0u);
    EXPECT_TRUE(scene.peer->methods().empty());
}

// Each part is requested only when the id it needs is in the context; the efforts list, the stored
// workspace and the health check are always requested.
TEST(StatusReport, OnlyThePartsWhoseIdsAreKnownAreAsked) {
    struct Case {
        const char* what;
        std::optional<std::string> effort;
        std::optional<std::string> stage;
        std::vector<std::string> asked;
    };
    // Paths are compared after sorting. An effort alone adds the connector and capability requests
    // but no artifacts or inputs. A stage alone adds only its tasks.
    const Case cases[] = {
        {"no context", std::nullopt, std::nullopt, {"/api/efforts", "/api/workspaces/ws-1", "/health"}},
        {"effort only",
         "e1",
         std::nullopt,
         {"/api/efforts", "/api/efforts/e1/platform-connectors", "/api/efforts/platform-refs/platforms",
          "/api/workspaces/ws-1", "/health"}},
        {"stage without effort",
         std::nullopt,
         "s1",
         {"/api/efforts", "/api/stages/s1/tasks", "/api/workspaces/ws-1", "/health"}},
    };
    for (const auto& c : cases) {
        StatusScene scene;
        scene.sign_in("tok", "ada@example.com", "ws-1");
        state::UserContext working;
        working.active_effort_id = c.effort;
        working.active_stage_id = c.stage;
        scene.context.set(working);
        // The tasks route is registered in every case but is expected to be asked only when a
        // stage id is present.
        scene.backend.on("GET", "/api/stages/s1/tasks", FakeReply::json("[" + task("t1", "completed") + "]"));
        json report = scene.report();
        std::vector<std::string> asked;
        for (const auto& r : scene.backend.requests()) asked.push_back(r.path);
        std::sort(asked.begin(), asked.end());
        EXPECT_EQ(asked, c.asked) << c.what;
        // Failed parts (404 here) are null; a task list of other statuses counts 0, not null.
        EXPECT_EQ(report["active_context"]["effort_count"], nullptr) << c.what;
        // With a stage, the single completed task gives counts of 0. Without a stage, the counts
        // stay null.
        const json expected_count = c.stage ? json(0) : json(nullptr);
        EXPECT_EQ(report["active_context"]["stage_pending_task_count"], expected_count) << c.what;
        EXPECT_EQ(report["active_context"]["stage_in_progress_task_count"], expected_count) << c.what;
        // When the workspace request fails, the stored id is still shown, with null name and tier.
        EXPECT_EQ(report["active_workspace"], (json{{"id", "ws-1"}, {"name", nullptr}, {"subscription_tier", nullptr}}))
            << c.what;
    }
}

// Signed in without a stored e-mail, so /auth/me is asked for an address to show.
TEST(StatusReport, TheUsersAddressComesFromTheBackendWhenNoneIsStored) {
    struct Case {
        const char* what;
        FakeReply me;
        json email;
        json me_error;
    };
    // emailAddress is taken first and userName is the fallback. An empty object gives null. A 401
    // gives a fixed re-login message as me_fetch_error plus a warning log line.
    const Case cases[] = {
        {"email", FakeReply::json(R"({"emailAddress":"ada@example.com","username":"ada"})"), "ada@example.com",
         nullptr},
        {"user name only", FakeReply::json(R"({"userName":"ada"})"), "ada", nullptr},
        {"neither", FakeReply::json("{}"), nullptr, nullptr},
        {"refused", FakeReply::text("no", 401), nullptr, "Token expired — run vantrel_login to re-authenticate"},
    };
    for (const auto& c : cases) {
        testing::LogCapture logs("warn");
        StatusScene scene;
        scene.sign_in("tok", std::nullopt, "ws-1");
        scene.backend.on("GET", "/auth/me", c.me);
        json report = scene.report();
        EXPECT_EQ(report["user_email"], c.email) << c.what;
        EXPECT_EQ(report["me_fetch_error"], c.me_error) << c.what;
        EXPECT_EQ(logs.contains("WARN vantrel_tool::tools::onboarding: /auth/me failed: Token expired"),
                  !c.me_error.is_null())
            << c.what;
        // Shown, never stored; and without a stored address there are no recent efforts.
        EXPECT_EQ(scene.row()->user_email, std::nullopt) << c.what;
        // Recent efforts are keyed by the stored address, so without one the list is empty rather
        // than null.
        EXPECT_EQ(report["recent_efforts"], json::array()) << c.what;
    }
}

TEST(StatusReport, ATokenThatCannotBeRefreshedAsksTheBackendNothing) {
    StatusScene scene;
    scene.onboarded();
    // An expiry of 0 has already passed, so the report tries to refresh the token first.
    scene.sign_in("stale", "ada@example.com", std::nullopt, 0);
    scene.backend.on("POST", "/auth/refresh", FakeReply::text("expired", 401));
    json report = scene.report();
    EXPECT_EQ(report["authenticated"], true);
    // When the refresh is refused, the session is still shown as authenticated, but its expiry
    // reads "unknown".
    EXPECT_EQ(report["token_expires_at"], "unknown");
    // No workspace list is fetched, yet the step is still select_workspace, with null list and
    // null error.
    EXPECT_EQ(report["next_step"], "select_workspace");
    EXPECT_EQ(report["available_workspaces"], nullptr);
    EXPECT_EQ(report["workspace_fetch_error"], nullptr);
    std::vector<std::string> asked;
    for (const auto& r : scene.backend.requests()) asked.push_back(r.path);
    std::sort(asked.begin(), asked.end());
    // The refused refresh and the health check are the only requests made.
    EXPECT_EQ(asked, (std::vector<std::string>{"/auth/refresh", "/health"}));
}

// A pending device flow is shown only until its expiry.
TEST(StatusReport, ShowsALiveDeviceSignInAndForgetsAnExpiredOne) {
    StatusScene scene;
    // The report shows the plain verification_uri rather than the one that already carries the
    // code, together with the user code and a fixed message.
    scene.state->pending_device_flow.set(state::PendingDeviceFlow{"dev-1", "WXYZ", "https://id.example/device",
                                                                  "https://id.example/device?c=WXYZ", 4000000000, 5});
    EXPECT_EQ(
        scene.report()["pending_device_flow"],
        (json{
            {"verification_uri", "https://id.example/device"},
            {"user_code", "WXYZ"},
            {"message",
             "Device login in progress. Visit the URL, enter the code, then call vantrel_login again to complete."}}));
    // A live flow is kept in state after it is reported.
    EXPECT_TRUE(scene.state->pending_device_flow.get());

    // An expiry set to the current second already counts as passed.
    scene.state->pending_device_flow.set(state::PendingDeviceFlow{"dev-1", "WXYZ", "https://id.example/device",
                                                                  std::nullopt, platform::unix_seconds().value(), 5});
    EXPECT_EQ(scene.report()["pending_device_flow"], nullptr);
    // An expired flow is reported as null and also cleared from state.
    EXPECT_FALSE(scene.state->pending_device_flow.get());
}

// If the chosen workspace cannot be persisted, the report is replaced by a single error object.
TEST(StatusReport, AFailedActivationIsTheWholeAnswer) {
    StatusScene scene;
    scene.sign_in("tok", "ada@example.com", std::nullopt);
    // The trigger aborts every update to auth_tokens, so writing the activated workspace id fails.
    scene.sql("CREATE TRIGGER refuse BEFORE UPDATE ON auth_tokens BEGIN SELECT RAISE(ABORT, 'no'); END;");
    scene.backend.on("GET", "/api/workspaces/", FakeReply::json(R"([{"id":"ws-2","name":"B","is_active":true}])"));
    EXPECT_EQ(scene.text(), R"({"error": "updating active_workspace_id in database"})");
    // Nothing is held in memory when the write fails.
    EXPECT_EQ(scene.state->active_workspace_id.get(), std::nullopt);
}

// Finding the checkpoint CLI on PATH turns installed and enabled on and drops the setup hint.
TEST(StatusReport, ReportsTheCheckpointCliFoundOnPath) {
    StatusScene scene;
    // The script exits 0 for --version and prints a one-entry checkpoint list for any other call.
    scene.path.add("entire", "#!/bin/sh\n[ \"$1\" = --version ] && exit 0\necho '[{\"id\":\"cp-1\"}]'\n");
    EXPECT_EQ(scene.report()["entire_status"], (json{{"installed", true}, {"enabled", true}, {"setup_hint", nullptr}}));
}

}  // namespace
}  // namespace vantrel::tools
