// The component and release calls: what each sends, how the answers decode, and the written forms.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/components.hpp"
#include "catalogue_backend.hpp"

namespace vantrel::api {
namespace {

using catalogue_test::CatalogueBackend;
using testing::client_error_of;
using catalogue_test::expect_request;
using catalogue_test::ExpectedRequest;
using catalogue_test::kDecodeFailure;
using catalogue_test::outcome_of;

// Each case pairs a reply its call can decode with the request that call must send, so only the
// request side is checked here. The recorded request is the last one the fake backend saw, which
// is why each case's call runs before the next reply is set.
TEST(ComponentCalls, EachCallSendsItsRequest) {
    CatalogueBackend backend;
    const ApiClient& client = backend.client();
    // Cases built on `scoped` expect the header X-Workspace-ID to be "ws-1". The case built on
    // Auth{"tok", nullopt} expects that header to be absent.
    const Auth scoped{"tok", "ws-1"};
    // `none` omits the search parameter. An empty string is still sent as "search=", as the first
    // and third cases show.
    const std::optional<std::string> none;
    struct Case {
        std::string reply;
        std::function<void()> call;
        ExpectedRequest request;
    };
    // These are the smallest bodies the two get calls decode: a component needs id and name, while
    // a release needs only id (see the decode tests below).
    const std::string component = R"({"id":"c1","name":"api"})";
    const std::string release = R"({"id":"r1"})";
    const std::vector<Case> cases = {
        {"[]", [&] { api_list_components(client, scoped, 50, 0, none); },
         {"GET", "/api/components/?limit=50&offset=0", "", "ws-1"}},
        {"[]", [&] { api_list_components(client, scoped, 50, 0, "auth"); },
         {"GET", "/api/components/?limit=50&offset=0&search=auth", "", "ws-1"}},
        {"[]", [&] { api_list_components(client, scoped, 50, 0, ""); },
         {"GET", "/api/components/?limit=50&offset=0&search=", "", "ws-1"}},
        {"[]", [&] { api_list_components(client, Auth{"tok", std::nullopt}, 7, 3, "a b&c"); },
         {"GET", "/api/components/?limit=7&offset=3&search=a+b%26c", "", std::nullopt}},
        {component, [&] { api_get_component(client, scoped, "c1"); }, {"GET", "/api/components/c1", "", "ws-1"}},
        {"[]", [&] { api_list_component_deployments(client, scoped, "c1", 20, 40); },
         {"GET", "/api/components/c1/deployments?limit=20&offset=40", "", "ws-1"}},
        {"[]", [&] { api_list_component_deployments(client, scoped, "c/1", 0, 0); },
         {"GET", "/api/components/c%2F1/deployments?limit=0&offset=0", "", "ws-1"}},
        {"[]", [&] { api_list_component_releases(client, scoped, "c1"); },
         {"GET", "/api/component-releases/component/c1", "", "ws-1"}},
        // An id holding "/" or "?" stays one segment.
        {"[]", [&] { api_list_component_releases(client, scoped, "c/1?x"); },
         {"GET", "/api/component-releases/component/c%2F1%3Fx", "", "ws-1"}},
        {release, [&] { api_get_component_release(client, scoped, "r1"); },
         {"GET", "/api/component-releases/r1", "", "ws-1"}},
    };
    for (const auto& c : cases) {
        // Any failure is labelled with the expected target, so a failing row in the table can be
        // told apart from the others.
        SCOPED_TRACE(c.request.target);
        // The reply goes in before the call because CatalogueBackend answers with whatever reply
        // is current when the request arrives.
        backend.reply_json(c.reply);
        c.call();
        // "tok" is the bearer token carried by every case's Auth. For these GETs, expect_request
        // also checks that the body is empty and that no Content-Type is sent.
        expect_request(backend.last_request(), c.request, "tok");
    }
}

// The reply text and the expected outcome_of string, shared by the component and release decode
// tests.
struct DecodeCase {
    std::string reply;
    std::string outcome;  // the decoded record written compact, or the caller's failure text
};

// Absent optional fields are written as null, and unknown keys such as created_at are dropped. A
// missing name, or a description that is not a string or null, gives kDecodeFailure.
TEST(ComponentCalls, ComponentAnswersDecodeUnderTheCatalogueRules) {
    CatalogueBackend backend;
    const Auth auth{"t", "w"};
    const DecodeCase cases[] = {
        {R"({"id":"c","name":"api","component_type":"service","description":"The API"})",
         R"({"id":"c","name":"api","component_type":"service","description":"The API"})"},
        {R"({"id":"c","name":"api"})", R"({"id":"c","name":"api","component_type":null,"description":null})"},
        {R"({"id":"c","name":"api","component_type":null,"description":null,"created_at":"x"})",
         R"({"id":"c","name":"api","component_type":null,"description":null})"},
        {R"({"id":"c"})", kDecodeFailure},
        {R"({"id":"c","name":"api","description":false})", kDecodeFailure},
    };
    for (const auto& c : cases) {
        backend.reply_json(c.reply);
        EXPECT_EQ(outcome_of([&] { return api_get_component(backend.client(), auth, "c"); }), c.outcome) << c.reply;
    }

    // The same list call is reused for every reply below, so only the backend's answer changes
    // between checks.
    const auto list = [&] { return api_list_components(backend.client(), auth, 50, 0, std::nullopt); };
    // Entries come back in the order sent (b before a), and each missing optional field is filled
    // with null.
    backend.reply_json(R"([{"id":"b","name":"B","component_type":"lib"},{"id":"a","name":"A"}])");
    EXPECT_EQ(outcome_of(list), R"([{"id":"b","name":"B","component_type":"lib","description":null},)"
                                R"({"id":"a","name":"A","component_type":null,"description":null}])");
    // A single entry that lacks a name fails the whole list. An object wrapping an array is not
    // accepted as a list either.
    for (const char* bad : {R"([{"id":"a","name":"A"},{"id":"b"}])", R"({"items":[]})"}) {
        backend.reply_json(bad);
        EXPECT_EQ(outcome_of(list), kDecodeFailure) << bad;
    }
    // An empty array decodes to an empty list, not to a failure.
    backend.reply_json("[]");
    EXPECT_EQ(outcome_of(list), "[]");
}

// Entries from the component deployments list need only an id. Status, environment_id and
// deployed_at default to null, and the extra key "x" is dropped.
TEST(ComponentCalls, ComponentDeploymentEntriesNeedOnlyAnId) {
    CatalogueBackend backend;
    const auto list = [&] { return api_list_component_deployments(backend.client(), Auth{"t", "w"}, "c", 50, 0); };
    backend.reply_json(R"([{"id":"d1"},)"
                       R"({"id":"d2","status":"running","environment_id":"e1","deployed_at":"2024-05-01T10:00:00Z","x":1}])");
    EXPECT_EQ(outcome_of(list),
              R"([{"id":"d1","status":null,"environment_id":null,"deployed_at":null},)"
              R"({"id":"d2","status":"running","environment_id":"e1","deployed_at":"2024-05-01T10:00:00Z"}])");
    // Each of these fails the whole list: an entry with no id, deployed_at given as a number
    // instead of a string, and a single object instead of an array.
    for (const char* bad : {R"([{"id":"d1"},{"status":"running"}])", R"([{"id":"d1","deployed_at":1714557600}])",
                            R"({"id":"d1"})"}) {
        backend.reply_json(bad);
        EXPECT_EQ(outcome_of(list), kDecodeFailure) << bad;
    }
}

TEST(ReleaseCalls, ReleaseAnswersDecodeUnderTheCatalogueRules) {
    CatalogueBackend backend;
    const Auth auth{"t", std::nullopt};
    // Object keys may come in any order, but the output always follows id, version, status,
    // created_at, notes. The array form must hold all five values, and four fails. A null or
    // numeric id, a numeric version, a duplicated key and text after the object each give
    // kDecodeFailure.
    const DecodeCase cases[] = {
        {R"({"id":"r"})", R"({"id":"r","version":null,"status":null,"created_at":null,"notes":null})"},
        {R"({"id":"r","version":null,"status":null,"created_at":null,"notes":null})",
         R"({"id":"r","version":null,"status":null,"created_at":null,"notes":null})"},
        {R"({"notes":"Fixes","id":"r","version":"1.2.0","created_at":"2024-01-02"})",
         R"({"id":"r","version":"1.2.0","status":null,"created_at":"2024-01-02","notes":"Fixes"})"},
        // The array form: the fourth value is the creation time, the fifth the notes.
        {R"(["r","1.0","released","2024-01-02","First"])",
         R"({"id":"r","version":"1.0","status":"released","created_at":"2024-01-02","notes":"First"})"},
        {R"(["r","1.0","released","2024-01-02"])", kDecodeFailure},
        {R"({"version":"1.0"})", kDecodeFailure},
        {R"({"id":5})", kDecodeFailure},
        {R"({"id":null})", kDecodeFailure},
        {R"({"id":"r","version":1.0})", kDecodeFailure},
        {R"({"id":"r","id":"s"})", kDecodeFailure},
        {R"({"id":"r"} {})", kDecodeFailure},
    };
    for (const auto& c : cases) {
        backend.reply_json(c.reply);
        // The release id passed here is fixed, so only the reply varies from case to case.
        EXPECT_EQ(outcome_of([&] { return api_get_component_release(backend.client(), auth, "r"); }), c.outcome)
            << c.reply;
    }
}

// The list entry has no notes field, so a "notes" key in an object is dropped. For the same reason
// a four-value array decodes (["r1","1.0",null,"2024-01-01"] gives id r1, version 1.0, status null
// and the fourth value as created_at), while a five-value array fails.
TEST(ReleaseCalls, TheListDropsNotesAndOneBadEntryFailsIt) {
    CatalogueBackend backend;
    const auto list = [&] { return api_list_component_releases(backend.client(), Auth{"t", "w"}, "c"); };
    backend.reply_json(R"([{"id":"r2","version":"2.0","status":"draft","created_at":"2024-02-01","notes":"n"},)"
                       R"(["r1","1.0",null,"2024-01-01"]])");
    EXPECT_EQ(outcome_of(list), R"([{"id":"r2","version":"2.0","status":"draft","created_at":"2024-02-01"},)"
                                R"({"id":"r1","version":"1.0","status":null,"created_at":"2024-01-01"}])");
    backend.reply_json("[]");
    EXPECT_EQ(outcome_of(list), "[]");
    // Any of these replies fails the whole list: one entry lacking an id, an object wrapping the
    // array, or an array entry with one value too many.
    for (const char* bad : {R"([{"id":"r1"},{"version":"2.0"}])", R"({"releases":[]})",
                            R"([["r1","1.0",null,"2024-01-01","notes"]])"}) {
        backend.reply_json(bad);
        EXPECT_EQ(outcome_of(list), kDecodeFailure) << bad;
    }
}

// A 404 with a text body becomes a ClientError whose text is "API error 404: " followed by the
// body. A 401 maps to Kind::TokenExpired even when its body is valid JSON.
TEST(ComponentCalls, FailedAnswersBecomeTheirClientErrors) {
    CatalogueBackend backend;
    const Auth auth{"t", "w"};
    backend.reply(testing::FakeReply::text("Not Found", 404));
    EXPECT_EQ(client_error_of([&] { api_get_component(backend.client(), auth, "c"); }).text(), "API error 404: Not Found");
    EXPECT_EQ(client_error_of([&] { api_get_component_release(backend.client(), auth, "r"); }).status(), 404);
    backend.reply(testing::FakeReply::json("[]", 401));
    EXPECT_EQ(client_error_of([&] { api_list_components(backend.client(), auth, 1, 0, std::nullopt); }).kind(),
              ClientError::Kind::TokenExpired);
    EXPECT_EQ(client_error_of([&] { api_list_component_releases(backend.client(), auth, "c"); }).kind(),
              ClientError::Kind::TokenExpired);
}

// Every call that puts an id in the path rejects "", "." and ".." with InvalidId.
TEST(ComponentCalls, AnIdThatCannotBeASegmentIsRefusedBeforeAnyRequest) {
    CatalogueBackend backend;
    const Auth auth{"t", "w"};
    struct Case {
        std::function<void(const std::string&)> call;
        std::string text;
    };
    const std::vector<Case> cases = {
        {[&](const std::string& id) { api_get_component(backend.client(), auth, id); },
         "invalid component_id: must be a non-empty id"},
        {[&](const std::string& id) { api_list_component_deployments(backend.client(), auth, id, 50, 0); },
         "invalid component_id: must be a non-empty id"},
        {[&](const std::string& id) { api_list_component_releases(backend.client(), auth, id); },
         "invalid component_id: must be a non-empty id"},
        {[&](const std::string& id) { api_get_component_release(backend.client(), auth, id); },
         "invalid release_id: must be a non-empty id"},
    };
    for (const auto& c : cases) {
        // Each bad id goes through every call. Reaching ADD_FAILURE means the call returned
        // instead of throwing.
        for (const std::string id : {"", ".", ".."}) {
            try {
                c.call(id);
                ADD_FAILURE() << "accepted \"" << id << "\"";
            } catch (const InvalidId& e) {
                // The message names the parameter: component_id for the three component calls, and
                // release_id for the release lookup.
                EXPECT_EQ(e.what(), c.text);
            }
        }
    }
    // A count of zero after all twelve attempts shows the id is checked before anything is sent.
    EXPECT_EQ(backend.request_count(), 0u);
}

// The pretty style writes two-space indents, one key per line, and null for an absent status. It
// escapes the newline and the quotes inside notes.
TEST(ReleaseWrittenForms, CreationTimeIsWrittenBeforeTheNotes) {
    const Release release{"r1", "1.0.0", std::nullopt, "2024-01-02T03:04:05Z", "Line one\nLine \"two\""};
    EXPECT_EQ(serde::to_text(release, serde::Style::Pretty),
              "{\n"
              "  \"id\": \"r1\",\n"
              "  \"version\": \"1.0.0\",\n"
              "  \"status\": null,\n"
              "  \"created_at\": \"2024-01-02T03:04:05Z\",\n"
              "  \"notes\": \"Line one\\nLine \\\"two\\\"\"\n"
              "}");
}

}  // namespace
}  // namespace vantrel::api
