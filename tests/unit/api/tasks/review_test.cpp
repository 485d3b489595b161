// The review records (pending reviews, review packages, efforts found by reference) and their
// three calls: strict decoding, the written package, and the requests as sent.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "api/review.hpp"
#include "serde/decode.hpp"
#include "serde/write.hpp"
#include "support/api_calls.hpp"
#include "support/fake_backend.hpp"

namespace vantrel::api {
namespace {

using testing::client_error_of;

using nlohmann::json;
using testing::FakeBackend;
using testing::FakeReply;

// A stage with every member set, so a test can drop or change one member and see only that
// member's effect.
json full_stage() {
    return json{{"stage_name", "Design"},
                {"stage_order", 2},
                {"stage_id", "s2"},
                {"artifact_id", "a2"},
                {"artifact_family_id", "f2"},
                {"artifact_name", "Design doc"},
                {"artifact_kind", "inline_text"},
                {"version_label", "v3"},
                {"published_at", "2024-05-01T10:00:00Z"},
                {"content", {{"format", "markdown"}, {"content", "# D"}}},
                {"task_id", "t2"},
                {"task_title", "Draft design"},
                {"task_flow_id", "tf2"}};
}

// Wraps one stage in a package. nlohmann's dump gives compact text with keys in sorted order, and
// the text edits in later tests rely on that.
std::string package_with(const json& stage) {
    return json{{"effort_id", "e1"}, {"effort_name", "Checkout"}, {"stages", json::array({stage})}}.dump();
}

// Returns the DecodeError message, or "decoded" when parsing succeeds, so tests can compare exact
// messages. Other exception types pass through.
std::string package_failure(const std::string& body) {
    try {
        parse_review_package(body);
    } catch (const serde::DecodeError& e) {
        return e.message();
    }
    return "decoded";
}

// Does the same as package_failure for any type that serde::from_text decodes.
template <class T>
std::string failure(std::string_view body) {
    try {
        serde::from_text<T>(body);
    } catch (const serde::DecodeError& e) {
        return e.message();
    }
    return "decoded";
}

// The written form follows the record's declared member order, not the input order. Absent
// optional members are written as null, and unknown keys such as "x" and "owner" are dropped.
// content is kept as raw JSON: its object keys come out sorted (a before b, c before d), while
// array order (2, 1) is kept. stage_order is signed, so -1 decodes.
TEST(ReviewRecords, PackageIsWrittenInDeclaredOrderWithNulls) {
    // Members arrive in another order, with unknown keys at every level.
    const std::string body =
        R"({"stages":[{"task_flow_id":null,"content":{"b":[2,1],"a":{"d":true,"c":1.5}},"stage_id":"s1","x":{"y":1},)"
        R"("artifact_kind":"inline_text","artifact_name":"Spec","artifact_family_id":"f1","artifact_id":"a1",)"
        R"("stage_order":-1,"stage_name":"Discovery"}],"effort_name":"Checkout","effort_id":"e1","owner":"u"})";
    const ReviewPackage package = parse_review_package(body);
    ASSERT_EQ(package.stages.size(), 1u);
    EXPECT_EQ(package.stages[0].stage_order, -1);
    EXPECT_EQ(package.stages[0].task_id, std::nullopt);
    EXPECT_EQ(serde::to_text(package, serde::Style::Pretty),
              "{\n"
              "  \"effort_id\": \"e1\",\n"
              "  \"effort_name\": \"Checkout\",\n"
              "  \"stages\": [\n"
              "    {\n"
              "      \"stage_name\": \"Discovery\",\n"
              "      \"stage_order\": -1,\n"
              "      \"stage_id\": \"s1\",\n"
              "      \"artifact_id\": \"a1\",\n"
              "      \"artifact_family_id\": \"f1\",\n"
              "      \"artifact_name\": \"Spec\",\n"
              "      \"artifact_kind\": \"inline_text\",\n"
              "      \"version_label\": null,\n"
              "      \"published_at\": null,\n"
              "      \"content\": {\n"
              "        \"a\": {\n"
              "          \"c\": 1.5,\n"
              "          \"d\": true\n"
              "        },\n"
              "        \"b\": [\n"
              "          2,\n"
              "          1\n"
              "        ]\n"
              "      },\n"
              "      \"task_id\": null,\n"
              "      \"task_title\": null,\n"
              "      \"task_flow_id\": null\n"
              "    }\n"
              "  ]\n"
              "}");
    // An empty stage list is written as [] on the member's own line.
    const ReviewPackage empty = parse_review_package(R"({"effort_id":"e","effort_name":"n","stages":[]})");
    EXPECT_EQ(serde::to_text(empty, serde::Style::Pretty),
              "{\n  \"effort_id\": \"e\",\n  \"effort_name\": \"n\",\n  \"stages\": []\n}");
}

// content is required but nullable. A null is kept and written back as null, while a missing key
// refuses the whole package.
TEST(ReviewRecords, ContentMayBeNullButNotMissing) {
    json null_content = full_stage();
    null_content["content"] = nullptr;
    const ReviewPackage package = parse_review_package(package_with(null_content));
    EXPECT_TRUE(package.stages[0].content.is_null());
    // The default style is compact, with no spaces after colons or commas.
    EXPECT_NE(serde::to_text(package).find(R"("content":null,"task_id":"t2")"), std::string::npos);

    json no_content = full_stage();
    no_content.erase("content");
    EXPECT_EQ(package_failure(package_with(no_content)), "missing field `content`");
    // One stage with null content beside one without: still refused.
    const std::string two = json{{"effort_id", "e1"}, {"effort_name", "C"}, {"stages", {null_content, no_content}}}.dump();
    // Every stage is checked: a valid first stage does not excuse a later one that lacks content.
    EXPECT_EQ(package_failure(two), "missing field `content`");
}

TEST(ReviewRecords, RefusedPackages) {
    // stage_order must be an integer within signed 64-bit range, so a float, exponent form, quoted
    // number or 2^63 is refused.
    for (const char* order : {"2.0", "1e3", "\"2\"", "9223372036854775808"}) {
        std::string body = package_with(full_stage());
        // 15 is the length of "stage_order":2 as it appears in the compact dump of full_stage.
        body.replace(body.find("\"stage_order\":2"), 15, std::string("\"stage_order\":") + order);
        EXPECT_NE(package_failure(body), "decoded") << order;
    }
    json no_kind = full_stage();
    no_kind.erase("artifact_kind");
    EXPECT_EQ(package_failure(package_with(no_kind)), "missing field `artifact_kind`");
    json capital = full_stage();
    capital.erase("stage_id");
    // Keys match case-sensitively. "Stage_id" is skipped as unknown, which leaves stage_id
    // missing.
    capital["Stage_id"] = "s2";
    EXPECT_EQ(package_failure(package_with(capital)), "missing field `stage_id`");
    std::string twice = package_with(full_stage());
    // The repeat is inserted just ahead of the existing key, so the second occurrence is refused
    // whatever value the first held.
    twice.insert(twice.find("\"stage_id\""), R"("stage_id":"s0",)");
    EXPECT_EQ(package_failure(twice), "duplicate field `stage_id`");
    // A repeat fails even when the first value was null.
    std::string null_first = package_with(full_stage());
    null_first.insert(null_first.find("\"version_label\""), R"("version_label":null,)");
    EXPECT_EQ(package_failure(null_first), "duplicate field `version_label`");
    // stages is required. A null stages, a second JSON value after the package, and empty input
    // are refused.
    EXPECT_EQ(package_failure(R"({"effort_id":"e","effort_name":"n"})"), "missing field `stages`");
    EXPECT_NE(package_failure(R"({"effort_id":"e","effort_name":"n","stages":null})"), "decoded");
    EXPECT_NE(package_failure(R"({"effort_id":"e","effort_name":"n","stages":[]} {})"), "decoded");
    EXPECT_NE(package_failure(""), "decoded");
}

TEST(ReviewRecords, PendingReviewsAndReferenceMatches) {
    // A pending-review entry may omit review_requested_at, and may omit effort_id or give it as
    // null. stage_id is required, and the top level must be an array.
    const auto pending = serde::from_text<std::vector<PendingReviewArtifact>>(
        R"([{"id":"a","name":"Spec","artifact_kind":"inline_text","stage_id":"s","review_requested_at":"t"},)"
        R"({"id":"b","name":"N","artifact_kind":"k","stage_id":"s","effort_id":null,"review_status":"pending"}])");
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].effort_id, std::nullopt);
    EXPECT_EQ(pending[0].review_requested_at, "t");
    EXPECT_EQ(pending[1].effort_id, std::nullopt);
    EXPECT_TRUE(serde::from_text<std::vector<PendingReviewArtifact>>("[]").empty());
    EXPECT_NE(failure<std::vector<PendingReviewArtifact>>("{}"), "decoded");
    EXPECT_EQ(failure<std::vector<PendingReviewArtifact>>(R"([{"id":"a","name":"n","artifact_kind":"k"}])"),
              "missing field `stage_id`");

    // confidence is a float that accepts an integer or exponent form. A quoted confidence, a null
    // effort_name, and an absent or null matches are refused.
    const auto found = serde::from_text<FindEffortByRefResponse>(
        R"({"matches":[{"effort_id":"e","effort_name":"n","stage_id":"s","confidence":1},)"
        R"({"effort_id":"f","effort_name":"m","stage_id":"t","confidence":0.25e0}]})");
    ASSERT_EQ(found.matches.size(), 2u);
    EXPECT_EQ(found.matches[0].confidence, 1.0f);
    EXPECT_EQ(found.matches[1].confidence, 0.25f);
    EXPECT_TRUE(serde::from_text<FindEffortByRefResponse>(R"({"matches":[]})").matches.empty());
    for (const char* bad : {R"({})", R"({"matches":null})",
                            R"({"matches":[{"effort_id":"e","effort_name":"n","stage_id":"s","confidence":"1"}]})",
                            R"({"matches":[{"effort_id":"e","effort_name":null,"stage_id":"s","confidence":1}]})"}) {
        EXPECT_NE(failure<FindEffortByRefResponse>(bad), "decoded") << bad;
    }
}

// Each review call sends one GET with the bearer token and workspace headers, an empty body and no
// Content-Type. Ids are percent-encoded as one path segment ("e/1" becomes e%2F1), and query
// values are form-encoded (comma as %2C, space as +).
TEST(ReviewCalls, EachCallSendsItsRequestAndDecodesItsReply) {
    FakeBackend backend;
    const ApiClient client = new_api_client(backend.base_url(), 5, "");
    const Auth auth{"tok", "ws-1"};
    backend.on("GET", "/api/efforts/pending-reviews",
               FakeReply::json(R"([{"id":"a","name":"n","artifact_kind":"k","stage_id":"s","effort_id":"e"}])"));
    // Routes are patterns, so [^/]+ answers for any single effort-id segment.
    backend.on("GET", "/api/efforts/[^/]+/review-package", FakeReply::json(package_with(full_stage())));
    backend.on("GET", "/api/efforts/platform-refs/by-ref",
               FakeReply::json(R"({"matches":[{"effort_id":"e","effort_name":"n","stage_id":"s","confidence":0.5}]})"));

    struct Case {
        std::function<void()> call;
        std::string target;
    };
    // An empty stages string still sends "stages=" with no value, while nullopt leaves the query
    // out entirely.
    const Case cases[] = {
        {[&] { EXPECT_EQ(api_list_pending_reviews(client, auth).at(0).effort_id, "e"); }, "/api/efforts/pending-reviews"},
        {[&] { EXPECT_EQ(api_get_review_package(client, auth, "e1", std::nullopt).stages.at(0).task_flow_id, "tf2"); },
         "/api/efforts/e1/review-package"},
        {[&] { api_get_review_package(client, auth, "e1", std::string("Discovery,Design Review")); },
         "/api/efforts/e1/review-package?stages=Discovery%2CDesign+Review"},
        {[&] { api_get_review_package(client, auth, "e/1", std::string()); }, "/api/efforts/e%2F1/review-package?stages="},
        {[&] { EXPECT_EQ(api_find_effort_by_ref(client, auth, "https://x.io/o/r/tree/a b?c=1&d#f").matches.at(0).confidence,
                         0.5f); },
         "/api/efforts/platform-refs/by-ref?ref_url=https%3A%2F%2Fx.io%2Fo%2Fr%2Ftree%2Fa+b%3Fc%3D1%26d%23f"},
    };
    for (const Case& c : cases) {
        // Requests are cleared before each case, so a count of one shows the call made exactly one
        // request.
        backend.clear_requests();
        c.call();
        ASSERT_EQ(backend.request_count(), 1u) << c.target;
        const auto request = backend.last_request();
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.target, c.target);
        EXPECT_EQ(request.header("Authorization"), "Bearer tok");
        EXPECT_EQ(request.header("X-Workspace-ID"), "ws-1");
        EXPECT_EQ(request.body, "");
        EXPECT_FALSE(request.has_header("Content-Type"));
    }

    json no_content = full_stage();
    no_content.erase("content");
    // This registration answers later review-package calls with a stage that lacks content.
    backend.on("GET", "/api/efforts/[^/]+/review-package", FakeReply::json(package_with(no_content)));
    // A reply that fails decoding surfaces as a ClientError with a generic decoding text, not the
    // decoder's field message.
    EXPECT_EQ(client_error_of([&] { api_get_review_package(client, auth, "e1", std::nullopt); }).text(),
              "Network error: error decoding response body");
    backend.on("GET", "/api/efforts/pending-reviews", FakeReply::json("{}"));
    // A default Auth has no token or workspace, and the checks below show that both headers are
    // then left off.
    EXPECT_EQ(client_error_of([&] { api_list_pending_reviews(client, Auth{}); }).text(),
              "Network error: error decoding response body");
    EXPECT_FALSE(backend.last_request().has_header("Authorization"));
    EXPECT_FALSE(backend.last_request().has_header("X-Workspace-ID"));
    // A 401 status maps to the TokenExpired kind even though the body is empty.
    backend.on("GET", "/api/efforts/platform-refs/by-ref", FakeReply::json("", 401));
    EXPECT_EQ(client_error_of([&] { api_find_effort_by_ref(client, auth, "u"); }).kind(),
              ClientError::Kind::TokenExpired);
}

}  // namespace
}  // namespace vantrel::api
