// The connector calls: what each sends, how the answers decode, and the written forms.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/connectors.hpp"
#include "catalogue_backend.hpp"

namespace vantrel::api {
namespace {

using catalogue_test::CatalogueBackend;
using testing::client_error_of;
using catalogue_test::expect_request;
using catalogue_test::ExpectedRequest;
using catalogue_test::kDecodeFailure;
using catalogue_test::outcome_of;

// Passed for a filter the caller leaves out, so that parameter is not added to the query.
const std::optional<std::string> kNone;

// Filters follow limit and offset, status before provider, and each one appears only when given.
TEST(ConnectorCalls, EachCallSendsItsRequest) {
    CatalogueBackend backend;
    const ApiClient& client = backend.client();
    const Auth scoped{"tok", "ws-1"};
    // Requests made with `unscoped` must carry no X-Workspace-ID header.
    const Auth unscoped{"tok", std::nullopt};
    struct Case {
        std::string reply;
        std::function<void()> call;
        ExpectedRequest request;
    };
    const std::string one = R"({"id":"c1","name":"N"})";
    const std::vector<Case> cases = {
        {"[]", [&] { api_list_connectors(client, scoped, 20, 40, kNone, kNone); },
         {"GET", "/api/connectors/?limit=20&offset=40", "", "ws-1"}},
        {"[]", [&] { api_list_connectors(client, scoped, 20, 40, "error", "aws"); },
         {"GET", "/api/connectors/?limit=20&offset=40&status=error&provider=aws", "", "ws-1"}},
        {"[]", [&] { api_list_connectors(client, unscoped, 50, 0, "degraded", kNone); },
         {"GET", "/api/connectors/?limit=50&offset=0&status=degraded", "", std::nullopt}},
        {"[]", [&] { api_list_connectors(client, scoped, 50, 0, kNone, "gcp"); },
         {"GET", "/api/connectors/?limit=50&offset=0&provider=gcp", "", "ws-1"}},
        // Zero and values above any cap are the caller's business; a given empty filter is still sent.
        {"[]", [&] { api_list_connectors(client, scoped, 0, 4294967295u, "", ""); },
         {"GET", "/api/connectors/?limit=0&offset=4294967295&status=&provider=", "", "ws-1"}},
        // A filter is one query value: "&" and "=" cannot add a parameter.
        {"[]", [&] { api_list_connectors(client, scoped, 1, 2, "a&limit=9", "x y"); },
         {"GET", "/api/connectors/?limit=1&offset=2&status=a%26limit%3D9&provider=x+y", "", "ws-1"}},
        {one, [&] { api_get_connector(client, scoped, "c1"); }, {"GET", "/api/connectors/c1", "", "ws-1"}},
        {one, [&] { api_get_connector(client, unscoped, "c/1?x"); },
         {"GET", "/api/connectors/c%2F1%3Fx", "", std::nullopt}},
        {R"({"valid":true})", [&] { api_test_connector(client, scoped, "c1"); },
         {"POST", "/api/connectors/c1/test", "", "ws-1"}},
    };
    // Each call runs against the reply set just before it, and the last recorded request is then
    // compared with the expected one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.target);
        backend.reply_json(c.reply);
        c.call();
        // Even the test POST has an empty body here. Its missing Content-Type is checked in
        // bodiless_post_test.cpp instead of by expect_request.
        expect_request(backend.last_request(), c.request, "tok");
    }
}

TEST(ConnectorCalls, ConnectorAnswersDecodeUnderTheCatalogueRules) {
    CatalogueBackend backend;
    const Auth auth{"t", "w"};
    struct Case {
        std::string reply;
        std::string outcome;
    };
    // Keys may come in any order, and unknown keys, including the nested "secret" object, are
    // dropped. A three-value array, a null name, a numeric status, a duplicated key and text that
    // is not JSON each fail.
    const Case cases[] = {
        {R"({"id":"c","name":"N","status":"error","provider":"aws"})",
         R"({"id":"c","name":"N","status":"error","provider":"aws"})"},
        {R"({"provider":"gcp","name":"N","id":"c"})", R"({"id":"c","name":"N","status":null,"provider":"gcp"})"},
        {R"({"id":"c","name":"N","status":null,"provider":null,"created_at":"2024","secret":{"key":"k"}})",
         R"({"id":"c","name":"N","status":null,"provider":null})"},
        // The array form takes the values in declared order: status before provider.
        {R"(["c","N","healthy","aws"])", R"({"id":"c","name":"N","status":"healthy","provider":"aws"})"},
        {R"(["c","N","healthy"])", kDecodeFailure},
        {R"({"id":"c"})", kDecodeFailure},
        {R"({"id":"c","name":null})", kDecodeFailure},
        {R"({"id":"c","name":"N","status":3})", kDecodeFailure},
        {R"({"id":"c","name":"N","status":"a","status":"b"})", kDecodeFailure},
        {"not json", kDecodeFailure},
    };
    for (const auto& c : cases) {
        backend.reply_json(c.reply);
        EXPECT_EQ(outcome_of([&] { return api_get_connector(backend.client(), auth, "c"); }), c.outcome) << c.reply;
    }
}

// The list decodes as a plain array of ConnectorSummary entries.
TEST(ConnectorCalls, TheListIsAnArrayOfSummariesAndOneBadEntryFailsIt) {
    CatalogueBackend backend;
    const auto list = [&] { return api_list_connectors(backend.client(), Auth{"t", "w"}, 50, 0, kNone, kNone); };
    backend.reply_json("[]");
    EXPECT_EQ(outcome_of(list), "[]");
    // Entry order is kept, missing optionals become null, and the unknown key "x" holding an array
    // is dropped.
    backend.reply_json(R"([{"id":"b","name":"B","status":"degraded"},{"id":"a","name":"A","provider":"aws","x":[]}])");
    EXPECT_EQ(outcome_of(list), R"([{"id":"b","name":"B","status":"degraded","provider":null},)"
                                R"({"id":"a","name":"A","status":null,"provider":"aws"}])");
    // One entry lacking a name fails the whole list, as does an object that wraps the array.
    for (const char* bad : {R"([{"id":"a","name":"A"},{"id":"b"}])", R"({"connectors":[{"id":"a","name":"A"}]})"}) {
        backend.reply_json(bad);
        EXPECT_EQ(outcome_of(list), kDecodeFailure) << bad;
    }
}

// "valid" must be a JSON boolean: the string "true", the number 1 and null all fail, and so does a
// reply without the key. The message is optional, and latency_ms is dropped. The array form maps
// by position, so [true,"ok"] gives valid true with message "ok".
TEST(ConnectorCalls, TestAnswerNeedsABooleanVerdict) {
    CatalogueBackend backend;
    const auto test = [&] { return api_test_connector(backend.client(), Auth{"t", std::nullopt}, "c"); };
    struct Case {
        std::string reply;
        std::string outcome;
    };
    const Case cases[] = {
        {R"({"valid":false})", R"({"valid":false,"message":null})"},
        {R"({"valid":true,"message":"reachable","latency_ms":12})", R"({"valid":true,"message":"reachable"})"},
        {R"({"valid":false,"message":null})", R"({"valid":false,"message":null})"},
        {R"([true,"ok"])", R"({"valid":true,"message":"ok"})"},
        {R"({"valid":"true"})", kDecodeFailure},
        {R"({"valid":1})", kDecodeFailure},
        {R"({"valid":null})", kDecodeFailure},
        {R"({"message":"no verdict"})", kDecodeFailure},
    };
    for (const auto& c : cases) {
        backend.reply_json(c.reply);
        EXPECT_EQ(outcome_of(test), c.outcome) << c.reply;
    }
}

// A 404 with a text body is Kind::ApiError and keeps the status 404. A 401 is TokenExpired for
// both the GET list and the POST test.
TEST(ConnectorCalls, FailedAnswersBecomeTheirClientErrors) {
    CatalogueBackend backend;
    backend.reply(testing::FakeReply::text("connector not found", 404));
    ClientError missing = client_error_of([&] { api_get_connector(backend.client(), Auth{"t", "w"}, "c"); });
    EXPECT_EQ(missing.kind(), ClientError::Kind::ApiError);
    EXPECT_EQ(missing.status(), 404);
    backend.reply(testing::FakeReply::json("[]", 401));
    EXPECT_EQ(client_error_of([&] { api_list_connectors(backend.client(), Auth{"t", "w"}, 50, 0, kNone, kNone); }).kind(),
              ClientError::Kind::TokenExpired);
    EXPECT_EQ(client_error_of([&] { api_test_connector(backend.client(), Auth{"t", "w"}, "c"); }).kind(),
              ClientError::Kind::TokenExpired);
}

TEST(ConnectorCalls, AnIdThatCannotBeASegmentIsRefusedBeforeAnyRequest) {
    CatalogueBackend backend;
    // Both calls refuse all three ids with InvalidId, even when given a default-constructed Auth.
    for (const std::string id : {"", ".", ".."}) {
        EXPECT_THROW(api_get_connector(backend.client(), Auth{}, id), InvalidId);
        try {
            api_test_connector(backend.client(), Auth{}, id);
            ADD_FAILURE() << "accepted \"" << id << "\"";
        } catch (const InvalidId& e) {
            // The POST test call names connector_id in its message, the same as the get call it
            // shares the id with.
            EXPECT_STREQ(e.what(), "invalid connector_id: must be a non-empty id");
        }
    }
    // No request was recorded, so the refusal happens before sending.
    EXPECT_EQ(backend.request_count(), 0u);
}

// The pretty output lists keys in declared order. Both ConnectorSummary optionals and the
// verdict's message are written as null, never left out.
TEST(ConnectorWrittenForms, EveryKeyIsWrittenInDeclaredOrder) {
    const Connector connector{"c1", "Prod AWS", "healthy", "aws"};
    EXPECT_EQ(serde::to_text(connector, serde::Style::Pretty),
              "{\n  \"id\": \"c1\",\n  \"name\": \"Prod AWS\",\n  \"status\": \"healthy\",\n  \"provider\": \"aws\"\n}");
    const ConnectorSummary bare{"c2", "Jira", std::nullopt, std::nullopt};
    EXPECT_EQ(serde::to_text(bare, serde::Style::Pretty),
              "{\n  \"id\": \"c2\",\n  \"name\": \"Jira\",\n  \"status\": null,\n  \"provider\": null\n}");
    const ValidateConnectorResponse verdict{false, std::nullopt};
    EXPECT_EQ(serde::to_text(verdict, serde::Style::Pretty), "{\n  \"valid\": false,\n  \"message\": null\n}");
}

}  // namespace
}  // namespace vantrel::api
