// The agent-session tools as a call reaches them: the split between protocol errors and tool
// texts by the JSON type of a number, the order of their checks, what reaches the backend, and
// that a session of another connection is never touched.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "scene.hpp"
#include "state/local_sessions.hpp"
#include "state/tool_table.hpp"
#include "tools/routers.hpp"

namespace vantrel::tools {

using state::ToolTable;

namespace {

using nlohmann::json;
using testing::agent_session_reply;
using testing::FakeReply;

// The heartbeat URL of cloud id cloud-1, the id that registered() stores by default.
const std::string kHeartbeatPath = "/api/efforts/agent-sessions/cloud-1/heartbeat";

class SessionTools : public ::testing::Test {
protected:
    testing::AgentScene scene;
    ToolTable table = build_workspace_tool_router();
    // The scene's own connection id; the tools act only on sessions under this id.
    std::string own() const { return scene.server.session_id; }

    std::string call(const std::string& tool, const json& arguments) { return scene.call(table, tool, arguments); }
    // Builds the expected tool error text, escaping through JSON: the text say "hi" comes out as
    // {"error": "say \"hi\""}.
    static std::string error_text(const std::string& text) { return "{\"error\": " + json(text).dump() + "}"; }

    // Registers this connection's session with a cloud id and an expiry so that the tools reach
    // the backend.
    void registered(const std::string& cloud_id = "cloud-1") {
        state::store_registration(*scene.state, own(), testing::registered_as(cloud_id, "2030-01-01T00:00:00Z"));
    }
    std::optional<std::string> expiry() {
        // at throws when this connection has no session record.
        return scene.state->sessions.lock([&](state::SessionRegistry& r) { return r.at(own()).expires_at; });
    }
};

// Wrong JSON types fail while the parameters are deserialised (code -32602); values of the right
// type outside the allowed range get a tool text, and null counts as absent.
TEST_F(SessionTools, NumbersOfTheWrongJsonTypeAreProtocolErrorsAndOutOfRangeOnesToolTexts) {
    scene.sign_in();
    registered();
    scene.backend.on("PUT", kHeartbeatPath, FakeReply::json(agent_session_reply("cloud-1", "s1").dump()));
    struct Case {
        std::string tool;
        json extra;        // merged into {"session_id": own}
        std::string kind;  // "protocol", "text" or "ok"
        std::string text;  // the tool text expected for "text"
    };
    // -1 is negative, 1.5 is fractional, "60" is a string, 4294967296 lies one past the 32-bit
    // unsigned range and 9223372036854775808 one past the signed 64-bit range; since_sequence -1
    // deserialises and fails only its >= 0 check, which is reported before max_events.
    const Case cases[] = {
        {"heartbeat_agent_session", {{"ttl_seconds", -1}}, "protocol", ""},
        {"heartbeat_agent_session", {{"ttl_seconds", 1.5}}, "protocol", ""},
        {"heartbeat_agent_session", {{"ttl_seconds", "60"}}, "protocol", ""},
        {"heartbeat_agent_session", {{"ttl_seconds", 4294967296}}, "protocol", ""},
        {"heartbeat_agent_session", {{"ttl_seconds", 0}}, "text", "ttl_seconds must be between 1 and 604800 (7 days), got 0"},
        {"heartbeat_agent_session", {{"ttl_seconds", 604801}}, "text", "ttl_seconds must be between 1 and 604800 (7 days), got 604801"},
        {"heartbeat_agent_session", {{"ttl_seconds", 604800}}, "ok", ""},
        {"heartbeat_agent_session", {{"ttl_seconds", nullptr}}, "ok", ""},
        {"poll_session_events", {{"max_events", -1}}, "protocol", ""},
        {"poll_session_events", {{"max_events", 1.5}}, "protocol", ""},
        {"poll_session_events", {{"max_events", "5"}}, "protocol", ""},
        {"poll_session_events", {{"max_events", 0}}, "text", "max_events must be between 1 and 200, got 0"},
        {"poll_session_events", {{"max_events", 201}}, "text", "max_events must be between 1 and 200, got 201"},
        {"poll_session_events", {{"max_events", 200}}, "ok", ""},
        {"poll_session_events", {{"since_sequence", 0.5}}, "protocol", ""},
        {"poll_session_events", {{"since_sequence", "0"}}, "protocol", ""},
        {"poll_session_events", {{"since_sequence", 9223372036854775808ULL}}, "protocol", ""},
        {"poll_session_events", {{"since_sequence", -1}}, "text", "since_sequence must be >= 0, got -1"},
        {"poll_session_events", {{"since_sequence", -1}, {"max_events", 0}}, "text", "since_sequence must be >= 0, got -1"},
        {"poll_session_events", {{"since_sequence", nullptr}, {"max_events", nullptr}}, "ok", ""},
        {"register_agent_session", {{"ttl_seconds", -1}}, "protocol", ""},
        {"register_agent_session", {{"ttl_seconds", 1.5}}, "protocol", ""},
        {"register_agent_session", {{"ttl_seconds", "60"}}, "protocol", ""},
        {"register_agent_session", {{"ttl_seconds", 0}, {"effort_id", "e1"}, {"stage_id", "s1"}}, "text",
         "ttl_seconds must be between 1 and 604800 (7 days), got 0"},
        {"register_agent_session", {{"ttl_seconds", 604801}, {"effort_id", "e1"}, {"stage_id", "s1"}}, "text",
         "ttl_seconds must be between 1 and 604800 (7 days), got 604801"},
    };
    for (const auto& c : cases) {
        json arguments = c.extra;
        // register_agent_session takes no session_id, so only the other tools get this
        // connection's id.
        if (c.tool != "register_agent_session") arguments["session_id"] = own();
        SCOPED_TRACE(c.tool + " " + arguments.dump());
        std::string answer = call(c.tool, arguments);
        if (c.kind == "protocol") {
            // rfind at position 0 tests for a prefix; the deserialiser's own message follows it.
            EXPECT_EQ(answer.rfind("protocol -32602: failed to deserialize parameters: ", 0), 0u) << answer;
        } else if (c.kind == "text") {
            EXPECT_EQ(answer, error_text(c.text));
        } else {
            // An accepted call must contain the word error nowhere in its answer.
            EXPECT_EQ(answer.find("error"), std::string::npos) << answer;
        }
    }
    // Only the accepted heartbeats reached the backend, with the effective lifetime.
    auto sent = scene.requests_to(kHeartbeatPath);
    // Of the eight heartbeat cases only 604800 and null pass; null goes out as the lifetime 3600,
    // and the bodies arrive in case order.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].body, R"({"ttl_seconds":604800})");
    EXPECT_EQ(sent[1].body, R"({"ttl_seconds":3600})");
}

TEST_F(SessionTools, HeartbeatChecksInOrderAndCopiesTheNewExpiry) {
    // Signed out: the token comes first, even for an unknown id with a bad lifetime.
    EXPECT_EQ(call("heartbeat_agent_session", {{"session_id", "nope"}, {"ttl_seconds", 0}}),
              error_text("Not authenticated — run vantrel_login first"));
    // Heartbeat needs no workspace; the unknown id is reported before the out-of-range lifetime is
    // checked.
    scene.sign_in(std::nullopt);
    EXPECT_EQ(call("heartbeat_agent_session", {{"session_id", "nope"}, {"ttl_seconds", 0}}),
              error_text("No cloud session found for session_id nope. Call register_agent_session first."));
    // A record that never registered has no cloud session either.
    state::store_registration(*scene.state, own(), {});
    EXPECT_EQ(call("heartbeat_agent_session", {{"session_id", own()}}),
              error_text("No cloud session found for session_id " + own() + ". Call register_agent_session first."));

    registered();
    json reply = agent_session_reply("cloud-1", "s1");
    // An expiry with fractional seconds and an offset is copied verbatim into the answer and the
    // registry.
    reply["expires_at"] = "2031-02-03T04:05:06.7+00:00";
    scene.backend.on("PUT", kHeartbeatPath, FakeReply::json(reply.dump()));
    // The answer names the local session id, not cloud-1, and is pretty-printed with two-space
    // indentation.
    EXPECT_EQ(call("heartbeat_agent_session", {{"session_id", own()}, {"ttl_seconds", 1}}),
              "{\n  \"session_id\": \"" + own() + "\",\n  \"status\": \"active\",\n  \"expires_at\": \"2031-02-03T04:05:06.7+00:00\"\n}");
    EXPECT_EQ(expiry(), "2031-02-03T04:05:06.7+00:00");
    // No active workspace, so no workspace header is sent.
    EXPECT_FALSE(scene.backend.last_request().has_header("X-Workspace-ID"));
    EXPECT_TRUE(scene.announced().empty());

    scene.backend.on("PUT", kHeartbeatPath, FakeReply::text("gone", 404));
    // A failed heartbeat leaves the stored expiry as it was.
    EXPECT_EQ(call("heartbeat_agent_session", {{"session_id", own()}}), error_text("API error 404: gone"));
    EXPECT_EQ(expiry(), "2031-02-03T04:05:06.7+00:00");
}

TEST_F(SessionTools, DeregisterStopsAtABackendFailureAndOtherwiseEndsTheSession) {
    // Signed out, the token check comes before any session lookup.
    EXPECT_EQ(call("deregister_agent_session", {{"session_id", own()}}),
              error_text("Not authenticated — run vantrel_login first"));
    scene.sign_in("ws-1");
    registered();
    scene.backend.on("DELETE", "/api/efforts/agent-sessions/cloud-1", FakeReply::text("no such session", 404));
    EXPECT_EQ(call("deregister_agent_session", {{"session_id", own()}}), error_text("API error 404: no such session"));
    // A backend failure keeps the cloud registration and announces nothing.
    EXPECT_TRUE(state::cloud_session_id_of(*scene.state, own()));
    EXPECT_TRUE(scene.announced().empty());

    scene.backend.on("DELETE", "/api/efforts/agent-sessions/cloud-1", FakeReply::text("", 204));
    EXPECT_EQ(call("deregister_agent_session", {{"session_id", own()}}), "{\n  \"session_id\": \"" + own() + "\"\n}");
    // With an active workspace the header carries its id.
    EXPECT_EQ(scene.backend.last_request().header("X-Workspace-ID"), "ws-1");
    EXPECT_FALSE(state::session_connected(*scene.state, own()));
    // Again: no record, no request, still the answer and the announcement.
    std::size_t before = scene.backend.request_count();
    EXPECT_EQ(call("deregister_agent_session", {{"session_id", own()}}), "{\n  \"session_id\": \"" + own() + "\"\n}");
    // No request was made the second time.
    EXPECT_EQ(scene.backend.request_count(), before);
    auto announced = scene.announced();
    // One announcement from the successful deregister and one from the repeat.
    ASSERT_EQ(announced.size(), 2u);
    EXPECT_EQ(announced[0], R"({"type":"session_deregistered","session_id":")" + own() + "\"}");
}

TEST_F(SessionTools, AnotherConnectionsSessionIsAnsweredAsUnknownWithoutARequest) {
    scene.sign_in();
    // Any id other than own() belongs to another connection here.
    const std::string other = "0f0e0d0c-0b0a-4908-8706-050403020100";
    state::store_registration(*scene.state, other, testing::registered_as("cloud-other"));
    // This buffered event must never show up in any answer.
    state::buffer_session_event(*scene.state, other, "context.received", json{{"secret", 1}});

    EXPECT_EQ(call("heartbeat_agent_session", {{"session_id", other}}),
              error_text("No cloud session found for session_id " + other + ". Call register_agent_session first."));
    EXPECT_EQ(call("poll_session_events", {{"session_id", other}}),
              error_text("No active session found for session_id " + other + ". Call register_agent_session first."));
    const std::string not_found = error_text("Session " + other + " not found or cloud registration not yet complete");
    json checkpoint = {{"entire_checkpoint_id", "cp"}, {"entire_branch", "main"}};
    json handoff = {{"session_id", other}, {"target_stage_id", "s9"}, {"message", "m"}};
    handoff.update(checkpoint);
    EXPECT_EQ(call("handoff_context", handoff), not_found);
    // send_context is given an effort and a stage so it fails on the session rather than on the
    // missing effort, as it does in HandOffChecksComeFirstThenTokenThenSession.
    json send = handoff;
    send["effort_id"] = "e1";
    send["stage_id"] = "s1";
    EXPECT_EQ(call("send_context", send), not_found);
    // Answered like a success, yet the record stays, as checked below.
    EXPECT_EQ(call("deregister_agent_session", {{"session_id", other}}), "{\n  \"session_id\": \"" + other + "\"\n}");

    EXPECT_EQ(scene.backend.request_count(), 0u);
    EXPECT_EQ(state::cloud_session_id_of(*scene.state, other), "cloud-other");
    EXPECT_TRUE(scene.announced().empty());
}

TEST_F(SessionTools, PollReadsAWindowWithoutConsumingIt) {
    EXPECT_EQ(call("poll_session_events", {{"session_id", own()}}),
              error_text("No active session found for session_id " + own() + ". Call register_agent_session first."));
    EXPECT_EQ(call("poll_session_events", {{"session_id", "say \"hi\""}}),
              error_text("No active session found for session_id say \"hi\". Call register_agent_session first."));
    registered();
    // Registered without a socket: status disconnected, no events, and next_sequence echoes
    // since_sequence.
    EXPECT_EQ(call("poll_session_events", {{"session_id", own()}, {"since_sequence", 7}}),
              "{\n  \"session_id\": \"" + own() + "\",\n  \"session_status\": \"disconnected\",\n  \"events\": [],\n"
              "  \"next_sequence\": 7\n}");
    // Five events, sequences 0 to 4, each with payload i.
    for (int i = 0; i < 5; ++i) state::buffer_session_event(*scene.state, own(), "tick", i);
    // Attaching a socket, even a null one, turns the status to active.
    state::attach_session_socket(*scene.state, own(), nullptr);

    // max_events 2 gives sequences 0 and 1, so next_sequence is 2.
    json first = json::parse(call("poll_session_events", {{"session_id", own()}, {"max_events", 2}}));
    EXPECT_EQ(first["session_status"], "active");
    EXPECT_EQ(first["next_sequence"], 2);
    EXPECT_EQ(first["events"][0], json({{"sequence", 0}, {"event_type", "tick"}, {"payload", 0}, {"prior_reasoning_summary", nullptr}}));
    json again = json::parse(call("poll_session_events", {{"session_id", own()}, {"max_events", 2}}));
    // Polling consumes nothing: the same window comes back unchanged.
    EXPECT_EQ(again, first);
    json rest = json::parse(call("poll_session_events", {{"session_id", own()}, {"since_sequence", 2}}));
    // From sequence 2 without a limit, sequences 2, 3 and 4 remain and next_sequence is 5.
    EXPECT_EQ(rest["events"].size(), 3u);
    EXPECT_EQ(rest["events"][0]["sequence"], 2);
    EXPECT_EQ(rest["next_sequence"], 5);
}

TEST_F(SessionTools, HandOffChecksComeFirstThenTokenThenSession) {
    json base = {{"session_id", own()}, {"target_stage_id", "s9"}, {"message", "m"}};
    json bad_branch = base;
    bad_branch["entire_branch"] = "-x";
    const std::string branch_text =
        "entire_branch contains invalid characters or starts with '-'. Only ASCII alphanumerics, '/', '-', '_', and '.' are allowed.";
    // Signed out here, so the branch check runs before authentication; -x fails for its leading
    // '-'.
    EXPECT_EQ(call("handoff_context", bad_branch), error_text(branch_text));
    EXPECT_EQ(call("send_context", bad_branch), error_text(branch_text));
    json given = base;
    given["entire_checkpoint_id"] = "cp-1";
    given["entire_branch"] = "feature/x";
    EXPECT_EQ(call("handoff_context", given), error_text("Not authenticated — run vantrel_login first"));
    scene.sign_in("ws-1");
    EXPECT_EQ(call("handoff_context", given),
              error_text("Session " + own() + " not found or cloud registration not yet complete"));
    // send_context checks for an effort before it looks up the session.
    EXPECT_EQ(call("send_context", given),
              error_text("No effort_id provided and no active effort in context. Call set_active_effort first."));
    EXPECT_EQ(scene.backend.request_count(), 0u);

    registered();
    scene.backend.on("POST", "/api/efforts/agent-sessions/cloud-1/handoff",
                     FakeReply::json(R"({"handoff_id":"h-1","target_stage_id":"s-echo","extra":1})"));
    // An empty artifact_id is still forwarded, as the body below shows.
    given["artifact_id"] = "";
    // Only handoff_id and target_stage_id are kept from the reply, and target_stage_id comes from
    // the reply rather than the request.
    EXPECT_EQ(call("handoff_context", given), "{\n  \"handoff_id\": \"h-1\",\n  \"target_stage_id\": \"s-echo\"\n}");
    auto sent = scene.backend.last_request();
    // session_id is not part of the body; the other arguments keep this order.
    EXPECT_EQ(sent.body, R"({"target_stage_id":"s9","message":"m","artifact_id":"","entire_checkpoint_id":"cp-1","entire_branch":"feature/x"})");
    EXPECT_EQ(sent.header("X-Workspace-ID"), "ws-1");

    scene.backend.on("POST", "/api/efforts/agent-sessions/cloud-1/handoff", FakeReply::json(R"({"target_stage_id":"s"})"));
    // A reply without handoff_id is reported as a network error text.
    EXPECT_EQ(call("handoff_context", given).rfind("{\"error\": \"Network error: ", 0), 0u);
}

TEST_F(SessionTools, SendContextPostsFromTheSendersStageAndAnswersTheCount) {
    scene.sign_in(std::nullopt);
    registered();
    // The context supplies effort e1 and stage s1, so the URL uses them.
    scene.enter("e1", "s1");
    scene.backend.on("POST", "/api/efforts/e1/stages/s1/agent-sessions/cloud-1/send-context",
                     FakeReply::json(R"({"target_stage_id":"s2","delivered_to_sessions":0})"));
    json input = {{"session_id", own()},        {"target_stage_id", "s2"},   {"message", "interface changed"},
                  {"entire_checkpoint_id", "cp"}, {"entire_branch", "main"}, {"target_user_id", "u-2"}};
    // delivered_to_sessions comes first whatever the reply's order, and 0 is a normal answer.
    EXPECT_EQ(call("send_context", input), "{\n  \"delivered_to_sessions\": 0,\n  \"target_stage_id\": \"s2\"\n}");
    auto sent = scene.backend.last_request();
    EXPECT_EQ(sent.body,
              R"({"target_stage_id":"s2","message":"interface changed","entire_checkpoint_id":"cp","entire_branch":"main","target_user_id":"u-2"})");
    EXPECT_FALSE(sent.has_header("X-Workspace-ID"));

    // With the effort given but no stage, the backend's active stage is the sender's stage.
    scene.backend.on("GET", "/api/efforts/e7/stages",
                     FakeReply::json(R"([{"id":"a","status":"active","stage_order":1},{"id":"b","status":"Active","stage_order":5}])"));
    // The URL must use stage a; stage b differs from it in the case of its status and in its
    // stage_order.
    scene.backend.on("POST", "/api/efforts/e7/stages/a/agent-sessions/cloud-1/send-context",
                     FakeReply::json(R"({"delivered_to_sessions":3,"target_stage_id":"s2"})"));
    // An effort given in the arguments replaces the context's e1, and the context stage s1 is not
    // used for it.
    input["effort_id"] = "e7";
    EXPECT_EQ(json::parse(call("send_context", input))["delivered_to_sessions"], 3);
}

TEST_F(SessionTools, InstallationSetUpForwardsCapabilitiesAndRemembersTheId) {
    EXPECT_EQ(call("setup_agent_installation", json::object()).rfind("protocol -32602: failed to deserialize parameters: ", 0), 0u);
    // The deserialisation message names the missing field.
    EXPECT_NE(call("setup_agent_installation", json::object()).find("name"), std::string::npos);
    EXPECT_NE(call("setup_agent_installation", {{"name", "n"}}).find("agent_class"), std::string::npos);
    EXPECT_EQ(call("setup_agent_installation", {{"name", nullptr}, {"agent_class", "c"}}).rfind("protocol -32602", 0), 0u);
    scene.sign_in("ws-1");
    const std::string path = "/api/local-agent/installations/setup";
    // The answer keeps the reply's agent_class and drops user_id.
    scene.backend.on("POST", path, FakeReply::json(R"({"id":"inst-1","name":"laptop","agent_class":"kept-class","is_active":true,"user_id":"u"})"));
    struct Case {
        std::optional<json> capabilities;  // absent: the member is left out
        std::string body;
    };
    // Absent and null capabilities are both left out; any other JSON value is forwarded as given,
    // and the unknown ignored argument never is.
    const Case cases[] = {
        {std::nullopt, R"({"name":"laptop","agent_class":"new-class"})"},
        {json(nullptr), R"({"name":"laptop","agent_class":"new-class"})"},
        {json::array({"a", 1}), R"({"name":"laptop","agent_class":"new-class","capabilities":["a",1]})"},
        {json("text"), R"({"name":"laptop","agent_class":"new-class","capabilities":"text"})"},
    };
    for (const auto& c : cases) {
        json args = {{"name", "laptop"}, {"agent_class", "new-class"}, {"ignored", true}};
        if (c.capabilities) args["capabilities"] = *c.capabilities;
        SCOPED_TRACE(args.dump());
        EXPECT_EQ(call("setup_agent_installation", args),
                  "{\n  \"id\": \"inst-1\",\n  \"name\": \"laptop\",\n  \"agent_class\": \"kept-class\",\n  \"is_active\": true\n}");
        EXPECT_EQ(scene.backend.last_request().body, c.body);
    }
    // A successful setup stores the installation id in this connection's context.
    EXPECT_EQ(scene.server.context.get().installation_id, "inst-1");

    scene.backend.on("POST", path, FakeReply::text("bad class", 422));
    EXPECT_EQ(call("setup_agent_installation", {{"name", "x"}, {"agent_class", "y"}}), error_text("API error 422: bad class"));
    // A failed setup keeps the earlier installation id.
    EXPECT_EQ(scene.server.context.get().installation_id, "inst-1");
}

}  // namespace
}  // namespace vantrel::tools
