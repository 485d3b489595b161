// The environment calls: what each sends, how the answers decode, and the written form.

#include <string>

#include <gtest/gtest.h>

#include "api/environments.hpp"
#include "catalogue_backend.hpp"

namespace vantrel::api {
namespace {

using catalogue_test::CatalogueBackend;
using testing::client_error_of;
using catalogue_test::expect_request;
using catalogue_test::kDecodeFailure;
using catalogue_test::outcome_of;

// Both list calls use the one reply set just before them. The fourth field of each expected
// request is the workspace the Auth carried, and a nullopt workspace in the Auth is expected as
// nullopt there.
TEST(EnvironmentCalls, EachCallSendsItsRequest) {
    CatalogueBackend backend;
    backend.reply_json("[]");
    api_list_environments(backend.client(), Auth{"tok", "ws-1"});
    expect_request(backend.last_request(), {"GET", "/api/environments/", "", "ws-1"}, "tok");
    api_list_environments(backend.client(), Auth{"tok", std::nullopt});
    expect_request(backend.last_request(), {"GET", "/api/environments/", "", std::nullopt}, "tok");

    backend.reply_json(R"({"id":"e1","name":"prod"})");
    api_get_environment(backend.client(), Auth{"tok", "ws-1"}, "e1");
    expect_request(backend.last_request(), {"GET", "/api/environments/e1", "", "ws-1"}, "tok");
    // A slash inside the id is percent-encoded to %2F, so "../e1" stays one segment under
    // /api/environments/ and cannot climb to another path.
    api_get_environment(backend.client(), Auth{"tok", "ws-1"}, "../e1");
    expect_request(backend.last_request(), {"GET", "/api/environments/..%2Fe1", "", "ws-1"}, "tok");

    // Empty, "." and ".." cannot stand as one path segment, so each is refused with InvalidId. The
    // count checked below shows that none of them reached the backend.
    for (const std::string id : {"", ".", ".."}) {
        try {
            api_get_environment(backend.client(), Auth{"tok", "ws-1"}, id);
            ADD_FAILURE() << "accepted \"" << id << "\"";
        } catch (const InvalidId& e) {
            EXPECT_STREQ(e.what(), "invalid environment_id: must be a non-empty id");
        }
    }
    // Two list calls plus two get calls make 4. The three refused ids add nothing.
    EXPECT_EQ(backend.request_count(), 4u);
}

TEST(EnvironmentCalls, AnswersDecodeUnderTheCatalogueRules) {
    CatalogueBackend backend;
    const Auth auth{"t", "w"};
    // The lambdas make a new call each time they run, so each reply_json staged below is the one
    // that gets decoded.
    const auto list = [&] { return api_list_environments(backend.client(), auth); };
    const auto get = [&] { return api_get_environment(backend.client(), auth, "e"); };

    backend.reply_json("[]");
    EXPECT_EQ(outcome_of(list), "[]");
    // Unknown fields such as created_at are dropped, an explicit null status stays null, and an
    // array entry is read by position as id, name and status.
    backend.reply_json(R"([{"id":"e2","name":"staging","status":"active","created_at":"2024"},)"
                       R"({"id":"e1","name":"dev","status":null},["e3","prod",null]])");
    EXPECT_EQ(outcome_of(list), R"([{"id":"e2","name":"staging","status":"active"},)"
                                R"({"id":"e1","name":"dev","status":null},{"id":"e3","name":"prod","status":null}])");
    // Each of these fails the whole list: one entry without a name, an object wrapping the list
    // instead of a bare array, a numeric status, and a positional entry with only two items.
    for (const char* bad : {R"([{"id":"e1","name":"dev"},{"id":"e2"}])", R"({"environments":[]})",
                            R"([{"id":"e1","name":"dev","status":1}])", R"([["e1","dev"]])"}) {
        backend.reply_json(bad);
        EXPECT_EQ(outcome_of(list), kDecodeFailure) << bad;
    }

    // The order of keys in the answer does not matter, and a missing status decodes to null.
    backend.reply_json(R"({"name":"prod","id":"e"})");
    EXPECT_EQ(outcome_of(get), R"({"id":"e","name":"prod","status":null})");
    // A missing name, a key given twice and an array where an object is expected each fail to
    // decode.
    for (const char* bad : {R"({"id":"e"})", R"({"id":"e","name":"prod","name":"dev"})", "[]"}) {
        backend.reply_json(bad);
        EXPECT_EQ(outcome_of(get), kDecodeFailure) << bad;
    }
}

TEST(EnvironmentCalls, FailedAnswersBecomeTheirClientErrors) {
    CatalogueBackend backend;
    backend.reply(testing::FakeReply::text("gone", 404));
    // A plain-text 404 body is put into the error text as it was received.
    EXPECT_EQ(client_error_of([&] { api_get_environment(backend.client(), Auth{"t", "w"}, "e"); }).text(), "API error 404: gone");
    // A 401 maps to TokenExpired even though its body would have decoded as a valid empty list.
    backend.reply(testing::FakeReply::json("[]", 401));
    EXPECT_EQ(client_error_of([&] { api_list_environments(backend.client(), Auth{"t", "w"}); }).kind(),
              ClientError::Kind::TokenExpired);
}

TEST(EnvironmentWrittenForms, StatusIsAlwaysWritten) {
    const EnvironmentSummary env{"e1", "production", std::nullopt};
    // A null status is written out rather than left out, and the pretty style indents by two
    // spaces.
    EXPECT_EQ(serde::to_text(env, serde::Style::Pretty),
              "{\n  \"id\": \"e1\",\n  \"name\": \"production\",\n  \"status\": null\n}");
}

}  // namespace
}  // namespace vantrel::api
