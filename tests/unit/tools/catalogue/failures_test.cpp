// The catalogue tools' failures through MCP: signed out, backend errors, answers that do not
// decode, ids that cannot name a backend resource, arguments that do not decode, and the
// unhealthy connector listing when one or both of its lists fail.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "catalogue_scene.hpp"

namespace vantrel::testing {
namespace {

using nlohmann::json;

// A tool name and its arguments as JSON text, both pointing at string literals; `text` and `call`
// parse the arguments, so each entry must be valid JSON.
struct Call {
    const char* tool;
    const char* arguments;
};

// One well-formed call of each of the sixteen tools.
const Call kCalls[] = {
    {"list_workspaces", "{}"},
    {"get_workspace", R"({"workspace_id":"ws-2"})"},
    {"list_connectors", "{}"},
    {"get_connector", R"({"connector_id":"c-1"})"},
    {"validate_connector", R"({"connector_id":"c-1"})"},
    {"list_unhealthy_connectors", "{}"},
    {"list_components", "{}"},
    {"get_component", R"({"component_id":"cmp-1"})"},
    {"list_component_releases", R"({"component_id":"cmp-1"})"},
    {"get_component_release", R"({"component_id":"cmp-1","release_id":"rel-1"})"},
    {"list_component_deployments", R"({"component_id":"cmp-1"})"},
    {"list_environments", "{}"},
    {"get_environment", R"({"environment_id":"env-1"})"},
    {"list_deployments", "{}"},
    {"get_deployment", R"({"deployment_id":"dep-1"})"},
    {"update_deployment_status", R"({"deployment_id":"dep-1","status":"stopped"})"},
};

// With no stored sign-in, every tool answers the refusal as the text of a successful tool result,
// because `text` also expects `isError` to be false.
TEST(CatalogueFailures, SignedOutEveryToolAnswersNotAuthenticatedWithoutARequest) {
    CatalogueScene scene(Login::SignedOut);
    for (const auto& c : kCalls) {
        SCOPED_TRACE(c.tool);
        EXPECT_EQ(scene.text(c.tool, c.arguments), R"({"error": "Not authenticated — run vantrel_login first"})");
    }
    // `request_count` counts everything the fake backend received, not only the `/api/` paths that
    // `api_requests` keeps, so zero means the program sent nothing at all.
    EXPECT_EQ(scene.backend.request_count(), 0u);
}

// Whatever the backend answers every request with, every tool answers the same one-line error.
TEST(CatalogueFailures, BackendFailuresAreTheOneLineErrorOfEveryTool) {
    // One backend behaviour: the reply given to every request, and the exact error text each tool
    // is expected to return for it.
    struct Case {
        const char* name;
        FakeReply reply;
        const char* error;
    };
    const Case cases[] = {
        {"404 with quotes in its body", FakeReply::text("no \"such\" thing\nhere", 404),
         R"({"error": "API error 404: no \"such\" thing\nhere"})"},
        {"404 with an empty body", FakeReply::text("", 404), R"({"error": "API error 404: "})"},
        {"401", FakeReply::json(R"({"detail":"expired"})", 401),
         R"({"error": "Token expired — run vantrel_login to re-authenticate"})"},
        {"200 that is neither list nor record of the tool", FakeReply::json(R"({"id":5})"),
         R"({"error": "Network error: error decoding response body"})"},
        {"200 that is not JSON", FakeReply::text("<html>ok</html>", 200, "text/html"),
         R"({"error": "Network error: error decoding response body"})"},
    };
    // A single scene serves all cases; each case registers its reply again before its calls run.
    CatalogueScene scene(Login::InWorkspace);
    for (const auto& c : cases) {
        // The catch-all pattern is registered for all three methods, so every tool gets the case's
        // reply whichever of these methods it uses.
        for (const char* method : {"GET", "POST", "PATCH"}) scene.backend.on(method, ".*", c.reply);
        for (const auto& call : kCalls) {
            SCOPED_TRACE(std::string(c.name) + ": " + call.tool);
            // Clearing before each call makes `api_requests` count only the requests of the call
            // that follows.
            scene.backend.clear_requests();
            EXPECT_EQ(scene.text(call.tool, call.arguments), c.error);
            // No retry: one request, two for the unhealthy listing.
            EXPECT_EQ(scene.api_requests().size(), std::string(call.tool) == "list_unhealthy_connectors" ? 2u : 1u);
        }
    }
}

// A token that is due and cannot be refreshed: each body asks for the refresh inside its span,
// which shows the tool's input and the ids it was given, and answers the expired token.
TEST(CatalogueFailures, AFailedRefreshIsTokenExpiredAndShowsEachBodysSpan) {
    // Matched to `kCalls` by index, so entry i is the span expected for tool i; the
    // `static_assert` below keeps the two arrays the same length.
    const char* spans[] = {
        R"(do_list_workspaces{input=ListWorkspacesInput { limit: None, offset: None }})",
        R"(do_get_workspace{input=GetWorkspaceInput { workspace_id: "ws-2" } workspace_id=ws-2})",
        R"(do_list_connectors{input=ListConnectorsInput { status: None, provider: None, limit: None, offset: None }})",
        R"(do_get_connector{input=GetConnectorInput { connector_id: "c-1" } connector_id=c-1})",
        R"(do_validate_connector{input=ValidateConnectorInput { connector_id: "c-1" } connector_id=c-1})",
        R"(do_list_unhealthy_connectors{input=ListUnhealthyConnectorsInput { limit: None, offset: None }})",
        R"(do_list_components{input=ListComponentsInput { search: None, limit: None, offset: None }})",
        R"(do_get_component{input=GetComponentInput { component_id: "cmp-1" } component_id=cmp-1})",
        R"(do_list_releases{input=ListComponentReleasesInput { component_id: "cmp-1", limit: None, offset: None } component_id=cmp-1})",
        R"(do_get_release{input=GetComponentReleaseInput { component_id: "cmp-1", release_id: "rel-1" } component_id=cmp-1 release_id=rel-1})",
        R"(do_list_component_deployments{input=ListComponentDeploymentsInput { component_id: "cmp-1", limit: None, offset: None } component_id=cmp-1})",
        R"(do_list_environments{input=ListEnvironmentsInput { limit: None, offset: None }})",
        R"(do_get_environment{input=GetEnvironmentInput { environment_id: "env-1" } environment_id=env-1})",
        R"(do_list_deployments{input=ListDeploymentsInput { environment_id: None, status: None, limit: None, offset: None }})",
        R"(do_get_deployment{input=GetDeploymentInput { deployment_id: "dep-1" } deployment_id=dep-1})",
        R"(do_update_deployment_status{input=UpdateDeploymentStatusInput { deployment_id: "dep-1", status: "stopped" } deployment_id=dep-1 new_status=stopped})",
    };
    // Adding a tool to `kCalls` without adding its span here stops compilation instead of letting
    // the loop read past `spans`.
    static_assert(std::size(spans) == std::size(kCalls));
    // An expiry of 1 Unix second is long past, so every call finds the stored token due and must
    // attempt a refresh before it can do anything else.
    CatalogueScene scene(Login::InWorkspace, "", 1);
    for (std::size_t i = 0; i < std::size(kCalls); ++i) {
        SCOPED_TRACE(kCalls[i].tool);
        EXPECT_EQ(scene.text(kCalls[i].tool, kCalls[i].arguments),
                  R"({"error": "Token expired — run vantrel_login to re-authenticate"})");
        // Each span text must appear in stderr followed by ": vantrel_tool"; on failure the whole
        // stderr is printed to show what was logged instead.
        EXPECT_TRUE(scene.wait_for_err(std::string(spans[i]) + ": vantrel_tool")) << scene.err();
    }
    // Checked once, after all sixteen calls: no request with "/api/" in its path was made while
    // the token could not be refreshed.
    EXPECT_TRUE(scene.api_requests().empty());
}

// An id that is empty, "." or ".." would name another resource; it is refused before any
// request, signed in or not.
TEST(CatalogueFailures, IdsThatCannotBeOnePathSegmentAreRefusedBeforeAnyRequest) {
    // Each id-bearing tool is given an empty, "." or ".." id. For `get_component_release` it is
    // the second id that is bad, which shows each id is checked separately.
    const Call cases[] = {
        {"get_workspace", R"({"workspace_id":""})"},
        {"get_connector", R"({"connector_id":"."})"},
        {"validate_connector", R"({"connector_id":".."})"},
        {"get_component", R"({"component_id":""})"},
        {"list_component_releases", R"({"component_id":".."})"},
        {"get_component_release", R"({"component_id":"cmp-1","release_id":""})"},
        {"list_component_deployments", R"({"component_id":"."})"},
        {"get_environment", R"({"environment_id":""})"},
        {"get_deployment", R"({"deployment_id":".."})"},
        {"update_deployment_status", R"({"deployment_id":"","status":"stopped"})"},
    };
    // Matched to `cases` by index: the argument name each refusal must mention.
    const char* fields[] = {"workspace_id",   "connector_id",  "connector_id",   "component_id",  "component_id",
                            "release_id",     "component_id",  "environment_id", "deployment_id", "deployment_id"};
    // The signed-out scene must give the same invalid-id error rather than "Not authenticated",
    // which shows the id check runs before the sign-in check.
    for (Login login : {Login::SignedOut, Login::InWorkspace}) {
        // A fresh scene for each login state, so the empty-request check below covers only that
        // state.
        CatalogueScene scene(login);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(std::string(cases[i].tool) + " " + cases[i].arguments);
            EXPECT_EQ(scene.text(cases[i].tool, cases[i].arguments),
                      std::string(R"({"error": "invalid )") + fields[i] + R"(: must be a non-empty id"})");
        }
        EXPECT_TRUE(scene.api_requests().empty());
    }
}

// Arguments that fail to decode are rejected at the protocol level: the answer carries a JSON-RPC
// `error` with code -32602 (invalid params) instead of a `result`, so no tool body runs.
TEST(CatalogueFailures, ArgumentsThatDoNotDecodeAreProtocolErrorsWithoutARequest) {
    // Both range cases fall outside u32 (0..4294967295): -1 is below it, and 4294967296 is exactly
    // 2^32, one past the maximum. 10.5 is rejected as a non-integer, and "10" because it is a
    // string.
    const std::pair<Call, const char*> cases[] = {
        {{"get_connector", "{}"}, "missing field `connector_id`"},
        {{"get_deployment", R"({"deployment_id":null})"}, "invalid type: null, expected a string"},
        {{"update_deployment_status", R"({"status":"stopped"})"}, "missing field `deployment_id`"},
        {{"list_deployments", R"({"limit":-1})"}, "invalid value: integer `-1`, expected u32"},
        {{"list_deployments", R"({"environment_id":5})"}, "invalid type: integer `5`, expected a string"},
        {{"list_environments", R"({"limit":10.5})"}, "invalid type: floating point `10.5`, expected u32"},
        {{"list_component_releases", R"({"component_id":"c","offset":4294967296})"},
         "invalid value: integer `4294967296`, expected u32"},
        {{"list_unhealthy_connectors", R"({"limit":"10"})"}, R"(invalid type: string "10", expected u32)"},
    };
    CatalogueScene scene(Login::InWorkspace);
    for (const auto& [call, message] : cases) {
        SCOPED_TRACE(std::string(call.tool) + " " + call.arguments);
        // `call` is used rather than `text`, because `text` would only dump an answer that has no
        // `result`.
        json answer = scene.call(call.tool, call.arguments);
        // `ASSERT` rather than `EXPECT`, so an answer without an error stops before
        // `answer["error"]` is indexed.
        ASSERT_TRUE(answer.contains("error"));
        EXPECT_EQ(answer["error"]["code"], -32602);
        EXPECT_EQ(answer["error"]["message"], std::string("failed to deserialize parameters: ") + message);
    }
    EXPECT_TRUE(scene.api_requests().empty());
}

// ---- the unhealthy connector listing's two lists -------------------------------------------

const char* kInError = R"([{"id":"c-1","name":"Broken","status":"error"}])";
// Only this list has a provider. Entries in `kInError` have none, so they appear with `"provider":
// null` in the tool's answer.
const char* kDegraded = R"([{"id":"c-2","name":"Slow","status":"degraded","provider":"aws"}])";

// A single failed list is reported as a WARN line and the answer carries only the other list. When
// both fail, the answer is the error of the `status=error` request (500 "first"), not the 503.
TEST(UnhealthyConnectors, OneFailedListIsLoggedAndTheOtherAnsweredBothFailedAnswersTheFirstFailure) {
    struct Case {
        const char* name;
        FakeReply in_error;
        FakeReply degraded;
        const char* answer;
        // Present only when exactly one list fails; it is looked for in stderr after the call.
        std::optional<std::string> warning;  // the fields of the WARN line naming the failed list
    };
    // All answers are pretty-printed with two-space indent. Limit 50 and offset 0 appear even
    // though the call passes "{}".
    const Case cases[] = {
        {"degraded fails", FakeReply::json(kInError), FakeReply::text("boom", 500),
         R"({
  "connectors": [
    {
      "id": "c-1",
      "name": "Broken",
      "status": "error",
      "provider": null
    }
  ],
  "limit": 50,
  "offset": 0
})",
         "status=degraded error=API error 500: boom"},
        // One entry without a name spoils the whole list.
        {"error list does not decode", FakeReply::json(R"([{"id":"c-1","name":"Broken"},{"id":"c-9"}])"),
         FakeReply::json(kDegraded),
         R"({
  "connectors": [
    {
      "id": "c-2",
      "name": "Slow",
      "status": "degraded",
      "provider": "aws"
    }
  ],
  "limit": 50,
  "offset": 0
})",
         "status=error error=Network error: error decoding response body"},
        {"both fail", FakeReply::text("first", 500), FakeReply::text("second", 503), R"({"error": "API error 500: first"})",
         std::nullopt},
        {"both empty", FakeReply::json("[]"), FakeReply::json("[]"), "{\n  \"connectors\": [],\n  \"limit\": 50,\n  \"offset\": 0\n}",
         std::nullopt},
    };
    // A fresh scene per case keeps each case's requests and stderr apart, so the warning checks
    // cannot see an earlier case's lines.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CatalogueScene scene(Login::InWorkspace);
        // Both lists are served from one path, told apart by the query: a `status=error` query
        // gets `in_error`, any other query gets `degraded`.
        scene.backend.on("GET", "/api/connectors/", [&](const RecordedRequest& request) {
            return request.query.find("status=error") != std::string::npos ? c.in_error : c.degraded;
        });
        EXPECT_EQ(scene.text("list_unhealthy_connectors", "{}"), c.answer);
        // Two requests in every case, even when the first list fails, so neither list's failure
        // stops the other request.
        EXPECT_EQ(scene.api_requests().size(), 2u);
        if (c.warning) {
            // Waiting is needed because the WARN line may reach stderr after the answer has
            // arrived.
            ASSERT_TRUE(scene.wait_for_err(*c.warning)) << scene.err();
            const std::string err = scene.err();
            const std::size_t at = err.find(*c.warning);
            // When the warning is on stderr's first line, `rfind` returns `npos`, and `npos + 1`
            // wraps to 0 in unsigned arithmetic, so `start` is still the line's start.
            const std::size_t start = err.rfind('\n', at) + 1;
            // Only the part of the line before the warning fields is kept, which is where the
            // level and target are checked.
            const std::string line = err.substr(start, at - start);
            EXPECT_NE(line.find(" WARN "), std::string::npos) << line;
            EXPECT_NE(line.find("vantrel_tool::tools::connectors: "), std::string::npos) << line;
        } else {
            // With no failed list, no WARN line may appear under the listing's span.
            EXPECT_EQ(scene.err().find(" WARN do_list_unhealthy_connectors"), std::string::npos) << scene.err();
        }
    }
}

// The two lists are asked for at once: the "error" request is answered only once the "degraded"
// one has arrived too.
TEST(UnhealthyConnectors, BothListsAreInFlightAtOnce) {
    CatalogueScene scene(Login::InWorkspace);
    // Guards `degraded_arrived` and `overlapped`, which the backend handler writes and the test
    // reads at the end.
    std::mutex mutex;
    std::condition_variable arrived;
    bool degraded_arrived = false;
    bool overlapped = false;
    scene.backend.on("GET", "/api/connectors/", [&](const RecordedRequest& request) {
        std::unique_lock lock(mutex);
        // The error list's handler blocks until the degraded request has been seen. If the tool
        // sent the two requests one after the other, the degraded request could not arrive during
        // the wait, and `overlapped` would end up false after 15 seconds.
        if (request.query.find("status=error") != std::string::npos) {
            // Only a missing second request lets this wait run out.
            overlapped = arrived.wait_for(lock, std::chrono::seconds(15), [&] { return degraded_arrived; });
            return FakeReply::json(kInError);
        }
        // Set under the lock before notifying, so the waiting predicate cannot miss it.
        degraded_arrived = true;
        arrived.notify_all();
        return FakeReply::json(kDegraded);
    });
    // One connector from each list: the two lists' entries together give two.
    json answer = json::parse(scene.text("list_unhealthy_connectors", "{}"));
    EXPECT_EQ(answer["connectors"].size(), 2u);
    // Locked again because `overlapped` was written inside a handler, not on this thread.
    std::lock_guard lock(mutex);
    EXPECT_TRUE(overlapped);
}

}  // namespace
}  // namespace vantrel::testing
