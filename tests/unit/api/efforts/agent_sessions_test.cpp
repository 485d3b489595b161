// Agent sessions and local agent installations: records, the hand-off view writer and the calls.

#include <gtest/gtest.h>

#include "api/agent_installations.hpp"
#include "api/agent_sessions.hpp"
#include "call_table.hpp"

namespace vantrel::api {
namespace {

using efforts_test::kAuth;

// Checks the agent-session and local-installation records and calls against a fake backend. It
// covers the strict JSON decoders (which members may be absent or null, and which types and
// duplicates are refused), the writer for pending-context views, and the exact request each call
// sends. Session bodies are built by splicing extra members into one fixed base object, so a
// test's members land after id, stage_id, status and expires_at. The call tables pair each call
// with what the backend should receive and the reply it returns. The last test shows refusals and
// bad ids reaching the caller as errors, with no repeated request. kItem is one handoff item with
// only its required members, reused inside session replies.
const std::string kItem = R"({"id":"h1","message":"over to you","sent_at":"2025-03-04T05:06:07Z"})";

// Appends members to the base session object, so members must start with a comma. An empty string
// yields the base object with only its four required members.
std::string session_with(const std::string& members) {
    return R"({"id":"cs1","stage_id":"s1","status":"active","expires_at":"2025-03-04T06:00:00Z")" + members + "}";
}

TEST(AgentSessionRecords, DecodeRules) {
    // created_at is a plain string here and client_session_id is null, and both decode (the null
    // to none). A missing pending_context decodes to an empty list.
    AgentSession bare = serde::from_text<AgentSession>(session_with(R"(,"created_at":"x","client_session_id":null)"));
    EXPECT_TRUE(bare.pending_context.empty());
    EXPECT_EQ(bare.client_session_id, std::nullopt);
    EXPECT_EQ(bare.session_label, std::nullopt);
    EXPECT_EQ(bare.expires_at, "2025-03-04T06:00:00Z");

    // The first item is kItem, which has no from_ members, so they read as none. The second sets
    // every member, with from_session_id null.
    AgentSession full = serde::from_text<AgentSession>(session_with(
        R"(,"client_session_id":"tab-1","session_label":"laptop","pending_context":[)" + kItem +
        R"(,{"id":"h2","message":"m","from_stage_id":"s0","from_session_id":null,"from_effort_id":"e0",)"
        R"("artifact_id":"a1","entire_checkpoint_id":"cp","entire_branch":"feat/x","sent_at":"t"}])"));
    EXPECT_EQ(full.client_session_id, "tab-1");
    ASSERT_EQ(full.pending_context.size(), 2u);
    EXPECT_EQ(full.pending_context[0].from_stage_id, std::nullopt);
    EXPECT_EQ(full.pending_context[1].entire_branch, "feat/x");

    // Each body breaks one rule: pending_context null (unlike absent) is refused, an item without
    // sent_at is refused, and a second status key is a duplicate. The next four bodies each drop
    // one base member in turn, and the last has text after the object.
    const std::string bad[] = {
        session_with(R"(,"pending_context":null)"),
        session_with(R"(,"pending_context":[{"id":"h1","message":"m"}])"),
        session_with(R"(,"status":"active")"),
        R"({"stage_id":"s1","status":"active","expires_at":"t"})",
        R"({"id":"cs1","status":"active","expires_at":"t"})",
        R"({"id":"cs1","stage_id":"s1","expires_at":"t"})",
        R"({"id":"cs1","stage_id":"s1","status":"active"})",
        session_with("") + " x",
    };
    for (const auto& body : bad) EXPECT_THROW(serde::from_text<AgentSession>(body), serde::DecodeError) << body;
}

TEST(AgentSessionRecords, ContextResponses) {
    // Any JSON integer is accepted, including zero and negatives; std::stoll gives the expected
    // value from the same text.
    for (const char* count : {"0", "-1", "12"}) {
        EXPECT_EQ(serde::from_text<SendContextResponse>(std::string(R"({"delivered_to_sessions":)") + count +
                                                        R"(,"target_stage_id":"s2"})")
                      .delivered_to_sessions,
                  std::stoll(count));
    }
    // Refused: 1.0 written as a float, a quoted number, 9223372036854775808 (one past the largest
    // int64), and a missing target_stage_id.
    for (const char* bad : {R"({"delivered_to_sessions":1.0,"target_stage_id":"s2"})",
                            R"({"delivered_to_sessions":"1","target_stage_id":"s2"})",
                            R"({"delivered_to_sessions":9223372036854775808,"target_stage_id":"s2"})",
                            R"({"delivered_to_sessions":1})"}) {
        EXPECT_THROW(serde::from_text<SendContextResponse>(bad), serde::DecodeError) << bad;
    }
    // The compact writer puts members in declared order with no spaces.
    EXPECT_EQ(serde::to_text(SendContextResponse{3, "s2"}), R"({"delivered_to_sessions":3,"target_stage_id":"s2"})");

    // The unknown key x is ignored, but target_stage_id is required.
    auto handoff = serde::from_text<HandoffContextResponse>(R"({"target_stage_id":"s2","handoff_id":"h9","x":1})");
    EXPECT_EQ(handoff.handoff_id, "h9");
    EXPECT_THROW(serde::from_text<HandoffContextResponse>(R"({"handoff_id":"h9"})"), serde::DecodeError);
}

TEST(AgentSessionRecords, PendingContextViewsAreWrittenWithEveryMember) {
    // Brace-initialised in declared order: id, message, six optional sources, sent_at, then
    // resume_command. bare leaves all seven optionals empty.
    ContextHandoffItemView bare{"h1", "over to you", {}, {}, {}, {}, {}, {}, "2025-03-04T05:06:07Z", {}};
    ContextHandoffItemView full{"h2", "m", "s0", "cs0", "e0", "a1", "cp", "feat/x", "t", "entire resume -- feat/x"};
    nlohmann::ordered_json result;
    result["status"] = "active";
    // to_value writes into an ordered_json slot, so status stays before pending_context in the
    // output. Every optional member is written, as null when empty, rather than left out.
    serde::to_value(result["pending_context"], std::vector<ContextHandoffItemView>{bare, full});
    EXPECT_EQ(serde::to_text(result, serde::Style::Pretty),
              "{\n"
              "  \"status\": \"active\",\n"
              "  \"pending_context\": [\n"
              "    {\n"
              "      \"id\": \"h1\",\n"
              "      \"message\": \"over to you\",\n"
              "      \"from_stage_id\": null,\n"
              "      \"from_session_id\": null,\n"
              "      \"from_effort_id\": null,\n"
              "      \"artifact_id\": null,\n"
              "      \"entire_checkpoint_id\": null,\n"
              "      \"entire_branch\": null,\n"
              "      \"sent_at\": \"2025-03-04T05:06:07Z\",\n"
              "      \"resume_command\": null\n"
              "    },\n"
              "    {\n"
              "      \"id\": \"h2\",\n"
              "      \"message\": \"m\",\n"
              "      \"from_stage_id\": \"s0\",\n"
              "      \"from_session_id\": \"cs0\",\n"
              "      \"from_effort_id\": \"e0\",\n"
              "      \"artifact_id\": \"a1\",\n"
              "      \"entire_checkpoint_id\": \"cp\",\n"
              "      \"entire_branch\": \"feat/x\",\n"
              "      \"sent_at\": \"t\",\n"
              "      \"resume_command\": \"entire resume -- feat/x\"\n"
              "    }\n"
              "  ]\n"
              "}");
    // An empty list is still written as a member, and the pretty writer prints it as [] on one
    // line.
    nlohmann::ordered_json empty;
    serde::to_value(empty["pending_context"], std::vector<ContextHandoffItemView>{});
    EXPECT_EQ(serde::to_text(empty, serde::Style::Pretty), "{\n  \"pending_context\": []\n}");
}

TEST(LocalAgentInstallationRecord, DecodeRules) {
    // Only id, name, agent_class and is_active are needed; the six optional members then all read
    // as none.
    auto minimal = serde::from_text<LocalAgentInstallation>(
        R"({"id":"i1","name":"laptop","agent_class":"coding_agent","is_active":true})");
    EXPECT_FALSE(minimal.workspace_id || minimal.user_id || minimal.capabilities || minimal.scoped_stage_id ||
                 minimal.created_at || minimal.updated_at);
    // Explicit nulls also read as none, and the unknown key x with an array value is skipped.
    auto full = serde::from_text<LocalAgentInstallation>(
        R"({"id":"i1","workspace_id":null,"user_id":null,"scoped_stage_id":null,"name":"laptop","agent_class":"c",)"
        R"("capabilities":{"tools":["git"],"max":2},"is_active":false,"created_at":"t0","updated_at":"t1","x":[]})");
    // capabilities is kept as a JSON value, and nlohmann::json compares objects by key whatever
    // their order in the text.
    EXPECT_EQ(full.capabilities, (nlohmann::json{{"max", 2}, {"tools", {"git"}}}));
    EXPECT_FALSE(full.workspace_id || full.user_id || full.scoped_stage_id);
    EXPECT_EQ(serde::from_text<LocalAgentInstallation>(
                  R"({"id":"i1","name":"n","agent_class":"c","is_active":true,"capabilities":null})")
                  .capabilities,
              std::nullopt);
    // Refused: is_active missing, null or a string, a duplicated name key, and a missing name.
    for (const char* bad : {R"({"id":"i1","name":"n","agent_class":"c"})",
                            R"({"id":"i1","name":"n","agent_class":"c","is_active":null})",
                            R"({"id":"i1","name":"n","agent_class":"c","is_active":"true"})",
                            R"({"id":"i1","name":"n","name":"n","agent_class":"c","is_active":true})",
                            R"({"id":"i1","agent_class":"c","is_active":true})"}) {
        EXPECT_THROW(serde::from_text<LocalAgentInstallation>(bad), serde::DecodeError) << bad;
    }
}

TEST(AgentSessionCalls, Table) {
    // A session reply carrying one pending item, used by the register row that checks decoded
    // context.
    const std::string session_reply = session_with(R"(,"pending_context":[)" + kItem + "]");
    // Each row gives a description, the call, then the expected method, path and request body
    // (nullopt for none), the reply body and, where given, its status. The deregister row shows a
    // slash in an id sent percent-encoded as %2F, and an empty 204 reply taken as success.
    efforts_test::run_call_table({
        {"register with only the lifetime",
         [](const ApiClient& c) {
             // Empty optionals are left out of the body, while force is written even when false.
             // The reply comes back with status 201.
             AgentSession s = api_register_agent_session(c, kAuth, "e1", "s1",
                                                         {std::nullopt, std::nullopt, 3600, false, std::nullopt});
             EXPECT_EQ(s.id, "cs1");
             EXPECT_TRUE(s.pending_context.empty());
         },
         "POST", "/api/efforts/e1/stages/s1/agent-sessions", R"({"ttl_seconds":3600,"force":false})",
         session_with(""), 201},
        {"register with every member",
         [](const ApiClient& c) {
             // With every member set, the body carries all five in the same order as the
             // initialiser.
             AgentSession s =
                 api_register_agent_session(c, kAuth, "e1", "s1", {"tab-1", "laptop", 604800, true, "inst-1"});
             ASSERT_EQ(s.pending_context.size(), 1u);
             EXPECT_EQ(s.pending_context[0].message, "over to you");
         },
         "POST", "/api/efforts/e1/stages/s1/agent-sessions",
         R"({"client_session_id":"tab-1","session_label":"laptop","ttl_seconds":604800,"force":true,)"
         R"("installation_id":"inst-1"})",
         session_reply},
        {"heartbeat",
         [](const ApiClient& c) { EXPECT_EQ(api_heartbeat_agent_session(c, kAuth, "cs1", 60).status, "active"); },
         "PUT", "/api/efforts/agent-sessions/cs1/heartbeat", R"({"ttl_seconds":60})", session_with("")},
        {"deregister, empty 204", [](const ApiClient& c) { api_deregister_agent_session(c, kAuth, "cs/1"); }, "DELETE",
         "/api/efforts/agent-sessions/cs%2F1", std::nullopt, "", 204},
        {"send context, no optional member",
         [](const ApiClient& c) {
             // The four empty optionals after target_stage_id and message are all left out of the
             // body.
             auto r = api_send_context(c, kAuth, "e1", "s1", "cs1", {"s2", "m", {}, {}, {}, {}});
             EXPECT_EQ(r.delivered_to_sessions, 0);
             EXPECT_EQ(r.target_stage_id, "s2");
         },
         "POST", "/api/efforts/e1/stages/s1/agent-sessions/cs1/send-context", R"({"target_stage_id":"s2","message":"m"})",
         R"({"delivered_to_sessions":0,"target_stage_id":"s2"})"},
        {"send context, every member",
         [](const ApiClient& c) { api_send_context(c, kAuth, "e1", "s1", "cs1", {"s2", "m", "a1", "cp", "b", "u1"}); },
         "POST", "/api/efforts/e1/stages/s1/agent-sessions/cs1/send-context",
         R"({"target_stage_id":"s2","message":"m","artifact_id":"a1","entire_checkpoint_id":"cp",)"
         R"("entire_branch":"b","target_user_id":"u1"})",
         R"({"delivered_to_sessions":2,"target_stage_id":"s2"})"},
        {"hand off",
         [](const ApiClient& c) {
             // The nullopt artifact_id is omitted while the set checkpoint and branch are sent.
             // The result is read from the reply's handoff_id.
             EXPECT_EQ(api_handoff_context(c, kAuth, "cs1", {"s2", "done", std::nullopt, "cp", "b"}).handoff_id, "h9");
         },
         "POST", "/api/efforts/agent-sessions/cs1/handoff",
         R"({"target_stage_id":"s2","message":"done","entire_checkpoint_id":"cp","entire_branch":"b"})",
         R"({"handoff_id":"h9","target_stage_id":"s2"})"},
    });
}

TEST(AgentInstallationCalls, Table) {
    efforts_test::run_call_table({
        {"set up without capabilities",
         [](const ApiClient& c) {
             // Without capabilities the body holds only name and agent_class.
             auto i = api_setup_agent_installation(c, kAuth, {"laptop", "coding_agent", std::nullopt});
             EXPECT_EQ(i.id, "i1");
             EXPECT_TRUE(i.is_active);
         },
         "POST", "/api/local-agent/installations/setup", R"({"name":"laptop","agent_class":"coding_agent"})",
         R"({"id":"i1","name":"laptop","agent_class":"coding_agent","is_active":true})"},
        {"set up with capabilities",
         [](const ApiClient& c) {
             // Capabilities are written with keys sorted (git before languages), as nlohmann::json
             // stores them.
             auto i = api_setup_agent_installation(
                 c, kAuth, {"laptop", "coding_agent", nlohmann::json{{"languages", {"cpp"}}, {"git", true}}});
             // The result carries the reply's capabilities, not the ones sent, so the record is
             // built from the reply.
             EXPECT_EQ(i.capabilities, (nlohmann::json{{"git", true}}));
         },
         "POST", "/api/local-agent/installations/setup",
         R"({"name":"laptop","agent_class":"coding_agent","capabilities":{"git":true,"languages":["cpp"]}})",
         R"({"id":"i1","name":"laptop","agent_class":"coding_agent","is_active":true,"capabilities":{"git":true}})"},
    });
    // A reply with is_active null must also fail to decode through the setup call.
    efforts_test::expect_undecodable(
        "POST", R"({"id":"i1","name":"laptop","agent_class":"coding_agent","is_active":null})", [](const ApiClient& c) {
            api_setup_agent_installation(c, kAuth, {"laptop", "coding_agent", std::nullopt});
        });
}

TEST(AgentSessionCalls, FailuresPassUpUnchanged) {
    // A heartbeat reply without expires_at cannot be decoded.
    efforts_test::expect_undecodable("PUT", R"({"id":"cs1","stage_id":"s1","status":"active"})",
                                     [](const ApiClient& c) { api_heartbeat_agent_session(c, kAuth, "cs1", 60); });

    testing::FakeBackend backend;
    // Every POST gets a 409 with a JSON detail and an error-code header; every DELETE gets a 404
    // with an empty body.
    testing::FakeReply conflict = testing::FakeReply::json(R"({"detail":"active session exists"})", 409);
    conflict.headers.emplace_back("x-vantrel-error-code", "session_conflict");
    backend.on("POST", ".*", conflict);
    backend.on("DELETE", ".*", testing::FakeReply::json("", 404));
    ApiClient client = new_api_client(backend.base_url(), 5, "");
    ClientError e = testing::client_error_of([&] {
        api_register_agent_session(client, kAuth, "e1", "s1", {std::nullopt, std::nullopt, 3600, false, std::nullopt});
    });
    // The status comes from the reply and the code from the x-vantrel-error-code header.
    EXPECT_EQ(e.status(), 409);
    EXPECT_EQ(e.code(), "session_conflict");
    EXPECT_EQ(backend.request_count(), 1u);  // never repeated here
    // An empty 404 body still yields an ApiError that carries the status.
    ClientError gone = testing::client_error_of([&] { api_deregister_agent_session(client, kAuth, "cs1"); });
    EXPECT_EQ(gone.kind(), ClientError::Kind::ApiError);
    EXPECT_EQ(gone.status(), 404);

    // Counting restarts so the next check sees only what the bad-id calls sent.
    backend.clear_requests();
    // The id .. and the empty session id below are refused with InvalidId before anything is sent.
    EXPECT_THROW(api_heartbeat_agent_session(client, kAuth, "..", 60), InvalidId);
    EXPECT_THROW(api_send_context(client, kAuth, "e1", "s1", "", {"s2", "m", {}, {}, {}, {}}), InvalidId);
    EXPECT_EQ(backend.request_count(), 0u);
}

}  // namespace
}  // namespace vantrel::api
