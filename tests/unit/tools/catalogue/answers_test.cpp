// The catalogue tools' answers through MCP: each tool's text byte for byte, and the request the
// backend saw (method, target with its query in order, credentials, body).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "catalogue_scene.hpp"

namespace vantrel::testing {
namespace {

using nlohmann::json;

// Makes a route handler that ignores the request and returns the same reply each time. The reply
// is captured by value, so the handler keeps its own copy after this call returns.
FakeBackend::Handler always(FakeReply reply) {
    return [reply](const RecordedRequest&) { return reply; };
}

// The unhealthy listing's two requests, told apart by their status filter.
FakeBackend::Handler by_status(std::string in_error, std::string degraded) {
    // Any request whose query lacks "status=error" gets the degraded list, including one with no
    // status at all. Both lists are captured as copies.
    return [in_error, degraded](const RecordedRequest& request) {
        // A plain substring test on the query, so "status=error" anywhere in it selects the error
        // list.
        return FakeReply::json(request.query.find("status=error") != std::string::npos ? in_error : degraded);
    };
}

// One row per catalogue tool. It holds the call made, the fake route with its handler, and what
// must show in both the answer text and the recorded requests.
struct AnswerCase {
    const char* tool;
    const char* arguments;
    const char* method;
    const char* path;  // the fake's route: a regular expression over the encoded path
    FakeBackend::Handler reply;
    std::vector<std::string> targets;  // what the backend saw, in any order
    bool scoped;                       // sends X-Workspace-ID when a workspace is active
    std::optional<std::string> body;   // sent with Content-Type application/json; nullopt: none
    const char* answer;                // "{base}" stands for the base URL without trailing "/"
};

// Built once, on first use, as a function-local static, and shared by both login tests. The rows
// show the answer shaping. In list_connectors, a limit of 500 is sent and echoed as 200, and
// credentials are dropped. Missing status or provider becomes null. list_workspaces with limit 1
// and offset 1 keeps only ws-2, and list_environments with limit 2 and offset 1 keeps env-2 and
// env-3.
const std::vector<AnswerCase>& answer_cases() {
    static const std::vector<AnswerCase> cases = {
        {"list_workspaces", R"({"limit":1,"offset":1})", "GET", "/api/workspaces/",
         always(FakeReply::json(
             R"([{"id":"ws-1","name":"Acme","subscription_tier":"team"},{"id":"ws-2","name":"Globex","isActive":true},)"
             R"({"oid":"ws-3","name":"Initech","subscriptionTier":"pro"}])")),
         {"/api/workspaces/"}, false, std::nullopt,
         R"({
  "workspaces": [
    {
      "id": "ws-2",
      "name": "Globex",
      "subscription_tier": null
    }
  ],
  "limit": 1,
  "offset": 1
})"},
        {"get_workspace", R"({"workspace_id":"ws-3","org":"ignored"})", "GET", "/api/workspaces/ws-3",
         always(FakeReply::json(R"({"oid":"ws-3","name":"Initech","isActive":false,"plan":"pro"})")),
         {"/api/workspaces/ws-3"}, false, std::nullopt,
         R"({
  "id": "ws-3",
  "name": "Initech",
  "is_active": false,
  "subscription_tier": null
})"},
        {"list_connectors", R"({"status":"","provider":"aws","limit":500,"offset":7})", "GET", "/api/connectors/",
         always(FakeReply::json(
             R"([{"id":"c-1","name":"Prod AWS","status":"healthy","provider":"aws","credentials":{"key":"k"}},)"
             R"({"id":"c-2","name":"Bare"}])")),
         {"/api/connectors/?limit=200&offset=7&status=&provider=aws"}, true, std::nullopt,
         R"({
  "connectors": [
    {
      "id": "c-1",
      "name": "Prod AWS",
      "status": "healthy",
      "provider": "aws"
    },
    {
      "id": "c-2",
      "name": "Bare",
      "status": null,
      "provider": null
    }
  ],
  "limit": 200,
  "offset": 7
})"},
        {"get_connector", R"({"connector_id":"c 1/x"})", "GET", "/api/connectors/c%201%2Fx",
         always(FakeReply::json(R"({"id":"c 1/x","name":"Odd","provider":"gcp","settings":{"token":"t"}})")),
         {"/api/connectors/c%201%2Fx"}, true, std::nullopt,
         R"({
  "id": "c 1/x",
  "name": "Odd",
  "status": null,
  "provider": "gcp"
})"},
        {"validate_connector", R"({"connector_id":"c-1"})", "POST", "/api/connectors/c-1/test",
         always(FakeReply::json(R"({"valid":false,"latency_ms":3})")), {"/api/connectors/c-1/test"}, true,
         std::nullopt,
         R"({
  "valid": false,
  "message": null
})"},
        {"list_unhealthy_connectors", R"({"offset":3,"status":"healthy"})", "GET", "/api/connectors/",
         by_status(R"([{"id":"c-3","name":"Broken","status":"error","provider":"aws"},{"id":"c-4","name":"Down"}])",
                   R"([{"id":"c-5","name":"Slow","status":"degraded","provider":"github"}])"),
         {"/api/connectors/?limit=50&offset=3&status=error", "/api/connectors/?limit=50&offset=3&status=degraded"},
         true, std::nullopt,
         R"({
  "connectors": [
    {
      "id": "c-3",
      "name": "Broken",
      "status": "error",
      "provider": "aws"
    },
    {
      "id": "c-4",
      "name": "Down",
      "status": null,
      "provider": null
    },
    {
      "id": "c-5",
      "name": "Slow",
      "status": "degraded",
      "provider": "github"
    }
  ],
  "limit": 50,
  "offset": 3
})"},
        {"list_components", R"({"search":"a b&c","offset":20})", "GET", "/api/components/",
         always(FakeReply::json(
             R"([{"id":"cmp-1","name":"API","component_type":"service","description":"The API"},{"id":"cmp-2","name":"Web"}])")),
         {"/api/components/?limit=50&offset=20&search=a+b%26c"}, true, std::nullopt,
         R"({
  "components": [
    {
      "id": "cmp-1",
      "name": "API",
      "component_type": "service"
    },
    {
      "id": "cmp-2",
      "name": "Web",
      "component_type": null
    }
  ],
  "limit": 50,
  "offset": 20
})"},
        {"get_component", R"({"component_id":"cmp-1"})", "GET", "/api/components/cmp-1",
         always(FakeReply::json(R"({"id":"CMP-1","name":"API","description":"The API","created_at":"2026-01-01"})")),
         {"/api/components/cmp-1"}, true, std::nullopt,
         R"({
  "id": "CMP-1",
  "name": "API",
  "component_type": null,
  "description": "The API",
  "vantrel_url": "{base}/components/CMP-1"
})"},
        {"list_component_releases", R"({"component_id":"cmp-1","limit":1,"offset":1,"status":"released"})", "GET",
         "/api/component-releases/component/cmp-1",
         always(FakeReply::json(
             R"([{"id":"rel-1","version":"1.0.0","status":"released","created_at":"2026-01-01T00:00:00Z"},)"
             R"({"id":"rel-2","version":null,"notes":"n","created_at":"2026-02-01T00:00:00Z"},{"id":"rel-3","version":"1.2.0"}])")),
         {"/api/component-releases/component/cmp-1"}, true, std::nullopt,
         R"({
  "releases": [
    {
      "id": "rel-2",
      "version": null,
      "status": null
    }
  ],
  "limit": 1,
  "offset": 1
})"},
        {"get_component_release", R"({"component_id":"cmp-1","release_id":"rel-2"})", "GET",
         "/api/component-releases/rel-2",
         always(FakeReply::json(
             R"({"id":"rel-2","version":"1.1.0","notes":"Fixes","created_at":"2026-02-03T04:05:06Z","component_id":"x"})")),
         {"/api/component-releases/rel-2"}, true, std::nullopt,
         R"({
  "id": "rel-2",
  "version": "1.1.0",
  "status": null,
  "created_at": "2026-02-03T04:05:06Z",
  "notes": "Fixes",
  "vantrel_url": "{base}/components/cmp-1/releases/rel-2"
})"},
        // The backend pages this list: everything it answers is written, also beyond the limit.
        {"list_component_deployments",
         R"({"component_id":"cmp-1","limit":1,"offset":4294967295,"environment_id":"env-9"})", "GET",
         "/api/components/cmp-1/deployments",
         always(FakeReply::json(
             R"([{"id":"dep-1","status":"running","environment_id":"env-1","deployed_at":"2026-03-01T00:00:00Z"},)"
             R"({"id":"dep-2","status":null}])")),
         {"/api/components/cmp-1/deployments?limit=1&offset=4294967295"}, true, std::nullopt,
         R"({
  "deployments": [
    {
      "id": "dep-1",
      "status": "running",
      "environment_id": "env-1"
    },
    {
      "id": "dep-2",
      "status": null,
      "environment_id": null
    }
  ],
  "limit": 1,
  "offset": 4294967295
})"},
        {"list_environments", R"({"limit":2,"offset":1,"status":"active"})", "GET", "/api/environments/",
         always(FakeReply::json(
             R"([{"id":"env-1","name":"Development","status":"active"},{"id":"env-2","name":"Staging"},)"
             R"({"id":"env-3","name":"Production","status":"active","region":"eu"},{"id":"env-4","name":"Sandbox"}])")),
         {"/api/environments/"}, true, std::nullopt,
         R"({
  "environments": [
    {
      "id": "env-2",
      "name": "Staging",
      "status": null
    },
    {
      "id": "env-3",
      "name": "Production",
      "status": "active"
    }
  ]
})"},
        {"get_environment", R"({"environment_id":"env-3"})", "GET", "/api/environments/env-3",
         always(FakeReply::json(R"({"id":"ENV-3","name":"Production"})")), {"/api/environments/env-3"}, true,
         std::nullopt,
         R"({
  "id": "ENV-3",
  "name": "Production",
  "status": null,
  "vantrel_url": "{base}/environments/ENV-3"
})"},
        {"list_deployments", R"({"environment_id":"env 1","status":"","component_id":"ignored"})", "GET",
         "/api/deployments/",
         always(FakeReply::json(R"([{"id":"dep-1","environment_id":"env 1","status":"","release_id":"rel-2"},{"id":"dep-2"}])")),
         {"/api/deployments/?limit=50&offset=0&environment_id=env+1&status="}, true, std::nullopt,
         R"({
  "deployments": [
    {
      "id": "dep-1",
      "status": "",
      "environment_id": "env 1"
    },
    {
      "id": "dep-2",
      "status": null,
      "environment_id": null
    }
  ],
  "limit": 50,
  "offset": 0
})"},
        {"get_deployment", R"({"deployment_id":"dep-1"})", "GET", "/api/deployments/dep-1",
         always(FakeReply::json(R"({"id":"dep-1","release_id":"rel-2","deployed_at":"2026-03-01T00:00:00Z"})")),
         {"/api/deployments/dep-1"}, true, std::nullopt,
         R"({
  "id": "dep-1",
  "status": null,
  "environment_id": null
})"},
        // The backend's status is shown, not the one asked for; the PATCH goes out once.
        {"update_deployment_status", R"({"deployment_id":"dep-1","status":"stop \"now\" \\ later"})", "PATCH",
         "/api/deployments/dep-1/status",
         always(FakeReply::json(R"({"id":"dep-1","environment_id":"env-3","status":"stopping"})")),
         {"/api/deployments/dep-1/status"}, true, std::string(R"({"status":"stop \"now\" \\ later"})"),
         R"({
  "id": "dep-1",
  "status": "stopping",
  "environment_id": "env-3"
})"},
    };
    // Returns the same vector on every call, so case order is stable across both runs.
    return cases;
}

// Runs every answer case in one scene signed in as `login`. For each case it registers the route,
// clears the request log, calls the tool, and compares the answer text. It then checks every
// request the backend recorded.
void expect_answers(Login login) {
    CatalogueScene scene(login);
    // Only Login::InWorkspace has a workspace to send. Under SignedIn, even scoped requests must
    // arrive without X-Workspace-ID.
    const std::optional<std::string> workspace =
        login == Login::InWorkspace ? std::optional<std::string>(kWorkspace) : std::nullopt;
    for (const auto& c : answer_cases()) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
        // The route is registered before the log is cleared, so api_requests afterwards holds this
        // tool's requests only.
        scene.backend.on(c.method, c.path, c.reply);
        scene.backend.clear_requests();

        // with_base replaces "{base}" with the fake's URL. In get_component the link ends in
        // CMP-1, which is the id the backend answered, not the cmp-1 that was asked for.
        EXPECT_EQ(scene.text(c.tool, c.arguments), with_base(c.answer, scene.backend.base_url()));

        const std::vector<RecordedRequest> seen = scene.api_requests();
        std::vector<std::string> targets;
        for (const auto& r : seen) {
            targets.push_back(r.target);
            EXPECT_EQ(r.method, c.method);
            // Every request carries the bearer token, whether or not it is scoped.
            EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + kToken);
            EXPECT_EQ(r.header("X-Workspace-ID"), c.scoped ? workspace : std::nullopt);
            // The body must match exactly, and be empty when the case sends none. Content-Type
            // must appear only alongside a body. In update_deployment_status, the quotes and
            // backslash of the status come back escaped in the JSON body.
            EXPECT_EQ(r.body, c.body.value_or(""));
            EXPECT_EQ(r.header("Content-Type"),
                      c.body ? std::optional<std::string>("application/json") : std::nullopt);
        }
        // Both sides are sorted, so request order does not matter, for example the unhealthy
        // listing's two requests. An extra or missing request still fails, because the vectors
        // must be equal.
        std::vector<std::string> expected = c.targets;
        std::sort(targets.begin(), targets.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(targets, expected);
    }
}

// Scoped cases must carry the active workspace's id as X-Workspace-ID.
TEST(CatalogueAnswers, InAWorkspaceEachToolAnswersTheBackendsRecordsAndScopesItsRequests) {
    expect_answers(Login::InWorkspace);
}

// The same table, where no request carries a workspace header.
TEST(CatalogueAnswers, WithoutAnActiveWorkspaceTheSameRequestsGoOutUnscoped) { expect_answers(Login::SignedIn); }

// Every paged list against an empty answer: the limit and offset sent (query members in order,
// given filters sent even when empty) and echoed.
TEST(CatalogueAnswers, PagingIsClampedSentInOrderAndEchoed) {
    // A row holds the expected targets, the answer's list member, and the limit and offset that
    // should be echoed.
    struct Case {
        const char* tool;
        const char* arguments;
        std::vector<std::string> targets;
        const char* list;
        // The offset is long long because 4294967295 does not fit in an int.
        std::optional<std::pair<int, long long>> echo;  // nullopt: the answer echoes no paging
    };
    // The rows show the clamping. Absent or null paging becomes limit 50 and offset 0, limits
    // above 200 (201, 500, 1000) become 200, and 0 is kept. list_workspaces and
    // list_component_releases send no query, yet still echo clamped paging. list_environments
    // echoes none.
    const std::vector<Case> cases = {
        {"list_workspaces", "{}", {"/api/workspaces/"}, "workspaces", {{50, 0}}},
        {"list_workspaces", R"({"limit":1000,"offset":9})", {"/api/workspaces/"}, "workspaces", {{200, 9}}},
        {"list_connectors", "{}", {"/api/connectors/?limit=50&offset=0"}, "connectors", {{50, 0}}},
        {"list_connectors", R"({"limit":null,"offset":null,"status":null,"provider":null})",
         {"/api/connectors/?limit=50&offset=0"}, "connectors", {{50, 0}}},
        {"list_connectors", R"({"limit":200,"provider":"gcp"})", {"/api/connectors/?limit=200&offset=0&provider=gcp"},
         "connectors", {{200, 0}}},
        {"list_unhealthy_connectors", R"({"limit":0})",
         {"/api/connectors/?limit=0&offset=0&status=error", "/api/connectors/?limit=0&offset=0&status=degraded"},
         "connectors", {{0, 0}}},
        {"list_unhealthy_connectors", R"({"limit":201,"offset":4294967295})",
         {"/api/connectors/?limit=200&offset=4294967295&status=error",
          "/api/connectors/?limit=200&offset=4294967295&status=degraded"},
         "connectors", {{200, 4294967295LL}}},
        {"list_components", R"({"limit":0})", {"/api/components/?limit=0&offset=0"}, "components", {{0, 0}}},
        {"list_components", R"({"search":"","limit":1000})", {"/api/components/?limit=200&offset=0&search="},
         "components", {{200, 0}}},
        {"list_component_releases", R"({"component_id":"c","limit":500})", {"/api/component-releases/component/c"},
         "releases", {{200, 0}}},
        {"list_component_deployments", R"({"component_id":"c","limit":0,"offset":1})",
         {"/api/components/c/deployments?limit=0&offset=1"}, "deployments", {{0, 1}}},
        {"list_deployments", "{}", {"/api/deployments/?limit=50&offset=0"}, "deployments", {{50, 0}}},
        {"list_deployments", R"({"status":"failed","limit":201})", {"/api/deployments/?limit=200&offset=0&status=failed"},
         "deployments", {{200, 0}}},
        {"list_deployments", R"({"status":"s","environment_id":"e","offset":2})",
         {"/api/deployments/?limit=50&offset=2&environment_id=e&status=s"}, "deployments", {{50, 2}}},
        {"list_environments", R"({"limit":3,"offset":1})", {"/api/environments/"}, "environments", std::nullopt},
    };
    CatalogueScene scene(Login::InWorkspace);
    // One catch-all GET route answers every list with []. The answer then differs only in its
    // paging echo.
    scene.backend.on("GET", "/api/.*", FakeReply::json("[]"));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
        scene.backend.clear_requests();
        // Builds the two-space-indented text. For the first row that is "{\n  \"workspaces\":
        // [],\n  \"limit\": 50,\n  \"offset\": 0\n}".
        std::string expected = "{\n  \"" + std::string(c.list) + "\": []";
        if (c.echo)
            expected += ",\n  \"limit\": " + std::to_string(c.echo->first) +
                        ",\n  \"offset\": " + std::to_string(c.echo->second);
        expected += "\n}";
        EXPECT_EQ(scene.text(c.tool, c.arguments), expected);

        // The targets are compared sorted, as in expect_answers. The two unhealthy requests differ
        // only in their status.
        std::vector<std::string> targets;
        for (const auto& r : scene.api_requests()) targets.push_back(r.target);
        std::vector<std::string> want = c.targets;
        std::sort(targets.begin(), targets.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(targets, want);
    }
}

// The lists the backend answers whole are cut here: skip `offset`, keep at most `limit`.
TEST(CatalogueAnswers, WholeListsAreCutToThePageLocally) {
    // `paging` is appended to a lister's arguments. `kept` lists which of the five records must
    // survive, in order.
    struct Cut {
        const char* paging;
        std::vector<std::string> kept;  // the suffixes of the ids kept, in order
    };
    // Over five records: offset 2 with limit 2 keeps 3 and 4, and offset 3 with limit 50 keeps 4
    // and 5. An offset of 5 or more keeps nothing, as does limit 0. Nulls behave as if absent,
    // keeping all five.
    const std::vector<Cut> cuts = {
        {"", {"1", "2", "3", "4", "5"}},
        {R"(,"offset":2,"limit":2)", {"3", "4"}},
        {R"(,"offset":3,"limit":50)", {"4", "5"}},
        {R"(,"limit":2)", {"1", "2"}},
        {R"(,"limit":0)", {}},
        {R"(,"offset":5)", {}},
        {R"(,"offset":4294967295,"limit":200)", {}},
        {R"(,"limit":null,"offset":null)", {"1", "2", "3", "4", "5"}},
    };
    struct Lister {
        const char* tool;
        const char* required;  // the arguments before the paging
        const char* path;
        const char* list;
        const char* prefix;
    };
    // `required` opens the object and leaves it unclosed, so the paging text can follow with its
    // leading comma. "x" is an unknown member and is ignored, so the empty cut gives {"x":0}.
    const Lister listers[] = {
        {"list_workspaces", R"({"x":0)", "/api/workspaces/", "workspaces", "ws-"},
        {"list_environments", R"({"x":0)", "/api/environments/", "environments", "env-"},
        {"list_component_releases", R"({"component_id":"cmp-1")", "/api/component-releases/component/cmp-1",
         "releases", "rel-"},
    };
    CatalogueScene scene(Login::InWorkspace);
    for (const auto& lister : listers) {
        // Five records numbered 1 to 5 under the lister's id prefix, in the same shape for every
        // lister.
        json five = json::array();
        for (int i = 1; i <= 5; ++i)
            five.push_back({{"id", lister.prefix + std::to_string(i)}, {"name", "n"}, {"version", "v"}});
        // Each lister has its own path, so the three routes sit side by side in one scene.
        scene.backend.on("GET", lister.path, FakeReply::json(five.dump()));
        for (const auto& cut : cuts) {
            const std::string arguments = std::string(lister.required) + cut.paging + "}";
            SCOPED_TRACE(std::string(lister.tool) + " " + arguments);
            // The text is parsed, so only the kept ids and their order are compared, not the rest
            // of the formatting.
            json answer = json::parse(scene.text(lister.tool, arguments));
            std::vector<std::string> ids;
            for (const auto& entry : answer[lister.list]) ids.push_back(entry["id"].get<std::string>());
            std::vector<std::string> want;
            for (const auto& suffix : cut.kept) want.push_back(lister.prefix + suffix);
            EXPECT_EQ(ids, want);
        }
    }
}

// Links start with the configured base without its trailing "/" characters; requests go to the
// base as configured.
TEST(CatalogueAnswers, LinksTrimTheBaseWhileRequestsUseItAsConfigured) {
    // The configured base ends in "//". Requests keep it as is, so their targets begin "///api":
    // the two added slashes plus the path's own. Links drop the added slashes and start with
    // base_url().
    CatalogueScene scene(Login::InWorkspace, "//");
    // The leading ".*" lets each route match the path with its extra leading slashes.
    scene.backend.on("GET", ".*/api/components/cmp-1", FakeReply::json(R"({"id":"cmp-1","name":"API"})"));
    scene.backend.on("GET", ".*/api/component-releases/rel-1", FakeReply::json(R"({"id":"rel-1"})"));
    scene.backend.on("GET", ".*/api/environments/env-1", FakeReply::json(R"({"id":"env-1","name":"Prod"})"));
    const std::string base = scene.backend.base_url();
    struct Case {
        const char* tool;
        const char* arguments;
        std::string link;
        const char* target;
    };
    const Case cases[] = {
        {"get_component", R"({"component_id":"cmp-1"})", base + "/components/cmp-1", "///api/components/cmp-1"},
        {"get_component_release", R"({"component_id":"cmp-1","release_id":"rel-1"})",
         base + "/components/cmp-1/releases/rel-1", "///api/component-releases/rel-1"},
        {"get_environment", R"({"environment_id":"env-1"})", base + "/environments/env-1", "///api/environments/env-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        scene.backend.clear_requests();
        json answer = json::parse(scene.text(c.tool, c.arguments));
        EXPECT_EQ(answer["vantrel_url"], c.link);
        const auto seen = scene.api_requests();
        // ASSERT stops the case here when no single request was recorded, so seen[0] is never read
        // out of range.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].target, c.target);
    }
}

}  // namespace
}  // namespace vantrel::testing
