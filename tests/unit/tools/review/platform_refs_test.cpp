// The platform-reference tools against the fake backend: linking, creating (with a task link,
// the hint, or the delegation when no connector is linked), listing, reading, unlinking, the
// capabilities report and connecting a connector.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tools/review/platform_refs.hpp"
#include "unit/tools/context/context_scene.hpp"

namespace vantrel::tools {
namespace {

using nlohmann::json;
using testing::FakeReply;

// Tests for the platform-reference tools, each run through a signed-in scene whose fake backend
// records every request. The scene sets effort e1 and stage s1 as active, so stage-scoped tools
// build their paths under kRefs without ids in the input. Each test registers the backend replies,
// runs a tool, and checks both the answer text and the request body, query or count the tool
// produced. Errors come back as compact {"error": ...} text, while successful answers are
// pretty-printed with two-space indents.
constexpr const char* kRefs = "/api/efforts/e1/stages/s1/platform-refs";

// Signing in and setting both active ids first is what lets the link, create, list, get and unlink
// tools resolve e1/s1 from context.
struct Scene : testing::ContextScene {
    Scene() {
        sign_in("tok", "ada@example.com", "ws-1");
        context.write([](state::UserContext& c) {
            c.active_effort_id = "e1";
            c.active_stage_id = "s1";
        });
    }
};

// The request body is written with its keys sorted; is_canonical defaults to false when absent or
// null, a null platform is left out, and an empty platform is kept. The answer lists a fixed set
// of artifact fields in sorted order, null where the reply lacks them, drops unknown members,
// sorts keys inside content_ref at every depth, and adds external_url from content_ref.url.
TEST(LinkPlatformRef, BodyKeysSortedAndAnswerIsTheArtifactWithItsAddress) {
    const struct {
        json arguments;
        const char* body;
    } cases[] = {
        {{{"ref_", "KTVO-67"}}, R"({"is_canonical":false,"ref":"KTVO-67"})"},
        {{{"ref_", "x"}, {"platform", ""}, {"is_canonical", true}}, R"({"is_canonical":true,"platform":"","ref":"x"})"},
        {{{"ref_", "x"}, {"platform", nullptr}, {"is_canonical", nullptr}}, R"({"is_canonical":false,"ref":"x"})"},
    };
    // A new scene per case keeps last_request pointing at this case's own request.
    for (const auto& c : cases) {
        Scene scene;
        scene.backend.on("POST", std::string(kRefs) + "/link", FakeReply::json(R"({"name":"Ticket","id":"a1",
            "artifact_kind":"platform_ref","unknown":1,"content_ref":{"url":"https://jira/x","b":{"z":1,"a":2}}})"));
        const std::string answer = scene.run(link_platform_ref_tool(), c.arguments);
        EXPECT_EQ(scene.backend.last_request().body, c.body);
        EXPECT_EQ(answer, R"({
  "artifact_family_id": null,
  "artifact_kind": "platform_ref",
  "artifact_label": null,
  "content_ref": {
    "b": {
      "a": 2,
      "z": 1
    },
    "url": "https://jira/x"
  },
  "created_at": null,
  "edit_number": null,
  "external_url": "https://jira/x",
  "id": "a1",
  "internal_version": null,
  "is_canonical": null,
  "name": "Ticket",
  "published_at": null,
  "review_status": null,
  "total_versions": null
})");
    }
}

// external_url is added only when artifact_kind is platform_ref and content_ref is an object whose
// url is a string; each reply breaks exactly one of these three conditions.
TEST(LinkPlatformRef, NoAddressUnlessKindAndStringUrl) {
    const char* replies[] = {
        R"({"id":"a1","artifact_kind":"platform_ref","content_ref":"https://x"})",
        R"({"id":"a1","artifact_kind":"platform_ref","content_ref":{"url":7}})",
        R"({"id":"a1","artifact_kind":"document","content_ref":{"url":"https://x"}})",
    };
    for (const char* reply : replies) {
        Scene scene;
        scene.backend.on("POST", std::string(kRefs) + "/link", FakeReply::json(reply));
        EXPECT_FALSE(scene.answer(link_platform_ref_tool(), {{"ref_", "x"}}).contains("external_url")) << reply;
    }
}

// A reply with status agent_action_required is answered with a delegation: an instruction naming
// the reply's platform and listing its action params pretty-printed, the raw reply with keys
// sorted, and the status.
TEST(CreatePlatformRef, DelegationWhenNoConnectorIsLinked) {
    Scene scene;
    scene.backend.on("POST", kRefs, FakeReply::json(R"({"status":"agent_action_required","platform":"jira",
        "action":{"params":{"title":"T"}}})"));
    EXPECT_EQ(scene.run(create_platform_ref_tool(), {{"title", "T"}, {"task_id", "t1"}}), R"({
  "instruction": "No jira connector is linked to this effort. Do NOT reach for raw API credentials. Instead:\n1. Call list_connectors to find an existing jira connector in this workspace.\n2. Call connect_platform with platform=\"jira\", the connector_id, and this effort's ID to link it (effort_id may be omitted if an active effort is already set).\n3. Retry create_platform_ref — it will succeed once the connector is linked.\n\nIf no connector exists at all, ask the user to set one up in the Vantrel UI first.\n\nParams for the item to create (use after connector is linked):\n{\n  \"title\": \"T\"\n}",
  "raw": {
    "action": {
      "params": {
        "title": "T"
      }
    },
    "platform": "jira",
    "status": "agent_action_required"
  },
  "status": "agent_action_required"
})");
    // A task_id is given, yet the delegation path makes the create request alone: no task link and
    // no task-list fetch for a hint.
    EXPECT_EQ(scene.backend.request_count(), 1U);  // no task link, no hint
    // task_id is not sent to the backend; only the item fields go into the body.
    EXPECT_EQ(scene.backend.last_request().body, R"({"title":"T"})");

    // With no platform and no action in the reply, the instruction says "the platform" where the
    // name goes and ends right after the params heading.
    scene.backend.on("POST", kRefs, FakeReply::json(R"({"status":"agent_action_required"})"));
    const json bare = scene.answer(create_platform_ref_tool(), {{"title", "T"}});
    const std::string instruction = bare["instruction"];
    EXPECT_EQ(instruction.find("No the platform connector"), 0U);
    EXPECT_TRUE(instruction.ends_with("Params for the item to create (use after connector is linked):\n"));
}

// After a successful create with a task_id, the tool links the new artifact to the task and merges
// the outcome into the reply: linked_task_id on success, or a link_error with the API error text,
// which replaces any link_error the reply already had. A non-string id skips the link request and
// reports the id as missing.
TEST(CreatePlatformRef, TaskLinkSuccessFailureAndMissingId) {
    const struct {
        const char* reply;
        int link_status;
        json want_added;  // members beyond the reply's own
        std::size_t link_requests;
    } cases[] = {
        {R"({"id":"a1","artifact_kind":"platform_ref","content_ref":{"url":"u"}})", 200,
         {{"external_url", "u"}, {"linked_task_id", "t1"}}, 1},
        {R"({"id":"a1","link_error":"old"})", 404, {{"link_error", "API error 404: no task"}}, 1},
        {R"({"id":7})", 200, {{"link_error", "artifact id missing from response"}}, 0},
    };
    for (const auto& c : cases) {
        Scene scene;
        scene.backend.on("POST", kRefs, FakeReply::json(c.reply));
        scene.backend.on("POST", "/api/tasks/t1/artifact-links",
                         c.link_status == 200 ? FakeReply::json(R"({"id":"l1","task_id":"t1","artifact_id":"a1","link_kind":"produced"})")
                                              : FakeReply::text("no task", c.link_status));
        // The expected answer is the reply plus the added members, compared as parsed JSON so key
        // order does not matter.
        json want = json::parse(c.reply);
        for (const auto& [k, v] : c.want_added.items()) want[k] = v;
        const std::string text = scene.run(create_platform_ref_tool(),
                                           {{"title", "T"}, {"platform", "jira"}, {"description", "d"}, {"task_id", "t1"}});
        EXPECT_EQ(json::parse(text), want) << c.reply;
        EXPECT_EQ(scene.requests_to("/api/tasks/t1/artifact-links"), c.link_requests) << c.reply;
        // Giving a task_id means the stage task list is never fetched for a hint.
        EXPECT_EQ(scene.requests_to("/api/stages/s1/tasks"), 0U);
        // The create body keeps the input order title, platform, description and leaves task_id
        // out.
        EXPECT_EQ(scene.backend.requests().front().body, R"({"title":"T","platform":"jira","description":"d"})");
        // Only a successful link checks the link body, because a failed link's last request is
        // still the link call but with no reply to match.
        if (c.link_requests == 1 && c.link_status == 200)
            EXPECT_EQ(scene.backend.last_request().body, R"({"artifact_id":"a1","link_kind":"produced"})");
    }
}

// Without a task_id the tool fetches stage s1's tasks and adds task_link_hint: agent tasks that
// are in_progress, in list order, at most five, each as id and title. Here the human task and the
// pending agent task drop out, so t1 to t5 remain and t6 is cut; the answer's keys come out
// sorted.
TEST(CreatePlatformRef, WithoutTaskTheHintListsInProgressAgentTasks) {
    Scene scene;
    scene.backend.on("POST", kRefs, FakeReply::json(R"({"z":1,"id":"a1"})"));
    json tasks = json::array();
    auto task = [](std::string id, const char* workforce, const char* status) {
        return json{{"id", id}, {"stage_id", "s1"}, {"title", "T " + id}, {"workforce_type", workforce},
                    {"status", status}, {"is_required", true}, {"auto_start", false}, {"depends_on", json::array()},
                    {"policy_tags", json::array()}, {"from_flow", false}, {"integrity_gate_required", false}};
    };
    tasks.push_back(task("h1", "human", "in_progress"));
    tasks.push_back(task("p1", "agent", "pending"));
    for (int i = 1; i <= 6; ++i) tasks.push_back(task("t" + std::to_string(i), "agent", "in_progress"));
    scene.backend.on("GET", "/api/stages/s1/tasks", FakeReply::json(tasks.dump()));
    const json answer = scene.answer(create_platform_ref_tool(), {{"title", "T"}});
    EXPECT_EQ(Scene::keys(answer), (std::vector<std::string>{"id", "task_link_hint", "z"}));
    ASSERT_EQ(answer["task_link_hint"].size(), 5U);
    EXPECT_EQ(answer["task_link_hint"][0], (json{{"id", "t1"}, {"title", "T t1"}}));
    EXPECT_EQ(answer["task_link_hint"][4]["id"], "t5");

    // No candidate, or a failed task list: no hint key at all; an array reply gains nothing.
    scene.backend.on("GET", "/api/stages/s1/tasks", FakeReply::json("[]"));
    EXPECT_FALSE(scene.answer(create_platform_ref_tool(), {{"title", "T"}}).contains("task_link_hint"));
    scene.backend.on("GET", "/api/stages/s1/tasks", FakeReply::text("down", 503));
    EXPECT_FALSE(scene.answer(create_platform_ref_tool(), {{"title", "T"}}).contains("task_link_hint"));
    // A create reply that is an array is passed back pretty-printed and unchanged, even though
    // candidate tasks exist.
    scene.backend.on("POST", kRefs, FakeReply::json(R"([{"id":"a1"}])"));
    scene.backend.on("GET", "/api/stages/s1/tasks", FakeReply::json(tasks.dump()));
    EXPECT_EQ(scene.run(create_platform_ref_tool(), {{"title", "T"}}), "[\n  {\n    \"id\": \"a1\"\n  }\n]");
}

// Listing wraps the backend array as count and refs, counting every element including a string and
// a null, and sorting the keys inside objects. Getting ignores a null effort_id and an unused
// platform input, and unlinking on an empty 204 reply answers a compact status text.
TEST(PlatformRefs, ListGetAndUnlink) {
    Scene scene;
    scene.backend.on("GET", kRefs, FakeReply::json(R"([{"name":"n","id":"a","artifact_kind":"k"},"x",null])"));
    scene.backend.on("GET", std::string(kRefs) + "/a1", FakeReply::json(R"({"name":"n","id":"a1","artifact_kind":"k"})"));
    scene.backend.on("DELETE", std::string(kRefs) + "/a1", FakeReply::text("", 204));
    EXPECT_EQ(scene.run(list_platform_refs_tool()), R"({
  "count": 3,
  "refs": [
    {
      "artifact_kind": "k",
      "id": "a",
      "name": "n"
    },
    "x",
    null
  ]
})");
    EXPECT_EQ(scene.run(get_platform_ref_tool(), {{"artifact_id", "a1"}, {"effort_id", nullptr}, {"platform", "x"}}),
              R"({
  "artifact_kind": "k",
  "id": "a1",
  "name": "n"
})");
    EXPECT_EQ(scene.run(unlink_platform_ref_tool(), {{"artifact_id", "a1"}}), R"({"status":"unlinked"})");
    EXPECT_EQ(scene.backend.last_request().method, "DELETE");

    // An object where the list expects an array fails decoding and yields the network-error text.
    scene.backend.on("GET", kRefs, FakeReply::json(R"({"refs":[]})"));
    EXPECT_EQ(scene.run(list_platform_refs_tool()), R"({"error": "Network error: error decoding response body"})");
    // An unlink failure reports the HTTP status and the reply body as an API error.
    scene.backend.on("DELETE", std::string(kRefs) + "/a1", FakeReply::text("gone", 404));
    EXPECT_EQ(scene.run(unlink_platform_ref_tool(), {{"artifact_id", "a1"}}), R"({"error": "API error 404: gone"})");
}

// The sign-in check runs before any effort lookup: with nobody signed in, even connect_platform
// with no effort anywhere reports authentication, and only after sign-in does the missing effort
// show.
TEST(PlatformRefs, SignInComesBeforeTheMissingEffort) {
    testing::ContextScene scene;
    const std::string not_signed_in = R"({"error": "Not authenticated — run vantrel_login first"})";
    EXPECT_EQ(scene.run(list_platform_refs_tool()), not_signed_in);
    EXPECT_EQ(scene.run(unlink_platform_ref_tool(), {{"artifact_id", "a"}}), not_signed_in);
    EXPECT_EQ(scene.run(connect_platform_tool(), {{"platform", "jira"}, {"connector_id", "c"}}), not_signed_in);
    scene.sign_in();
    EXPECT_EQ(scene.run(connect_platform_tool(), {{"platform", "jira"}, {"connector_id", "c"}}),
              R"({"error": "No effort_id provided and no active effort in context. Call set_active_effort first."})");
}

// A capability record with every member set, including an available connector, so the
// not-connected line names it.
const char* kJira = R"({"name":"jira","display_name":"Jira","can_create_ref":true,"can_enrich_ref":true,
    "can_fetch_status":true,"connector_required":true,"object_types":["ticket","bug"],"connected":false,
    "available_connector_id":"c-1","available_connector_name":"Team Jira"})";
// A capability record without connector fields and with no connector required, used for the plain
// not-connected line.
const char* kFigma = R"({"name":"figma","display_name":"Figma","can_create_ref":false,"can_enrich_ref":true,
    "can_fetch_status":false,"connector_required":false,"object_types":["design"],"connected":false})";

// Each platform prints its name, a status in brackets and four capability lines, with a blank line
// between platforms. Connected platforms show "CONNECTED" plus the project key when given;
// unconnected ones with an available connector id name that connector, or 'unnamed' without a
// name. Object types are appended only when creation is possible and the list is non-empty, and an
// empty list prints just the header.
TEST(ListPlatformCapabilities, ReportsEachPlatformInBackendOrder) {
    const struct {
        json arguments;
        bool active_effort;
        std::string reply;
        const char* query;
        const char* want;
    } cases[] = {
        {json::object(), false, "[]", "", "Platform Capabilities (effort: (no effort selected)):\n"},
        {json::object(), false, std::string("[") + kJira + "," + kFigma + "]", "",
         "Platform Capabilities (effort: (no effort selected)):\n\n"
         "jira [not connected — connector 'Team Jira' available (c-1). Call connect_platform with this connector_id "
         "to wire it to the effort.]\n"
         "  can create new items (types: ticket, bug)\n"
         "  can enrich links with metadata\n"
         "  can poll live status\n"
         "  connector required\n"
         "\n"
         "figma [not connected]\n"
         "  cannot create new items\n"
         "  can enrich links with metadata\n"
         "  cannot poll live status\n"
         "  no connector needed — link directly with link_platform_ref\n"},
        {json::object(), true,
         R"([{"name":"jira","display_name":"J","can_create_ref":true,"can_enrich_ref":false,"can_fetch_status":false,
             "connector_required":true,"object_types":[],"connected":true,"default_project_key":"PROJ",
             "available_connector_id":"c-1"},
            {"name":"gh","display_name":"G","can_create_ref":false,"can_enrich_ref":false,"can_fetch_status":false,
             "connector_required":true,"object_types":[],"connected":true},
            {"name":"n","display_name":"N","can_create_ref":false,"can_enrich_ref":false,"can_fetch_status":false,
             "connector_required":true,"object_types":[],"connected":false,"available_connector_id":"c-2"}])",
         "effort_id=e1",
         "Platform Capabilities (effort: e1):\n\n"
         "jira [CONNECTED — project: PROJ]\n  can create new items\n  cannot enrich links with metadata\n"
         "  cannot poll live status\n  connector required\n\n"
         "gh [CONNECTED]\n  cannot create new items\n  cannot enrich links with metadata\n"
         "  cannot poll live status\n  connector required\n\n"
         "n [not connected — connector 'unnamed' available (c-2). Call connect_platform with this connector_id to "
         "wire it to the effort.]\n  cannot create new items\n  cannot enrich links with metadata\n"
         "  cannot poll live status\n  connector required\n"},
        {{{"effort_id", "e 2~"}}, true, "[]", "effort_id=e+2%7E", "Platform Capabilities (effort: e 2~):\n"},
    };
    // A fresh scene per case, so the active effort from one case cannot leak into the next case's
    // query.
    for (const auto& c : cases) {
        testing::ContextScene scene;
        scene.sign_in();
        if (c.active_effort) scene.context.write([](state::UserContext& u) { u.active_effort_id = "e1"; });
        scene.backend.on("GET", "/api/efforts/platform-refs/platforms", FakeReply::json(c.reply));
        EXPECT_EQ(scene.run(list_platform_capabilities_tool(), c.arguments), c.want);
        // The effort comes from the input first and the active effort second, form-encoded into
        // the query: "e 2~" becomes "e+2%7E" and wins over the active e1; with neither, no query
        // is sent.
        EXPECT_EQ(scene.backend.last_request().query, c.query);
    }
}

// One record missing required members fails decoding of the whole list, so the valid Figma record
// is not reported either.
TEST(ListPlatformCapabilities, ARecordMissingARequiredMemberFailsTheWholeReport) {
    testing::ContextScene scene;
    scene.sign_in();
    scene.backend.on("GET", "/api/efforts/platform-refs/platforms",
                     FakeReply::json(std::string("[") + kFigma + R"(,{"name":"x"}])"));
    EXPECT_EQ(scene.run(list_platform_capabilities_tool()), R"({"error": "Network error: error decoding response body"})");
}

// The message uses the platform as the input spells it ("Jira"), while platform and connected come
// from the reply and default_project_key is null when the reply lacks it. In the body, a null
// optional field and a number for ref_object_type are left out, but an empty default_project_key
// is kept.
TEST(ConnectPlatform, MessageFromTheInputPlatformAndValuesFromTheAnswer) {
    const struct {
        json arguments;
        const char* body;
    } cases[] = {
        {{{"platform", "Jira"}, {"connector_id", "c-1"}}, R"({"platform":"Jira","connector_id":"c-1"})"},
        {{{"platform", "Jira"}, {"connector_id", "c-1"}, {"default_project_key", nullptr}, {"ref_object_type", 1}},
         R"({"platform":"Jira","connector_id":"c-1"})"},
        {{{"platform", "Jira"}, {"connector_id", "c-1"}, {"default_project_key", ""}},
         R"({"platform":"Jira","connector_id":"c-1","default_project_key":""})"},
    };
    for (const auto& c : cases) {
        Scene scene;
        scene.backend.on("POST", "/api/efforts/e1/platform-connectors",
                         FakeReply::json(R"({"platform":"jira","connected":false})"));
        EXPECT_EQ(scene.run(connect_platform_tool(), c.arguments), R"({
  "connected": false,
  "default_project_key": null,
  "message": "Jira connector configured for effort e1. create_platform_ref will now use the connector path.",
  "platform": "jira"
})");
        EXPECT_EQ(scene.backend.last_request().body, c.body);
    }
}

}  // namespace
}  // namespace vantrel::tools
