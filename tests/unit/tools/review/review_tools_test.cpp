// The review tools against the fake backend: the roads of the branch lookup, the review package,
// pending reviews cut locally, and a branch linked to a stage.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/log_capture.hpp"
#include "tools/review/review.hpp"
#include "unit/tools/context/context_scene.hpp"

namespace vantrel::tools {

using state::ToolEntry;

namespace {

using nlohmann::json;
using testing::FakeReply;

// Tests for the review tools, each run through a signed-in scene against a fake backend that
// records requests. The branch lookup is checked road by road: an explicit effort_id fetches that
// effort, an address without "/tree/" is answered locally, stored references at kByRef come next,
// and only an empty stored lookup falls through to name scoring over active efforts. The review
// package, pending reviews and branch linking are checked for how they reshape backend records.
// kBranch is a tree address whose branch carries a ticket, and the helpers let each test pick the
// context and stub the stored lookup or the effort list.
constexpr const char* kBranch = "https://github.com/org/repo/tree/feature/PROJ-42-add-payment";
constexpr const char* kByRef = "/api/efforts/platform-refs/by-ref";

struct Scene : testing::ContextScene {
    Scene() { sign_in("tok", "ada@example.com", "ws-1"); }
    // Sets both active ids together; nullopt clears the field, so a test can run with no active
    // effort.
    void active(std::optional<std::string> effort, std::optional<std::string> stage) {
        context.write([&](state::UserContext& c) {
            c.active_effort_id = std::move(effort);
            c.active_stage_id = std::move(stage);
        });
    }
    // An empty match list is what sends the lookup on to name scoring.
    void no_stored_ref() { backend.on("GET", kByRef, FakeReply::json(R"({"matches":[]})")); }
    void active_efforts(std::string body) { backend.on("GET", "/api/efforts", FakeReply::json(std::move(body))); }
};

// An effort_id skips the address entirely, so even "not a url" works, and only that one effort is
// fetched. A reply without a name gives an empty effort_name, and the score is null.
TEST(FindEffortForBranch, DirectRoadFetchesOnlyTheNamedEffort) {
    Scene scene;
    scene.backend.on("GET", "/api/efforts/e7", FakeReply::json(R"({"id":"e7"})"));
    EXPECT_EQ(scene.run(find_effort_for_branch_tool(), {{"branch_url", "not a url"}, {"effort_id", "e7"}}),
              R"({
  "requires_confirmation": false,
  "matched": {
    "effort_id": "e7",
    "effort_name": "",
    "match_method": "direct",
    "score": null
  },
  "instruction": "Effort resolved directly from the provided ID."
})");
    EXPECT_EQ(scene.paths_requested(), (std::vector<std::string>{"GET /api/efforts/e7"}));
}

// The "/tree/" check is case-sensitive, so "Tree" fails before any request; the answer keeps its
// keys in a fixed order rather than sorted.
TEST(FindEffortForBranch, UrlWithoutTreeIsAnsweredWithoutBackend) {
    Scene scene;
    const std::string url = "https://github.com/org/repo/Tree/x";
    auto answer = scene.answer(find_effort_for_branch_tool(), {{"branch_url", url}});
    EXPECT_EQ(Scene::keys(answer), (std::vector<std::string>{"requires_confirmation", "reason", "instruction"}));
    EXPECT_EQ(answer["reason"],
              "branch_url does not contain '/tree/' — expected a GitHub branch URL like "
              "'https://github.com/org/repo/tree/branch-name', got: '" + url + "'");
    EXPECT_EQ(answer["instruction"],
              "Provide a full GitHub branch URL in the format 'https://github.com/org/repo/tree/branch-name'.");
    EXPECT_EQ(scene.backend.request_count(), 0U);
}

// The token check comes first, so a bad address still yields the sign-in error rather than the
// address error.
TEST(FindEffortForBranch, TokenComesBeforeEveryRoad) {
    testing::ContextScene scene;  // nobody signed in
    EXPECT_EQ(scene.run(find_effort_for_branch_tool(), {{"branch_url", "no-tree"}}),
              R"({"error": "Not authenticated — run vantrel_login first"})");
}

// A single stored match is accepted as exact_ref with its stage, and its confidence becomes the
// score, written 1.0. The whole address is form-encoded into ref_url: ":", "/", "?", "=", "&", "~"
// and "," become percent escapes and the space becomes "+". The request carries the session's
// token and workspace as headers.
TEST(FindEffortForBranch, OneStoredReferenceIsTheMatchWithItsStageAndConfidence) {
    Scene scene;
    const std::string url = "https://github.com/org/repo/tree/x?a=1&b=c d~e,f";
    scene.backend.on("GET", kByRef,
                     FakeReply::json(R"({"matches":[{"effort_id":"e1","effort_name":"Pay","stage_id":"s1","confidence":1}]})"));
    EXPECT_EQ(scene.run(find_effort_for_branch_tool(), {{"branch_url", url}}), R"({
  "requires_confirmation": false,
  "matched": {
    "effort_id": "e1",
    "effort_name": "Pay",
    "match_method": "exact_ref",
    "score": 1.0,
    "stage_id": "s1"
  },
  "instruction": "Effort matched by stored platform reference. Call get_review_package with the returned effort_id to fetch review context."
})");
    const auto request = scene.backend.last_request();
    EXPECT_EQ(request.query, "ref_url=https%3A%2F%2Fgithub.com%2Forg%2Frepo%2Ftree%2Fx%3Fa%3D1%26b%3Dc+d%7Ee%2Cf");
    EXPECT_EQ(request.header("X-Workspace-ID"), "ws-1");
    EXPECT_EQ(request.header("Authorization"), "Bearer tok");
}

// More than one stored match always asks the user, listing them in backend order with no
// re-sorting by confidence, and each confidence is kept as the score.
TEST(FindEffortForBranch, SeveralStoredReferencesAskTheUserInBackendOrder) {
    Scene scene;
    scene.backend.on("GET", kByRef, FakeReply::json(R"({"matches":[
        {"effort_id":"e2","effort_name":"B","stage_id":"s2","confidence":0.95},
        {"effort_id":"e1","effort_name":"A","stage_id":"s1","confidence":0.5},
        {"effort_id":"e3","effort_name":"C","stage_id":"s3","confidence":0.25}]})"));
    auto answer = scene.answer(find_effort_for_branch_tool(), {{"branch_url", kBranch}});
    EXPECT_EQ(Scene::keys(answer),
              (std::vector<std::string>{"requires_confirmation", "candidates", "reason", "instruction"}));
    ASSERT_EQ(answer["candidates"].size(), 3U);
    EXPECT_EQ(answer["candidates"][0]["effort_id"], "e2");
    EXPECT_EQ(answer["candidates"][2]["stage_id"], "s3");
    EXPECT_NE(scene.run(find_effort_for_branch_tool(), {{"branch_url", kBranch}}).find("\"score\": 0.95,"),
              std::string::npos);
    EXPECT_EQ(answer["reason"], std::string("Multiple efforts share a platform_ref for '") + kBranch +
                                    "'. This usually means the same branch URL was linked to more than one effort.");
    EXPECT_EQ(answer["instruction"],
              "Ask the user to identify the correct effort, then call find_effort_for_branch again with effort_id set "
              "to the confirmed ID.");
}

// A failed stored lookup is returned as the error itself; no effort list is fetched for name
// scoring.
TEST(FindEffortForBranch, FailedStoredLookupIsTheAnswerWithoutNameScoring) {
    Scene scene;
    scene.backend.on("GET", kByRef, FakeReply::text("boom", 500));
    EXPECT_EQ(scene.run(find_effort_for_branch_tool(), {{"branch_url", kBranch}}),
              R"({"error": "API error 500: boom"})");
    EXPECT_EQ(scene.requests_to("/api/efforts"), 0U);
}

// The address "a-b-c-d-e-f-g-h-i-j" gives ten tokens. A seven-letter name scores 0.7 and an
// eight-letter name 0.8, a lead of 0.10000002 that is accepted, while 0.9 over 0.8 falls short and
// the candidates go back to the user. "PROJ-123" is all tickets, leaving no tokens and every score
// zero.
TEST(FindEffortForBranch, NameScoringRoads) {
    const struct {
        const char* name;
        const char* url;
        const char* efforts;
        std::vector<std::string> keys;
        json want;  // the members checked
    } cases[] = {
        {"no active effort", kBranch, "[]",
         {"requires_confirmation", "reason", "instruction"},
         {{"reason", "No active efforts found."},
          {"instruction",
           "No active efforts exist in the current workspace. Create one first or check the workspace context."}}},
        {"accepted 0.8 over 0.7", "https://github.com/o/r/tree/a-b-c-d-e-f-g-h-i-j",
         R"([{"id":"e1","name":"a b c d e f g"},{"id":"e2","name":"a b c d e f g h"}])",
         {"requires_confirmation", "matched", "instruction"},
         {{"matched", {{"effort_id", "e2"}, {"effort_name", "a b c d e f g h"}, {"match_method", "name_score"},
                       {"score", 0.8}}},
          {"instruction",
           "Effort matched by name similarity. If this seems wrong, call find_effort_for_branch again with the "
           "explicit effort_id. Call get_review_package to fetch review context."}}},
        {"rejected 0.9 over 0.8", "https://github.com/o/r/tree/a-b-c-d-e-f-g-h-i-j",
         R"([{"id":"e1","name":"a b c d e f g h"},{"id":"e2","name":"a b c d e f g h i"}])",
         {"requires_confirmation", "candidates", "reason", "instruction"},
         {{"reason",
           "Top two candidates have similar scores (0.90 vs 0.80); spread is below the required 0.10."}}},
        {"nothing matched", "https://github.com/o/r/tree/PROJ-123", R"([{"id":"e1","name":"Payments"}])",
         {"requires_confirmation", "reason", "instruction"},
         {{"reason", "No effort name matched any token from the branch name."},
          {"instruction",
           "Ask the user to identify the correct effort, then call find_effort_for_branch again with effort_id set "
           "to the confirmed ID. Alternatively, call link_branch_to_effort to create the association."}}},
    };
    for (const auto& c : cases) {
        Scene scene;
        scene.no_stored_ref();
        scene.active_efforts(c.efforts);
        auto answer = scene.answer(find_effort_for_branch_tool(), {{"branch_url", c.url}});
        EXPECT_EQ(Scene::keys(answer), c.keys) << c.name;
        // Each checked member is round-tripped through text so numbers compare as JSON values
        // rather than by their stored type.
        for (const auto& [key, value] : c.want.items()) EXPECT_EQ(json::parse(answer[key].dump()), value) << c.name << " " << key;
        // Name scoring always lists efforts with status=active, and that is the last request made.
        EXPECT_EQ(scene.backend.last_request().target, "/api/efforts?status=active") << c.name;
    }
}

// Stage fields come out in declared order rather than sorted, missing ones as null and the extra
// member dropped, while content is sorted at every depth and keeps its numbers: 1.50 becomes 1.5,
// 2.0 keeps ".0" and the large integer stays exact. The stages input is passed on as a query with
// its comma escaped.
TEST(GetReviewPackage, PassesThePackageOnInDeclaredOrderWithContentKeysSorted) {
    Scene scene;
    scene.active("e1", std::nullopt);
    scene.backend.on("GET", "/api/efforts/e1/review-package", FakeReply::json(R"({"stages":[{
        "extra":1,"content":{"z":1.50,"a":{"y":2.0,"b":12345678901234567}},"artifact_kind":"doc",
        "artifact_name":"Spec","artifact_family_id":"f1","artifact_id":"a1","stage_id":"s1",
        "stage_order":2,"stage_name":"Design","task_title":"Write"}],"effort_name":"Pay","effort_id":"e1"})"));
    EXPECT_EQ(scene.run(get_review_package_tool(), {{"stages", "Discovery,Design"}}), R"({
  "effort_id": "e1",
  "effort_name": "Pay",
  "stages": [
    {
      "stage_name": "Design",
      "stage_order": 2,
      "stage_id": "s1",
      "artifact_id": "a1",
      "artifact_family_id": "f1",
      "artifact_name": "Spec",
      "artifact_kind": "doc",
      "version_label": null,
      "published_at": null,
      "content": {
        "a": {
          "b": 12345678901234567,
          "y": 2.0
        },
        "z": 1.5
      },
      "task_id": null,
      "task_title": "Write",
      "task_flow_id": null
    }
  ]
})");
    EXPECT_EQ(scene.backend.last_request().query, "stages=Discovery%2CDesign");
}

// Without an effort_id or an active effort the tool stops before any request; a stage record
// missing required members fails decoding of the whole package.
TEST(GetReviewPackage, FailuresAreTheErrorText) {
    Scene scene;
    scene.backend.on("GET", "/api/efforts/e1/review-package",
                     FakeReply::json(R"({"effort_id":"e1","effort_name":"P","stages":[{"stage_name":"x"}]})"));
    EXPECT_EQ(scene.run(get_review_package_tool()),
              R"({"error": "No effort_id provided and no active effort in context. Call set_active_effort first."})");
    EXPECT_EQ(scene.run(get_review_package_tool(), {{"effort_id", "e1"}}),
              R"({"error": "Network error: error decoding response body"})");
    // With no stages input, the query is left empty.
    EXPECT_EQ(scene.backend.last_request().query, "");
}

// limit defaults to 20 when absent or null, 0 gives an empty list, and anything above 100 is
// capped at 100. The cut happens locally, since the request has no query, and total_available
// counts all 130 records.
TEST(ListPendingArtifactReviews, CutsLocallyAndCountsTheWholeList) {
    json records = json::array();
    for (int i = 0; i < 130; ++i)
        records.push_back({{"id", "a" + std::to_string(i)}, {"name", "n"}, {"artifact_kind", "doc"}, {"stage_id", "s"}});
    const struct {
        json arguments;
        std::size_t want;
    } cases[] = {{json::object(), 20}, {{{"limit", nullptr}}, 20}, {{{"limit", 0}}, 0},
                 {{{"limit", 7}}, 7},   {{{"limit", 100}}, 100},    {{{"limit", 250}}, 100}};
    for (const auto& c : cases) {
        Scene scene;
        scene.backend.on("GET", "/api/efforts/pending-reviews", FakeReply::json(records.dump()));
        json answer = scene.answer(list_pending_artifact_reviews_tool(), c.arguments);
        EXPECT_EQ(answer["pending_reviews"].size(), c.want) << c.arguments;
        EXPECT_EQ(answer["total_available"], 130) << c.arguments;
        EXPECT_EQ(scene.backend.last_request().target, "/api/efforts/pending-reviews");
    }
}

// Each entry renames id and name to artifact_id and artifact_name, keeps kind, stage and effort,
// drops unknown members, and sets review_requested_at to null when absent. With limit 1 only the
// first record shows, but the total still counts both.
TEST(ListPendingArtifactReviews, EntriesRenameAndNullTheRecordFields) {
    Scene scene;
    scene.backend.on("GET", "/api/efforts/pending-reviews", FakeReply::json(R"([
        {"id":"a1","name":"Spec","artifact_kind":"doc","stage_id":"s1","effort_id":"e1","extra":true},
        {"id":"a2","name":"Plan","artifact_kind":"doc","stage_id":"s2","review_requested_at":"2026-01-01"}])"));
    EXPECT_EQ(scene.run(list_pending_artifact_reviews_tool(), {{"limit", 1}}), R"({
  "pending_reviews": [
    {
      "artifact_id": "a1",
      "artifact_name": "Spec",
      "artifact_kind": "doc",
      "stage_id": "s1",
      "effort_id": "e1",
      "review_requested_at": null
    }
  ],
  "total_available": 2
})");
    // A record without stage_id fails decoding of the whole list, so the error is returned instead
    // of a shorter list.
    scene.backend.on("GET", "/api/efforts/pending-reviews", FakeReply::json(R"([{"id":"a1","name":"S","artifact_kind":"d"}])"));
    EXPECT_EQ(scene.run(list_pending_artifact_reviews_tool()),
              R"({"error": "Network error: error decoding response body"})");
}

// The address is linked exactly as given, with no "/tree/" check, under the context's active
// effort and stage.
TEST(LinkBranchToEffort, LinksTheUrlAsGivenToTheContextStage) {
    Scene scene;
    scene.active("e1", "s1");
    scene.backend.on("POST", "/api/efforts/e1/stages/s1/platform-refs/link",
                     FakeReply::json(R"({"id":"art-9","artifact_kind":"platform_ref"})"));
    EXPECT_EQ(scene.run(link_branch_to_effort_tool(), {{"branch_url", "no tree here?x=1"}, {"is_canonical", true}}),
              R"({
  "artifact_id": "art-9",
  "effort_id": "e1",
  "stage_id": "s1",
  "branch_url": "no tree here?x=1",
  "instruction": "Branch URL linked as a platform reference. Future calls to find_effort_for_branch with this URL will resolve directly."
})");
    // The body has sorted keys and sets the platform to github; it holds is_canonical false even
    // though the input asked for true.
    EXPECT_EQ(scene.backend.last_request().body, R"({"is_canonical":false,"platform":"github","ref":"no tree here?x=1"})");
}

// Both branch tools name the branch in their span: a warning raised inside shows it.
TEST(BranchTools, TheSpanNamesTheBranchUrl) {
    const struct {
        ToolEntry (*build)();
        const char* span;
    } cases[] = {{find_effort_for_branch_tool, "do_find_effort_for_branch{"}, {link_branch_to_effort_tool, "do_link_branch_to_effort{"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.span);
        // Capture starts before the scene and takes info level, so the warning raised while
        // running falls inside it.
        testing::LogCapture logs("info");
        Scene scene;
        // A token that expired at time 1 makes the run try a refresh, which fails and logs a
        // warning inside the tool's span.
        scene.sign_in("tok", "ada@example.com", "ws-1", 1);  // expired: the refresh fails and warns
        scene.run(c.build(), {{"branch_url", "https://github.com/o/r/tree/feature/x"}});
        // The branch_url field closes the span, so it sits right before the "}: " that ends the
        // span text.
        EXPECT_TRUE(logs.contains(" branch_url=https://github.com/o/r/tree/feature/x}: vantrel_tool::"))
            << ::testing::PrintToString(logs.lines());
        EXPECT_TRUE(logs.contains(c.span));
    }
}

}  // namespace
}  // namespace vantrel::tools
