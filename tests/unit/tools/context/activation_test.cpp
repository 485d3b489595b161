// activate_effort and find_or_create_effort: the gate's answers, effort activation and the
// category step with effort creation.

#include <gtest/gtest.h>

#include "context_scene.hpp"
#include "db/recent_efforts.hpp"
#include "tools/context/activate.hpp"
#include "tools/context/context.hpp"
#include "tools/context/find_or_create.hpp"
#include "unit/tools/sessions/scene.hpp"

namespace vantrel::tools {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using testing::FakeReply;

// Signed in with workspace ws-1 on construction; the helpers below only register backend replies
// or read recorded state.
struct Scene : testing::ContextScene {
    Scene() { sign_in("tok", "ada@example.com", "ws-1"); }
    void efforts(const std::string& list) { backend.on("GET", "/api/efforts", FakeReply::json(list)); }
    // Effort `id` named `name` with one active stage s-<id>, where registration succeeds.
    void effort(const std::string& id, const std::string& name) {
        // The effort record: just its id and name, which is all the activation reads from it here.
        backend.on("GET", "/api/efforts/" + id, FakeReply::json(R"({"id":")" + id + R"(","name":")" + name + R"("})"));
        backend.on("GET", "/api/efforts/" + id + "/stages",
                   FakeReply::json(R"([{"id":"s-)" + id + R"(","stage_name":"Build","status":"active"}])"));
        // Agent-session registration under the effort's single stage; it answers a session named
        // cloud-<id> for stage s-<id>.
        backend.on("POST", "/api/efforts/" + id + "/stages/s-" + id + "/agent-sessions",
                   FakeReply::json(testing::agent_session_reply("cloud-" + id, "s-" + id).dump()));
        // An empty task list, so activation ends with an empty `tasks` field.
        backend.on("GET", "/api/stages/s-" + id + "/tasks", FakeReply::json("[]"));
    }
    std::vector<db::RecentEffortRow> recent() {
        // Recent efforts are read for the same workspace and user that the constructor signed in.
        return state->db.lock([](db::Connection& c) { return db::load_recent_efforts(c, "ws-1", "ada@example.com"); });
    }
    std::size_t count(const std::string& method, const std::string& path) {
        std::size_t n = 0;
        // The bool adds 0 or 1, so `n` counts requests with exactly this method and path.
        for (const auto& r : backend.requests()) n += r.method == method && r.path == path;
        return n;
    }
};

// e3 shares no word with the test query and has no status; only the two close entries become
// candidates.
const char* kTwoClose = R"([{"id":"e1","name":"Fix login page now","status":"active"},
                            {"id":"e2","name":"Fix login page","status":"completed"},
                            {"id":"e3","name":"Unrelated"}])";

// The top score of 0.8 is below the 0.85 confidence threshold, so both close candidates are
// returned for the user to confirm and nothing is activated.
TEST(ActivateEffort, AsksForConfirmationWhenTheTopTwoAreClose) {
    Scene scene;
    scene.efforts(kTwoClose);
    // "fix login page now ok": e1 scores 4/5, e2 3/5.
    EXPECT_EQ(scene.run(activate_effort_tool(), {{"query", "fix login page now ok"}}), R"json({
  "requires_confirmation": true,
  "candidates": [
    {
      "rank": 1,
      "id": "e1",
      "name": "Fix login page now",
      "score": 0.8,
      "status": "active"
    },
    {
      "rank": 2,
      "id": "e2",
      "name": "Fix login page",
      "score": 0.6,
      "status": "completed"
    }
  ],
  "reason": "Best match score (0.80) is below the confidence threshold (0.85)",
  "instruction": "Present these effort candidates to the user. After the user confirms, call activate_effort again with the chosen effort_id."
})json");
    // The context stays at its default: asking for confirmation writes nothing.
    EXPECT_EQ(scene.context.get(), state::UserContext{});
}

TEST(ActivateEffort, AConfidentSelectionIsActivatedWithItsScore) {
    Scene scene;
    scene.efforts(R"([{"id":"e1","name":"Fix login page"},{"id":"e2","name":"Docs"}])");
    scene.effort("e1", "Fix login page");
    // The `status_filter` "running" still produces a `status=active` query, as the request target
    // check below shows.
    ordered_json a = scene.answer(activate_effort_tool(), {{"query", "Fix the login page"}, {"status_filter", "running"}});
    // `ordered_json` keeps insertion order, so this also fixes the order of the answer's fields.
    EXPECT_EQ(testing::ContextScene::keys(a),
              (std::vector<std::string>{"requires_confirmation", "active_effort_id", "effort_name", "selected_score",
                                        "cleared", "active_stage_id", "stage_name", "session_id", "tasks",
                                        "instruction"}));
    EXPECT_EQ(a["selected_score"].dump(), "0.75");  // "the" is not in the name: 3/4, alone and above 0.40
    EXPECT_EQ(a["instruction"], std::string(kEffortActivated));
    EXPECT_EQ(scene.backend.requests().front().target, "/api/efforts?status=active");
    // The score stored on activation is what `get_context` reports later.
    EXPECT_EQ(scene.answer(get_context_tool())["selection_confidence"].dump(), "0.75");
    // Only e1 is recorded as a selection candidate; "Docs" shares no word with the query.
    EXPECT_EQ(scene.context.get().selection_candidates, (std::vector<api::CandidateSummary>{{"e1", "Fix login page"}}));
    ASSERT_EQ(scene.recent().size(), 1u);
    EXPECT_EQ(scene.recent()[0].effort_name, "Fix login page");
    // `peer->methods()` is empty, so the activation sent nothing to the peer.
    EXPECT_TRUE(scene.peer->methods().empty());  // activation announces nothing
}

TEST(ActivateEffort, ByIdSkipsTheSearchAndClearsTheConfidence) {
    Scene scene;
    // A confidence of 0.9 is set first, so its removal below shows that activating by id clears
    // it.
    scene.context.write([](state::UserContext& c) { c.selection_confidence = 0.9F; });
    scene.effort("e9", "Nine");
    ordered_json a = scene.answer(activate_effort_tool(), {{"effort_id", "e9"}, {"query", "ignored"}});
    EXPECT_FALSE(a.contains("selected_score"));
    EXPECT_EQ(a["effort_name"], "Nine");
    // With an id given, the effort list is never fetched, and the query is not used.
    EXPECT_EQ(scene.count("GET", "/api/efforts"), 0u);
    EXPECT_EQ(scene.context.get().selection_confidence, std::nullopt);

    // Signed out: the id is still activated, with what could be learnt (nothing).
    testing::ContextScene out;
    // Without a session the answer holds only the id, the cleared fields and the instruction: no
    // name, stage, session or tasks.
    EXPECT_EQ(out.run(activate_effort_tool(), {{"effort_id", "e9"}}), R"({
  "requires_confirmation": false,
  "active_effort_id": "e9",
  "cleared": [
    "active_stage_id",
    "active_artifact_id"
  ],
  "instruction": "Effort activated. Read `stage_inputs` (upstream canonical, if present) and check the `tasks` field before starting any work."
})");
    // The candidate is recorded with an empty name, since the name could not be fetched.
    EXPECT_EQ(out.context.get().selection_candidates, (std::vector<api::CandidateSummary>{{"e9", ""}}));
}

TEST(ActivateEffort, FailuresAreItsErrorText) {
    const struct {
        const char* what;
        json arguments;
        bool signed_in;
        const char* list;
        const char* error;
    } cases[] = {
        {"no arguments", json::object(), true, "[]", "Either query or effort_id must be provided."},
        {"a blank query", {{"query", " \t\u3000"}}, true, "[]", "Either query or effort_id must be provided."},
        {"signed out", {{"query", "x"}}, false, "[]", "Not authenticated — run vantrel_login first"},
        {"no efforts", {{"query", "x"}}, true, "[]", "No efforts found. Use find_or_create_effort to start a new one."},
        {"the list fails", {{"query", "x"}}, true, nullptr, "API error 500: down"},
    };
    // A fresh scene per case, signed in only when the case asks for it.
    for (const auto& c : cases) {
        testing::ContextScene scene;
        if (c.signed_in) scene.sign_in();
        // A null `list` selects the failing reply instead of a JSON list.
        if (c.list) scene.backend.on("GET", "/api/efforts", FakeReply::json(c.list));
        else scene.backend.on("GET", "/api/efforts", FakeReply::text("down", 500));
        // Each failure is a tool answer holding the single key "error", not a protocol error.
        EXPECT_EQ(scene.answer(activate_effort_tool(), c.arguments), (ordered_json{{"error", c.error}})) << c.what;
    }
}

// ---- find_or_create_effort -----------------------------------------------------------------

const char* kFlows = R"([
  {"category_type":"feature","flow_id":"f1","latest_published_version_number":3,"source":"workspace","display_label":"Feature"},
  {"category_type":"bugfix","flow_id":"f2","latest_published_version_number":1,"source":"user","display_label":"Bug fix"},
  {"category_type":"spike","flow_id":"f3","source":"workspace","display_label":"Spike"},
  {"category_type":"improvement","flow_id":"f4","latest_published_version_number":1,"source":"workspace","display_label":"Improvement",
   "link_inputs":[{"label":"upstream-design","stage_name":"Design"},{"label":"api-spec","stage_name":"API"}]},
  {"category_type":"bugfix","flow_id":"f5","source":"workspace","display_label":"Second bugfix"}])";

TEST(FindOrCreateEffort, TwoCloseMatchesAreOfferedWithTheGatesReason) {
    Scene scene;
    scene.efforts(R"([{"id":"e1","name":"Login fix","status":"active"},{"id":"e2","name":"Login fix copy"},
                      {"id":"e3","name":"Other"}])");
    ordered_json a = scene.answer(find_or_create_effort_tool(), {{"query", "  login fix  "}});
    EXPECT_EQ(testing::ContextScene::keys(a), (std::vector<std::string>{"outcome", "candidates", "reason", "instruction"}));
    EXPECT_EQ(a["outcome"], "effort_disambiguation");
    EXPECT_EQ(a["candidates"].dump(),
              R"([{"rank":1,"id":"e1","name":"Login fix","score":1.0,"status":"active"},{"rank":2,"id":"e2","name":"Login fix copy","score":1.0}])");
    EXPECT_EQ(a["reason"], "Top two candidates have similar scores (1.00 vs 1.00); spread 0.00 is below the required 0.15");
    EXPECT_EQ(a["instruction"],
              "These existing efforts match your description. Confirm with the user which one to open, then call "
              "activate_effort(effort_id=\"<chosen-id>\"). To create a new effort instead, re-call "
              "find_or_create_effort with a more specific query.");
    EXPECT_EQ(scene.context.get(), state::UserContext{});
}

// "fix the login page" matches one of its four words in "Login", 1/4 = 0.25, which is below the
// 0.40 minimum. "login" alone then scores 1/1 = 1.0 and is activated.
TEST(FindOrCreateEffort, ALoneWeakMatchIsOfferedAndAConfidentOneActivated) {
    Scene scene;
    scene.efforts(R"([{"id":"e1","name":"Login"}])");
    ordered_json weak = scene.answer(find_or_create_effort_tool(), {{"query", "fix the login page"}});
    EXPECT_EQ(weak["outcome"], "effort_disambiguation");
    EXPECT_EQ(weak["reason"],
              "Only name-matching candidate scored 0.25, below the minimum autonomous threshold (0.40). Confirmation "
              "required.");

    // The effort's routes are registered only now, so the weak call above could not have activated
    // it.
    scene.effort("e1", "Login");
    ordered_json strong = scene.answer(find_or_create_effort_tool(), {{"query", "login"}});
    EXPECT_EQ(testing::ContextScene::keys(strong),
              (std::vector<std::string>{"outcome", "active_effort_id", "effort_name", "selected_score", "cleared",
                                        "active_stage_id", "stage_name", "session_id", "tasks", "instruction"}));
    EXPECT_EQ(strong["outcome"], "activated");
    EXPECT_EQ(strong["selected_score"].dump(), "1.0");
    // The answer's `session_id` is the server's own session, not the cloud session id from
    // registration.
    EXPECT_EQ(strong["session_id"], scene.server.session_id);
}

// "Unrelated" never matches "Fix login", so each case reaches the category step. With no category
// or confidence, or an unknown category, the flows are offered for selection. Medium confidence, a
// flow with no published version, required link inputs, or a failed effort search each end in a
// proposal instead of a creation.
TEST(FindOrCreateEffort, WithoutAMatchTheCategoryStepDecides) {
    const std::string selection_instruction =
        "Present these category options to the user. After they pick one, call find_or_create_effort again with "
        "proposed_category set and category_confidence=\"high\", or call create_effort(category_type=...) directly.";
    const struct {
        const char* what;
        json arguments;
        bool search_fails;
        const char* outcome;
        json reason_or_instruction;  // the selection's reason, or the proposal's instruction
    } cases[] = {
        {"no category", {{"category_confidence", "high"}}, false, "category_selection", nullptr},
        {"no confidence", {{"proposed_category", "spike"}}, false, "category_selection",
         "Low confidence in the inferred category — let the user pick."},
        {"not listed", {{"proposed_category", "prototype"}, {"category_confidence", "high"}}, false,
         "category_selection", "Category 'prototype' was not found among the workspace's category flows."},
        {"medium, not ready", {{"proposed_category", "spike"}, {"category_confidence", "medium"}}, false,
         "category_proposal",
         "Confirm with the user that this is the right category, then call create_effort(category_type=...), or "
         "re-call find_or_create_effort with category_confidence=\"high\" to create it now."},
        {"high, not ready", {{"proposed_category", "spike"}, {"category_confidence", "high"}}, false,
         "category_proposal",
         "The resolved flow for this category has no published version yet, so an effort cannot start against it. "
         "Tell the user to publish a version first (or pick a different category)."},
        {"high, link inputs", {{"proposed_category", "improvement"}, {"category_confidence", "high"}}, false,
         "category_proposal",
         "This category's flow requires cross-effort link inputs (upstream-design, api-spec) that must be resolved "
         "when creating the effort. Gather a source for each label from the user, then call "
         "create_effort(category_type=…, link_resolutions=[…])."},
        {"high, search failed", {{"proposed_category", "bugfix"}, {"category_confidence", "high"}}, true,
         "category_proposal",
         "Could not search existing efforts (the list request failed), so a duplicate may already exist. Confirm with "
         "the user before creating, then call create_effort(category_type=...)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        // When the effort search fails, the tool still reaches the category step, and the "search
        // failed" proposal expects exactly this.
        if (c.search_fails) scene.backend.on("GET", "/api/efforts", FakeReply::text("down", 500));
        else scene.efforts(R"([{"id":"e1","name":"Unrelated"}])");  // shares no word: never taken
        scene.backend.on("GET", "/api/categories/mine", FakeReply::json(kFlows));
        json arguments = c.arguments;
        // The padded query comes back trimmed, as the `query` field check shows.
        arguments["query"] = " Fix login ";
        ordered_json a = scene.answer(find_or_create_effort_tool(), arguments);
        EXPECT_EQ(a["outcome"], c.outcome);
        EXPECT_EQ(a["query"], "Fix login");
        if (std::string(c.outcome) == "category_selection") {
            EXPECT_EQ(testing::ContextScene::keys(a),
                      (std::vector<std::string>{"outcome", "query", "candidates", "reason", "instruction"}));
            EXPECT_EQ(a["reason"], c.reason_or_instruction);
            EXPECT_EQ(a["instruction"], selection_instruction);
            // All five flows are offered, both bugfix flows included. Entry 1 is f2, ready because
            // it has a published version; entry 3 is f4 and carries its link labels in order.
            ASSERT_EQ(a["candidates"].size(), 5u);
            EXPECT_EQ(a["candidates"][1].dump(),
                      R"({"category_type":"bugfix","display_label":"Bug fix","source":"user","ready":true})");
            EXPECT_EQ(a["candidates"][3]["required_link_labels"], json::array({"upstream-design", "api-spec"}));
        } else {
            EXPECT_EQ(testing::ContextScene::keys(a), (std::vector<std::string>{"outcome", "query", "proposed", "instruction"}));
            EXPECT_EQ(a["instruction"], c.reason_or_instruction);
        }
        // No case creates an effort or changes the context, whatever the confidence.
        EXPECT_EQ(scene.count("POST", "/api/efforts"), 0u);
        EXPECT_EQ(scene.context.get(), state::UserContext{});
    }
}

// Without `effort_name` the trimmed query is sent as the name. A blank `effort_name` is sent
// unchanged, neither trimmed nor replaced. A given name is sent as is.
TEST(FindOrCreateEffort, HighConfidenceCreatesTheEffortAndActivatesIt) {
    for (const auto& [effort_name, sent_name] : std::vector<std::pair<json, std::string>>{
             {nullptr, "Fix login"}, {"   ", "   "}, {"Login bug", "Login bug"}}) {
        Scene scene;
        scene.efforts("[]");
        scene.backend.on("GET", "/api/categories/mine", FakeReply::json(kFlows));
        scene.backend.on("POST", "/api/efforts", FakeReply::json(R"({"id":"new-1","name":"whatever"})", 201));
        // The routes are registered for new-1, the id the creation POST returns, so activation
        // follows the created effort.
        scene.effort("new-1", "Fix login");
        json arguments = {{"query", " Fix login "}, {"proposed_category", "bugfix"}, {"category_confidence", "high"}};
        if (!effort_name.is_null()) arguments["effort_name"] = effort_name;
        ordered_json a = scene.answer(find_or_create_effort_tool(), arguments);

        std::string body;
        // If several creation POSTs were recorded, the last one's body is kept.
        for (const auto& r : scene.backend.requests())
            if (r.method == "POST" && r.path == "/api/efforts") body = r.body;
        EXPECT_EQ(body, R"({"category_type":"bugfix","name":")" + sent_name + R"("})");
        EXPECT_EQ(testing::ContextScene::keys(a),
                  (std::vector<std::string>{"outcome", "active_effort_id", "effort_name", "selected_score", "cleared",
                                            "created_category", "active_stage_id", "stage_name", "session_id", "tasks",
                                            "instruction"}));
        EXPECT_EQ(a["active_effort_id"], "new-1");
        // For a created effort the key is present but null, since no search produced a score.
        EXPECT_EQ(a["selected_score"], nullptr);
        EXPECT_EQ(a["created_category"].dump(),
                  R"({"category_type":"bugfix","display_label":"Bug fix","source":"user","ready":true})");
        EXPECT_EQ(a["instruction"],
                  "Effort created and activated. The `created_category` field shows which category it was started "
                  "against — if that's wrong, cancel and re-create. Read `stage_inputs` (upstream canonical, if "
                  "present) and check the `tasks` field before starting any work.");
        EXPECT_EQ(scene.context.get().active_effort_id, "new-1");
    }
}

// In every failure the answer is only the error, and the context stays untouched.
TEST(FindOrCreateEffort, FailuresAreItsErrorText) {
    const struct {
        const char* what;
        json arguments;
        bool signed_in;
        FakeReply categories;
        FakeReply creation;
        const char* error;
    } cases[] = {
        {"blank query", {{"query", "   "}}, true, FakeReply::json(kFlows), FakeReply::json("{}"), "query must not be empty"},
        {"signed out", {{"query", "x"}}, false, FakeReply::json(kFlows), FakeReply::json("{}"),
         "Not authenticated — run vantrel_login first"},
        {"no flows", {{"query", "x"}}, true, FakeReply::json("[]"), FakeReply::json("{}"),
         "No category flows are available in this workspace. A fresh workspace is seeded with five; if you see this, "
         "the workspace may not be fully initialized — check the Vantrel web UI."},
        {"flows refused", {{"query", "x"}}, true, FakeReply::text("no", 403), FakeReply::json("{}"), "API error 403: no"},
        {"creation refused", {{"query", "x"}, {"proposed_category", "feature"}, {"category_confidence", "high"}}, true,
         FakeReply::json(kFlows), FakeReply::text("quota", 409), "API error 409: quota"},
    };
    // Every route is registered in every case, so each case fails at the single step it describes.
    for (const auto& c : cases) {
        testing::ContextScene scene;
        if (c.signed_in) scene.sign_in();
        scene.backend.on("GET", "/api/efforts", FakeReply::json("[]"));
        scene.backend.on("GET", "/api/categories/mine", c.categories);
        scene.backend.on("POST", "/api/efforts", c.creation);
        // The 409 appears only in the high-confidence case, because only that case gets as far as
        // creating the effort.
        EXPECT_EQ(scene.answer(find_or_create_effort_tool(), c.arguments), (ordered_json{{"error", c.error}})) << c.what;
        EXPECT_EQ(scene.context.get(), state::UserContext{}) << c.what;
    }
}

}  // namespace
}  // namespace vantrel::tools
