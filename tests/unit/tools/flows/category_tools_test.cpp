// The category tools over MCP against the fake backend: each answer byte for byte, the requests
// as the backend received them, and failures (bad arguments included) in the compact error form.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "flow_scene.hpp"

namespace vantrel::tools {
namespace {

using nlohmann::json;
using testing::FakeReply;
using testing::FlowScene;

// Backend reply shared by both listing tools. Its three entries cover the optional-field cases:
// link inputs with a repeated label, an empty link_inputs with version 0, and an entry with
// neither field. owner_user_id is there only to show that it is dropped, and the escaped quote
// checks that labels are escaped again on output.
const char* kResolved = R"([
    {"category_type":"feature","flow_id":"f1","source":"workspace","display_label":"Feature",
     "link_inputs":[{"label":"spec","stage_name":"Design"},{"label":"api","stage_name":"Build"},
                    {"label":"spec","stage_name":"Ship"}],
     "latest_published_version_number":4,"owner_user_id":"u1"},
    {"category_type":"spike","flow_id":"f2","source":"user","display_label":"My \"spike\"","link_inputs":[],
     "latest_published_version_number":0},
    {"category_type":"bugfix","flow_id":"f3","source":"user","display_label":"Bugs"}])";

// Expected tool text for kResolved. Keys are indented two spaces and come in a fixed order, with
// latest_published_version_number before link_inputs whatever order the reply used. Link inputs
// shrink to their labels in reply order, and the duplicate spec is kept. An empty link_inputs is
// omitted rather than printed as [], and absent fields are omitted. Version 0 is still printed,
// and owner_user_id never is.
const char* kListing = R"({
  "categories": [
    {
      "category_type": "feature",
      "flow_id": "f1",
      "source": "workspace",
      "display_label": "Feature",
      "latest_published_version_number": 4,
      "link_inputs": [
        "spec",
        "api",
        "spec"
      ]
    },
    {
      "category_type": "spike",
      "flow_id": "f2",
      "source": "user",
      "display_label": "My \"spike\"",
      "latest_published_version_number": 0
    },
    {
      "category_type": "bugfix",
      "flow_id": "f3",
      "source": "user",
      "display_label": "Bugs"
    }
  ]
})";

// Both listing tools decode the same reply and render it the same way. The second half pins the
// empty and the undecodable replies.
TEST(CategoryListings, DefaultsAndMineShareOneFormAndIgnoreTheirArguments) {
    FlowScene scene;
    scene.backend.on("GET", "/api/categories/defaults", FakeReply::json(kResolved));
    scene.backend.on("GET", "/api/categories/mine", FakeReply::json(kResolved));

    // A nonsense category_type and a negative limit neither raise an error nor change the request
    // target, so list_categories acts on none of its arguments.
    EXPECT_EQ(scene.mcp.text("list_categories", {{"category_type", "nonsense"}, {"limit", -1}}), kListing);
    EXPECT_EQ(scene.mcp.text("list_my_categories"), kListing);
    // seen() records each request as method and target in sending order. There is one request per
    // call, and the ignored arguments add no query string.
    EXPECT_EQ(scene.seen(), (std::vector<std::string>{"GET /api/categories/defaults", "GET /api/categories/mine"}));
    for (const auto& request : scene.sent()) testing::expect_credentials(request);

    // Registering the same method and path again replaces the reply, as the changed expected text
    // below shows.
    scene.backend.on("GET", "/api/categories/mine", FakeReply::json("[]"));
    // An empty array still prints the categories key, holding an empty array.
    EXPECT_EQ(scene.mcp.text("list_my_categories"), "{\n  \"categories\": []\n}");
    // The decoder does not accept a source of team, and one bad entry fails the whole listing: the
    // answer is the compact error, not a shorter list.
    scene.backend.on("GET", "/api/categories/mine",
                     FakeReply::json(R"([{"category_type":"feature","flow_id":"f","source":"team","display_label":"x"}])"));
    EXPECT_EQ(scene.mcp.text("list_my_categories"), R"({"error":"Network error: error decoding response body"})");
}

// The teammates listing prints the user fields beside the flow fields but never the email. A null
// full_name is left out just like a missing field or a missing version number.
TEST(CategoryListings, TeammatesFlowsLeaveOutTheEmail) {
    FlowScene scene;
    scene.backend.on("GET", "/api/categories/users", FakeReply::json(R"([
        {"user_id":"u2","username":"bo","email":"bo@example.com","full_name":"Bo Li","category_type":"bugfix",
         "flow_id":"f7","display_label":"Bo's bugfix","latest_published_version_number":1},
        {"user_id":"u3","username":"cy","email":"cy@example.com","full_name":null,"category_type":"feature",
         "flow_id":"f8","display_label":"Cy"}])"));

    // An unknown argument x holding an array is ignored rather than refused.
    EXPECT_EQ(scene.mcp.text("list_user_category_flows", {{"x", json::array({1, json::object()})}}), R"({
  "user_flows": [
    {
      "user_id": "u2",
      "username": "bo",
      "full_name": "Bo Li",
      "category_type": "bugfix",
      "flow_id": "f7",
      "display_label": "Bo's bugfix",
      "latest_published_version_number": 1
    },
    {
      "user_id": "u3",
      "username": "cy",
      "category_type": "feature",
      "flow_id": "f8",
      "display_label": "Cy"
    }
  ]
})");
    testing::expect_credentials(scene.only_request());
}

// The three tools that make or move a category flow print the answered flow, then their tip.
TEST(CategoryForks, EachPrintsTheAnsweredFlowAndTheTipItsAnswerCallsFor) {
    FlowScene scene;
    // Reply carrying a version number of 0 and link inputs. Both fork tools answer it with the tip
    // for a flow that has a version, so the tip turns on the field being present, not on its value
    // being above zero.
    const std::string with_number =
        R"({"category_type":"feature","flow_id":"f9","source":"workspace","display_label":"Mine",)"
        R"("link_inputs":[{"label":"spec","stage_name":"Design"}],"latest_published_version_number":0,"owner_user_id":"u1"})";
    // Reply with no version number and no link inputs, which both fork tools answer with their
    // no-published-version tip. Promotion prints the same tip either way.
    const std::string without_number =
        R"({"category_type":"prototype","flow_id":"f9","source":"user","display_label":"Mine"})";
    // Expected text up to the opening quote of the tip. Each case appends its tip, then a closing
    // quote, a newline and a brace. The reply's owner_user_id is not printed.
    const std::string with_number_head = R"({
  "category_type": "feature",
  "flow_id": "f9",
  "source": "workspace",
  "display_label": "Mine",
  "latest_published_version_number": 0,
  "link_inputs": [
    "spec"
  ],
  "tip": ")";
    const std::string without_number_head = R"({
  "category_type": "prototype",
  "flow_id": "f9",
  "source": "user",
  "display_label": "Mine",
  "tip": ")";
    struct Case {
        const char* tool;
        json arguments;
        const char* target;
        const std::string* reply;
        const std::string* head;
        std::string tip;
        // Byte length of tip in UTF-8, where each em dash takes three bytes. It pins the exact
        // characters, so a dash swapped for a hyphen fails the size check in the loop.
        std::size_t tip_bytes;
    };
    // The category goes into the path as given. user_id is percent-encoded as a single path
    // segment, so u 2/x becomes u%202%2Fx instead of its slash starting a new segment.
    // fork_category ignores a user_id it is given.
    const Case cases[] = {
        {"fork_category", {{"category_type", "bugfix"}}, "/api/categories/mine/bugfix/fork", &with_number,
         &with_number_head,
         "Forked. Edit your copy with create_draft_flow_version, then publish_draft_flow_version.", 87},
        {"fork_category", {{"category_type", "spike"}, {"user_id", "ignored"}}, "/api/categories/mine/spike/fork",
         &without_number, &without_number_head,
         "Forked. This personal flow has no published version yet — edit it with create_draft_flow_version and "
         "publish_draft_flow_version before starting an effort in this category.",
         173},
        {"fork_category_from", {{"category_type", "feature"}, {"user_id", "u 2/x"}},
         "/api/categories/mine/feature/fork-from/u%202%2Fx", &with_number, &with_number_head,
         "Forked from the source user. Edit with create_draft_flow_version if you want to diverge further.", 96},
        {"fork_category_from", {{"category_type", "improvement"}, {"user_id", "u2"}},
         "/api/categories/mine/improvement/fork-from/u2", &without_number, &without_number_head,
         "Forked from the source user. No published version yet — publish before starting an effort in this "
         "category.",
         109},
        {"promote_user_flow_to_workspace", {{"category_type", "prototype"}, {"user_id", "u2"}},
         "/api/categories/defaults/prototype/promote-from/u2", &with_number, &with_number_head,
         "Workspace default updated. New efforts pick up the promoted version only for users who have NOT forked "
         "this category — anyone with a personal fork still resolves to their own fork first (unfork to adopt the "
         "new default).",
         222},
        {"promote_user_flow_to_workspace", {{"category_type", "spike"}, {"user_id", "u2"}},
         "/api/categories/defaults/spike/promote-from/u2", &without_number, &without_number_head,
         "Workspace default updated. New efforts pick up the promoted version only for users who have NOT forked "
         "this category — anyone with a personal fork still resolves to their own fork first (unfork to adopt the "
         "new default).",
         222},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments.dump());
        // Clears the recorded requests so the single-request check below sees only this case's
        // call.
        scene.forget_requests();
        // Routes are matched as regular expressions, so .* answers any POST; the exact path is
        // checked on request.target instead.
        scene.backend.on("POST", ".*", FakeReply::json(*c.reply));
        EXPECT_EQ(c.tip.size(), c.tip_bytes);
        EXPECT_EQ(scene.mcp.text(c.tool, c.arguments), *c.head + c.tip + "\"\n}");
        const auto request = scene.only_request();
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, c.target);
        // Nothing but the path is sent: the body is empty and there is no Content-Type header.
        EXPECT_EQ(request.body, "");
        EXPECT_FALSE(request.has_header("Content-Type"));
        testing::expect_credentials(request);
    }
}

// Each failure comes back as one-line compact JSON under an error key.
TEST(CategoryForks, RefusalsAndUndecodableAnswersAreCompactErrors) {
    FlowScene scene;
    const json fork = {{"category_type", "feature"}};
    struct Case {
        FakeReply reply;
        const char* text;
    };
    // A refusal prints its status and raw body. A 204 with no body, an array, and an object
    // followed by extra text all fail decoding, so trailing bytes are not tolerated. A 401 becomes
    // the token-expired text whatever its body.
    const Case cases[] = {
        {FakeReply::json(R"({"detail":"already forked"})", 409), R"({"error":"API error 409: {\"detail\":\"already forked\"}"})"},
        {FakeReply::text("", 204), R"({"error":"Network error: error decoding response body"})"},
        {FakeReply::json(R"([{"category_type":"feature","flow_id":"f","source":"user","display_label":"x"}])"),
         R"({"error":"Network error: error decoding response body"})"},
        {FakeReply::json(R"({"category_type":"feature","flow_id":"f","source":"user","display_label":"x"} x)"),
         R"({"error":"Network error: error decoding response body"})"},
        {FakeReply::json("", 401), R"({"error":"Token expired — run vantrel_login to re-authenticate"})"},
    };
    for (const auto& c : cases) {
        // Each case replaces the reply of the same route on one scene.
        scene.backend.on("POST", "/api/categories/mine/feature/fork", c.reply);
        EXPECT_EQ(scene.mcp.text("fork_category", fork), c.text);
    }
}

// Fixed instruction that ends every blocked unfork answer; its byte length is checked below.
const char* kInstruction =
    "Cannot unfork: these efforts still reference your personal flow. Tell the user which efforts block it. "
    "Completed and cancelled efforts hold the reference permanently — there is no way to unfork while they exist.";

// A success status means unforked whatever the body holds. Even a body shaped like the blocked
// form, sent without an error status, gives unforked.
TEST(CategoryUnfork, UnforkedOnSuccessWhateverTheBody) {
    FlowScene scene;
    const std::string tip = "Personal flow dropped. New efforts in this category now use the workspace default.";
    EXPECT_EQ(tip.size(), 82u);
    for (const auto& reply : {FakeReply::text("", 204), FakeReply::json(R"({"detail":{"blocking_efforts":[]}})")}) {
        scene.backend.on("DELETE", "/api/categories/mine/spike", reply);
        EXPECT_EQ(scene.mcp.text("unfork_category", {{"category_type", "spike"}}), R"({
  "outcome": "unforked",
  "category_type": "spike",
  "tip": ")" + tip + "\"\n}");
    }
    // No forget_requests ran between the two calls, so both DELETEs are checked here.
    for (const auto& request : scene.sent()) {
        EXPECT_EQ(request.method, "DELETE");
        testing::expect_credentials(request);
    }
}

// An unfork refusal becomes the blocked outcome only for status 409 with a detail object in which
// every effort has an id. Any other 409 body, or the same body under another status, prints the
// API error with the raw body.
TEST(CategoryUnfork, BlockedOnlyWhenTheRefusalIsTheBlockedForm) {
    FlowScene scene;
    // 213 is the UTF-8 byte length, with the em dash counting three bytes.
    EXPECT_EQ(std::string(kInstruction).size(), 213u);
    struct Case {
        const char* name;
        FakeReply reply;
        std::string text;
    };
    // In the first case the message keeps its quote and newline, escaped again on output. Each
    // effort keeps only id, name and status, so flow_id is dropped, and e2 shows that only id is
    // needed. An empty detail still counts as blocked, with an empty effort list and no message
    // key.
    const Case cases[] = {
        {"message and two efforts",
         FakeReply::json(R"({"detail":{"message":"Flow \"mine\" is in use\nby 2","blocking_efforts":[
             {"id":"e1","name":"Checkout","status":"completed","flow_id":"f"},{"id":"e2"}]},"code":"blocked"})",
                         409),
         std::string(R"({
  "outcome": "blocked",
  "category_type": "feature",
  "message": "Flow \"mine\" is in use\nby 2",
  "blocking_efforts": [
    {
      "id": "e1",
      "name": "Checkout",
      "status": "completed"
    },
    {
      "id": "e2"
    }
  ],
  "instruction": ")") + kInstruction + "\"\n}"},
        {"an empty detail", FakeReply::json(R"({"detail":{}})", 409),
         std::string(R"({
  "outcome": "blocked",
  "category_type": "feature",
  "blocking_efforts": [],
  "instruction": ")") + kInstruction + "\"\n}"},
        {"not json", FakeReply::text("conflict", 409), R"({"error":"API error 409: conflict"})"},
        {"empty", FakeReply::text("", 409), R"({"error":"API error 409: "})"},
        {"another shape", FakeReply::json(R"({"detail":"in use"})", 409),
         R"({"error":"API error 409: {\"detail\":\"in use\"}"})"},
        {"an effort without id", FakeReply::json(R"({"detail":{"blocking_efforts":[{"name":"x"}]}})", 409),
         R"({"error":"API error 409: {\"detail\":{\"blocking_efforts\":[{\"name\":\"x\"}]}}"})"},
        {"the blocked form under another status", FakeReply::json(R"({"detail":{"blocking_efforts":[]}})", 500),
         R"({"error":"API error 500: {\"detail\":{\"blocking_efforts\":[]}}"})"},
    };
    for (const auto& c : cases) {
        scene.backend.on("DELETE", "/api/categories/mine/feature", c.reply);
        EXPECT_EQ(scene.mcp.text("unfork_category", {{"category_type", "feature"}}), c.text) << c.name;
    }
}

// Bad arguments of the category tools are their ordinary compact error, never a protocol error.
TEST(CategoryArguments, BadArgumentsAreTheToolsOwnErrorText) {
    FlowScene scene;
    // The accepted category names as the decoder lists them. Matching is case-sensitive, so
    // Feature is refused.
    const std::string variants = "expected one of `feature`, `bugfix`, `improvement`, `spike`, `prototype`";
    struct Case {
        const char* tool;
        json arguments;
        std::string decoder_message;
    };
    // Each bad argument yields the decoder's message behind the -32602 prefix, inside the tool's
    // own error object. An integer category is reported as expecting string or map because a
    // one-key map is also accepted, as shown after the loop.
    const Case cases[] = {
        {"fork_category", json::object(), "missing field `category_type`"},
        {"unfork_category", {{"category_type", "Feature"}}, "unknown variant `Feature`, " + variants},
        {"fork_category_from", {{"category_type", "feature"}}, "missing field `user_id`"},
        {"fork_category_from", {{"user_id", 5}}, "invalid type: integer `5`, expected a string"},
        {"promote_user_flow_to_workspace", {{"user_id", "u"}}, "missing field `category_type`"},
        {"promote_user_flow_to_workspace", {{"category_type", 1}, {"user_id", "u"}},
         "invalid type: integer `1`, expected string or map"},
    };
    for (const auto& c : cases) {
        // The expected text is built with json and dumped, so the message is escaped the same way
        // as the tool's compact answer.
        EXPECT_EQ(scene.mcp.text(c.tool, c.arguments),
                  (json{{"error", "-32602: failed to deserialize parameters: " + c.decoder_message}}.dump()))
            << c.tool << " " << c.arguments.dump();
    }
    // The map form of a category is that category.
    scene.backend.on("DELETE", "/api/categories/mine/bugfix", FakeReply::text("", 204));
    // document() parses the answer, so only outcome is compared. The map key bugfix with a null
    // value selects bugfix in the DELETE path.
    EXPECT_EQ(scene.mcp.document("unfork_category", {{"category_type", {{"bugfix", nullptr}}}})["outcome"], "unforked");
    EXPECT_EQ(scene.seen(), (std::vector<std::string>{"DELETE /api/categories/mine/bugfix"}));

    // These user ids pass decoding but fail the non-empty id check. The error therefore lacks the
    // -32602 prefix, and no request is made.
    scene.forget_requests();
    EXPECT_EQ(scene.mcp.text("fork_category_from", {{"category_type", "feature"}, {"user_id", ""}}),
              R"({"error":"invalid user_id: must be a non-empty id"})");
    EXPECT_EQ(scene.mcp.text("promote_user_flow_to_workspace", {{"category_type", "feature"}, {"user_id", ".."}}),
              R"({"error":"invalid user_id: must be a non-empty id"})");
    EXPECT_TRUE(scene.sent().empty());
}

TEST(CategoryArguments, SignedOutNothingIsSent) {
    // With false, the tools answer the not-authenticated error before sending anything. This holds
    // for the listing, teammate and unfork tools alike.
    FlowScene scene(false);
    const char* text = R"({"error":"Not authenticated — run vantrel_login first"})";
    EXPECT_EQ(scene.mcp.text("list_categories"), text);
    EXPECT_EQ(scene.mcp.text("list_user_category_flows"), text);
    EXPECT_EQ(scene.mcp.text("unfork_category", {{"category_type", "spike"}}), text);
    EXPECT_TRUE(scene.sent().empty());
}

}  // namespace
}  // namespace vantrel::tools
