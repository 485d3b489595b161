// The workspace calls: what each sends, how the answers decode, and the written forms.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/workspaces.hpp"
#include "catalogue_backend.hpp"

namespace vantrel::api {
namespace {

using catalogue_test::CatalogueBackend;
using testing::client_error_of;
using catalogue_test::expect_request;
using catalogue_test::ExpectedRequest;
using catalogue_test::kDecodeFailure;
using catalogue_test::outcome_of;

// The workspace is already written with the canonical keys in declared order. It therefore serves
// both as a success reply and as its own expected compact decoding.
const char* const kWorkspace = R"({"id":"w1","name":"Acme","is_active":true,"subscription_tier":"pro"})";
const char* const kUsers = R"({"users":[{"id":"u1","email":"a@example.com"}]})";

// Only the member list carries a workspace, and that workspace is the id from its own path. The
// other calls take just a token, and their expected requests have no workspace.
TEST(WorkspaceCalls, EachCallSendsItsRequestAndOnlyTheMemberListIsScoped) {
    CatalogueBackend backend;
    const ApiClient& client = backend.client();
    // Each case holds the reply to stage, the call that consumes it, and the request the backend
    // should record for it.
    struct Case {
        std::string reply;
        std::function<void()> call;
        ExpectedRequest request;
    };
    const std::vector<Case> cases = {
        {"[]", [&] { api_list_workspaces(client, "tok"); }, {"GET", "/api/workspaces/", "", std::nullopt}},
        {kWorkspace, [&] { api_get_workspace(client, "tok", "w1"); }, {"GET", "/api/workspaces/w1", "", std::nullopt}},
        // An id is always one encoded segment: a slash or a question mark cannot reach another resource.
        {kWorkspace, [&] { api_get_workspace(client, "tok", "w/1?x=y"); },
         {"GET", "/api/workspaces/w%2F1%3Fx%3Dy", "", std::nullopt}},
        {kWorkspace, [&] { api_switch_workspace(client, "tok", "w 2"); },
         {"POST", "/api/workspaces/w%202/switch", "", std::nullopt}},
        {kUsers, [&] { api_list_workspace_users(client, "tok", "w3"); }, {"GET", "/api/workspaces/w3/users", "", "w3"}},
    };
    for (const auto& c : cases) {
        // Failures are labelled with the expected target, so a failing case can be told apart
        // inside the loop.
        SCOPED_TRACE(c.request.target);
        backend.reply_json(c.reply);
        c.call();
        expect_request(backend.last_request(), c.request, "tok");
    }
}

TEST(WorkspaceCalls, WorkspaceAnswersDecodeUnderTheCatalogueRules) {
    CatalogueBackend backend;
    // This is an open object prefix with id and name already set, so a case can append more fields
    // and close it.
    const std::string w = R"({"id":"w","name":"N",)";
    struct Case {
        std::string reply;
        // The compact text of the decoded record, or kDecodeFailure when decoding must fail.
        std::string outcome;  // the decoded record written compact, or the caller's failure text
    };
    // Accepted: snake_case keys, the aliases oid, isActive and subscriptionTier, missing or null
    // optional fields (both null), unknown keys even when nested or cased differently as "Name",
    // and a four-item positional array. Refused: id and oid together, is_active and isActive
    // together, a missing name, a non-string or null id, a string where a bool belongs, a
    // three-item array, trailing text, an empty body, and a record wrapped in an array.
    const Case cases[] = {
        {kWorkspace, R"({"id":"w1","name":"Acme","is_active":true,"subscription_tier":"pro"})"},
        {R"({"oid":"o1","name":"N","isActive":false,"subscriptionTier":"free"})",
         R"({"id":"o1","name":"N","is_active":false,"subscription_tier":"free"})"},
        {R"({"id":"w","name":"N"})", R"({"id":"w","name":"N","is_active":null,"subscription_tier":null})"},
        {w + R"("is_active":null,"subscription_tier":null})",
         R"({"id":"w","name":"N","is_active":null,"subscription_tier":null})"},
        {w + R"("created_at":{"nested":[1,{"x":null}]},"Name":5})",
         R"({"id":"w","name":"N","is_active":null,"subscription_tier":null})"},
        {R"( ["w","N",true,null] )", R"({"id":"w","name":"N","is_active":true,"subscription_tier":null})"},
        {R"({"id":"w","oid":"o","name":"N"})", kDecodeFailure},
        {w + R"("is_active":true,"isActive":false})", kDecodeFailure},
        {R"({"id":"w"})", kDecodeFailure},
        {R"({"id":7,"name":"N"})", kDecodeFailure},
        {R"({"id":null,"name":"N"})", kDecodeFailure},
        {w + R"("is_active":"true"})", kDecodeFailure},
        {R"(["w","N",true])", kDecodeFailure},
        {std::string(kWorkspace) + " x", kDecodeFailure},
        {"", kDecodeFailure},
        {"[" + std::string(kWorkspace) + "]", kDecodeFailure},
    };
    // Every reply goes through both get and switch, and the two must give the same outcome.
    for (const auto& c : cases) {
        backend.reply_json(c.reply);
        EXPECT_EQ(outcome_of([&] { return api_get_workspace(backend.client(), "t", "w"); }), c.outcome) << c.reply;
        EXPECT_EQ(outcome_of([&] { return api_switch_workspace(backend.client(), "t", "w"); }), c.outcome) << c.reply;
    }
}

TEST(WorkspaceCalls, TheListIsAnArrayOfSummariesAndOneBadEntryFailsIt) {
    CatalogueBackend backend;
    const auto list = [&] { return api_list_workspaces(backend.client(), "t"); };
    // Whitespace around an empty array is accepted.
    backend.reply_json(" [ ] ");
    EXPECT_EQ(outcome_of(list), "[]");
    // Aliases and unknown keys are handled per entry. The list keeps the order of the answer, with
    // b before a.
    backend.reply_json(R"([{"id":"b","name":"B","isActive":true},{"oid":"a","name":"A","extra":1}])");
    EXPECT_EQ(outcome_of(list), R"([{"id":"b","name":"B","is_active":true,"subscription_tier":null},)"
                                R"({"id":"a","name":"A","is_active":null,"subscription_tier":null}])");
    // A single entry without a name fails the whole list, and so do an object wrapper and a bare
    // null.
    for (const char* bad : {R"([{"id":"a","name":"A"},{"id":"b"}])", R"({"workspaces":[]})", "null"}) {
        backend.reply_json(bad);
        EXPECT_EQ(outcome_of(list), kDecodeFailure) << bad;
    }
}

// The member id may come as userId, user_id or id. Other fields may be snake_case or camelCase.
// Unknown fields such as role are dropped.
TEST(WorkspaceCalls, MemberListAcceptsTheIdAliasesAndNeedsEveryEmail) {
    CatalogueBackend backend;
    const auto users = [&] { return api_list_workspace_users(backend.client(), "t", "w"); };
    backend.reply_json(R"({"users":[{"userId":"u1","email":"a@x","firstName":"Ada","isActive":true,"role":"admin"},)"
                       R"({"user_id":"u2","email":"b@x","username":null,"last_name":"Lee"},)"
                       R"({"id":"u3","email":"c@x","first_name":"Cy","lastName":"Ng","is_active":false,"username":"cy"}]})");
    // Each member is written with all six keys in a fixed order, and an absent field is written as
    // null.
    EXPECT_EQ(outcome_of(users),
              R"({"users":[{"id":"u1","email":"a@x","username":null,"first_name":"Ada","last_name":null,"is_active":true},)"
              R"({"id":"u2","email":"b@x","username":null,"first_name":null,"last_name":"Lee","is_active":null},)"
              R"({"id":"u3","email":"c@x","username":"cy","first_name":"Cy","last_name":"Ng","is_active":false}]})");
    backend.reply_json(R"({"users":[]})");
    EXPECT_EQ(outcome_of(users), R"({"users":[]})");
    // Refused: a member without an email, a missing users key, a null users value, both userId and
    // user_id in one entry, and a bare array without the users wrapper.
    for (const char* bad : {R"({"users":[{"id":"u1","email":"a"},{"id":"u2"}]})", R"({})", R"({"users":null})",
                            R"({"users":[{"userId":"u","user_id":"v","email":"e"}]})", R"([{"id":"u","email":"e"}])"}) {
        backend.reply_json(bad);
        EXPECT_EQ(outcome_of(users), kDecodeFailure) << bad;
    }
}

TEST(WorkspaceCalls, FailedAnswersBecomeTheirClientErrors) {
    CatalogueBackend backend;
    // The body is typed as JSON, but the error text keeps it verbatim instead of pulling out its
    // detail field.
    backend.reply(testing::FakeReply::text(R"({"detail":"no such workspace"})", 404, "application/json"));
    ClientError missing = client_error_of([&] { api_get_workspace(backend.client(), "t", "nope"); });
    EXPECT_EQ(missing.kind(), ClientError::Kind::ApiError);
    EXPECT_EQ(missing.text(), R"(API error 404: {"detail":"no such workspace"})");

    // A 401 maps to TokenExpired for both get and switch, even when its body is a valid workspace.
    backend.reply(testing::FakeReply::json(kWorkspace, 401));
    EXPECT_EQ(client_error_of([&] { api_get_workspace(backend.client(), "t", "w"); }).kind(), ClientError::Kind::TokenExpired);
    EXPECT_EQ(client_error_of([&] { api_switch_workspace(backend.client(), "t", "w"); }).kind(),
              ClientError::Kind::TokenExpired);
}

// The three calls try nine ids between them, and every one is refused before a request is made.
// The request count of zero confirms it.
TEST(WorkspaceCalls, AnIdThatCannotBeASegmentIsRefusedBeforeAnyRequest) {
    CatalogueBackend backend;
    const std::vector<std::function<void(const std::string&)>> calls = {
        [&](const std::string& id) { api_get_workspace(backend.client(), "t", id); },
        [&](const std::string& id) { api_switch_workspace(backend.client(), "t", id); },
        [&](const std::string& id) { api_list_workspace_users(backend.client(), "t", id); },
    };
    for (const auto& call : calls) {
        for (const std::string id : {"", ".", ".."}) {
            try {
                call(id);
                ADD_FAILURE() << "accepted \"" << id << "\"";
            } catch (const InvalidId& e) {
                // The message names workspace_id for all three calls, including the member list.
                EXPECT_STREQ(e.what(), "invalid workspace_id: must be a non-empty id");
            }
        }
    }
    EXPECT_EQ(backend.request_count(), 0u);
}

TEST(WorkspaceWrittenForms, WorkspaceIsWrittenUnderItsOwnKeysInDeclaredOrder) {
    // From an answer that used every alias and left the tier out.
    const auto workspace = serde::from_text<Workspace>(R"({"isActive":false,"name":"Acme \"Ops\"","oid":"w1"})");
    // The record came from an answer that used aliases in a different order. It is written under
    // its own keys in declared order, and the embedded quotes are escaped.
    EXPECT_EQ(serde::to_text(workspace, serde::Style::Pretty),
              "{\n"
              "  \"id\": \"w1\",\n"
              "  \"name\": \"Acme \\\"Ops\\\"\",\n"
              "  \"is_active\": false,\n"
              "  \"subscription_tier\": null\n"
              "}");
}

TEST(WorkspaceWrittenForms, MembersAreWrittenCompactWithAllSixKeys) {
    const std::vector<WorkspaceUser> users = {
        {"u1", "ä@example.com", std::nullopt, "Zoë", std::nullopt, true},
        {"u2", "b@example.com", "bee", std::nullopt, "Line\nBreak", std::nullopt},
    };
    // The default style is compact. Non-ASCII text is written as it is, a newline inside a value
    // is escaped as \n, and every absent optional is written as null.
    EXPECT_EQ(serde::to_text(users),
              R"([{"id":"u1","email":"ä@example.com","username":null,"first_name":"Zoë","last_name":null,"is_active":true},)"
              R"({"id":"u2","email":"b@example.com","username":"bee","first_name":null,"last_name":"Line\nBreak","is_active":null}])");
}

}  // namespace
}  // namespace vantrel::api
