// The deployment calls: what each sends, how the answers decode, and the written form.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/deployments.hpp"
#include "catalogue_backend.hpp"

namespace vantrel::api {
namespace {

using catalogue_test::CatalogueBackend;
using testing::client_error_of;
using catalogue_test::expect_request;
using catalogue_test::ExpectedRequest;
using catalogue_test::kDecodeFailure;
using catalogue_test::outcome_of;

// Used to omit the environment_id or status filter from the query.
const std::optional<std::string> kNone;

// The filters come after limit and offset, environment_id before status. An empty status is still
// sent, and "e&status=x" is encoded so it stays one value. In a path segment, "d 1/2" becomes
// "d%201%2F2": a space is %20 here, where queries use "+". The PATCH body is {"status":...} with
// JSON escapes, and because it is not empty expect_request also checks that Content-Type is
// application/json.
TEST(DeploymentCalls, EachCallSendsItsRequest) {
    CatalogueBackend backend;
    const ApiClient& client = backend.client();
    const Auth scoped{"tok", "ws-1"};
    struct Case {
        std::string reply;
        std::function<void()> call;
        ExpectedRequest request;
    };
    const std::string one = R"({"id":"d1"})";
    const std::vector<Case> cases = {
        {"[]", [&] { api_list_deployments(client, scoped, kNone, kNone, 50, 0); },
         {"GET", "/api/deployments/?limit=50&offset=0", "", "ws-1"}},
        {"[]", [&] { api_list_deployments(client, scoped, "e1", "running", 0, 10); },
         {"GET", "/api/deployments/?limit=0&offset=10&environment_id=e1&status=running", "", "ws-1"}},
        {"[]", [&] { api_list_deployments(client, Auth{"tok", std::nullopt}, "e1", kNone, 20, 40); },
         {"GET", "/api/deployments/?limit=20&offset=40&environment_id=e1", "", std::nullopt}},
        {"[]", [&] { api_list_deployments(client, scoped, kNone, "", 200, 0); },
         {"GET", "/api/deployments/?limit=200&offset=0&status=", "", "ws-1"}},
        {"[]", [&] { api_list_deployments(client, scoped, "e&status=x", kNone, 1, 0); },
         {"GET", "/api/deployments/?limit=1&offset=0&environment_id=e%26status%3Dx", "", "ws-1"}},
        {one, [&] { api_get_deployment(client, scoped, "d1"); }, {"GET", "/api/deployments/d1", "", "ws-1"}},
        {one, [&] { api_get_deployment(client, scoped, "d 1/2"); }, {"GET", "/api/deployments/d%201%2F2", "", "ws-1"}},
        {one, [&] { api_update_deployment_status(client, scoped, "d1", "stopped"); },
         {"PATCH", "/api/deployments/d1/status", R"({"status":"stopped"})", "ws-1"}},
        {one, [&] { api_update_deployment_status(client, Auth{"tok", std::nullopt}, "d1", "say \"hi\"\n"); },
         {"PATCH", "/api/deployments/d1/status", R"({"status":"say \"hi\"\n"})", std::nullopt}},
    };
    // Each case sets its reply, makes its call, and checks the single request it sent.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.target);
        backend.reply_json(c.reply);
        c.call();
        expect_request(backend.last_request(), c.request, "tok");
    }
}

// Deployment summaries keep only id, status and environment_id, dropping release_id and
// deployed_at. The array form needs all three values.
TEST(DeploymentCalls, AnswersDecodeUnderTheCatalogueRules) {
    CatalogueBackend backend;
    const Auth auth{"t", "w"};
    const auto list = [&] { return api_list_deployments(backend.client(), auth, kNone, kNone, 50, 0); };
    backend.reply_json("[]");
    EXPECT_EQ(outcome_of(list), "[]");
    backend.reply_json(R"([{"id":"d1"},{"id":"d2","status":null,"environment_id":null},)"
                       R"({"environment_id":"e1","release_id":"r1","deployed_at":"2024","status":"failed","id":"d3"},)"
                       R"(["d4","running","e2"]])");
    EXPECT_EQ(outcome_of(list), R"([{"id":"d1","status":null,"environment_id":null},)"
                                R"({"id":"d2","status":null,"environment_id":null},)"
                                R"({"id":"d3","status":"failed","environment_id":"e1"},)"
                                R"({"id":"d4","status":"running","environment_id":"e2"}])");
    // Each of these fails the whole list: a missing id, a numeric status, an object wrapping the
    // array, a duplicated id, or a two-value array.
    for (const char* bad : {R"([{"id":"d1"},{"status":"running"}])", R"([{"id":"d1","status":3}])",
                            R"({"deployments":[]})", R"([{"id":"d1","id":"d2"}])", R"([["d1","running"]])"}) {
        backend.reply_json(bad);
        EXPECT_EQ(outcome_of(list), kDecodeFailure) << bad;
    }

    // The status update answers with the backend's record, not the text that was sent.
    backend.reply_json(R"({"id":"d1","status":"stopping","environment_id":"e1"})");
    // The caller sees "stopping" although "stopped" was sent, because the result is decoded from
    // the reply.
    EXPECT_EQ(outcome_of([&] { return api_update_deployment_status(backend.client(), auth, "d1", "stopped"); }),
              R"({"id":"d1","status":"stopping","environment_id":"e1"})");
    backend.reply_json(R"({"status":"stopped"})");
    // A record without an id fails to decode even though its status is valid.
    EXPECT_EQ(outcome_of([&] { return api_get_deployment(backend.client(), auth, "d1"); }), kDecodeFailure);
}

TEST(DeploymentCalls, FailedAnswersBecomeTheirClientErrors) {
    CatalogueBackend backend;
    const Auth auth{"t", "w"};
    // The JSON error body is kept word for word in the error text, and its kind is still ApiError
    // rather than a decoded detail.
    backend.reply(testing::FakeReply::text(R"({"detail":"unknown deployment"})", 404, "application/json"));
    ClientError missing = client_error_of([&] { api_update_deployment_status(backend.client(), auth, "d", "stopped"); });
    EXPECT_EQ(missing.kind(), ClientError::Kind::ApiError);
    EXPECT_EQ(missing.text(), R"(API error 404: {"detail":"unknown deployment"})");
    // With a 401, both the single get and the list report TokenExpired.
    backend.reply(testing::FakeReply::json("{}", 401));
    EXPECT_EQ(client_error_of([&] { api_get_deployment(backend.client(), auth, "d"); }).kind(), ClientError::Kind::TokenExpired);
    EXPECT_EQ(client_error_of([&] { api_list_deployments(backend.client(), auth, kNone, kNone, 50, 0); }).kind(),
              ClientError::Kind::TokenExpired);
}

TEST(DeploymentCalls, AnIdThatCannotBeASegmentIsRefusedBeforeAnyRequest) {
    CatalogueBackend backend;
    // Both deployment calls reject "", "." and ".." before any request is made.
    for (const std::string id : {"", ".", ".."}) {
        EXPECT_THROW(api_get_deployment(backend.client(), Auth{}, id), InvalidId);
        try {
            api_update_deployment_status(backend.client(), Auth{}, id, "stopped");
            ADD_FAILURE() << "accepted \"" << id << "\"";
        } catch (const InvalidId& e) {
            // The status update names deployment_id in its message, just as the get call does.
            EXPECT_STREQ(e.what(), "invalid deployment_id: must be a non-empty id");
        }
    }
    EXPECT_EQ(backend.request_count(), 0u);
}

// The fields are given in declared order, and the pretty form writes an absent environment_id as
// null on the last line.
TEST(DeploymentWrittenForms, EnvironmentIdComesLast) {
    const DeploymentSummary deployment{"d1", "running", std::nullopt};
    EXPECT_EQ(serde::to_text(deployment, serde::Style::Pretty),
              "{\n  \"id\": \"d1\",\n  \"status\": \"running\",\n  \"environment_id\": null\n}");
}

}  // namespace
}  // namespace vantrel::api
