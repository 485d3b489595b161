// Registering the calling session's agent session: the request, the retry on a transient
// conflict, what the registry and the activity table keep, the panel's event, the order of the
// checks, and the classification of failures for callers that enter a stage.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>

#include "scene.hpp"
#include "state/local_sessions.hpp"
#include "support/log_capture.hpp"
#include "toolkit/tool_error.hpp"
#include "tools/sessions/agent_session_core.hpp"

namespace vantrel::tools {

using toolkit::ToolError;

namespace {

using nlohmann::json;
using testing::agent_session_reply;
using testing::FakeReply;

const std::string kRegisterPath = "/api/efforts/e1/stages/s2/agent-sessions";

class Registration : public ::testing::Test {
protected:
    testing::AgentScene scene;

    // Cleared before each test, so the installation id comes only from the input or the context
    // unless a test sets the variable itself.
    void SetUp() override { ::unsetenv("VANTREL_INSTALLATION_ID"); }

    // Registers for the scene's own connection, the one whose record record() reads.
    AgentSessionRegistration run(RegisterAgentSessionInput input = {}) {
        return register_agent_session_core(scene.state, scene.server.context, scene.server.session_id,
                                           std::move(input));
    }
    // The failure text of a registration that must fail.
    std::string failure(RegisterAgentSessionInput input = {}) {
        try {
            run(std::move(input));
        } catch (const std::exception& e) {
            return e.what();
        }
        ADD_FAILURE() << "registration succeeded";
        return {};
    }
    // Copies the registry entry of the scene's session while holding the registry's lock.
    state::LocalSession record() {
        return scene.state->sessions.lock(
            [&](state::SessionRegistry& r) { return r.at(scene.server.session_id); });
    }
    // Serves list as the stage list of effort e1.
    void stages(json list) { scene.backend.on("GET", "/api/efforts/e1/stages", FakeReply::json(list.dump())); }
};

TEST_F(Registration, SendsTheBodyStoresTheRecordAndTheActivityRowAndAnnouncesIt) {
    scene.sign_in("ws-1");
    scene.enter("e1", "s2", "Login fix", "Build");
    // The padded client_session_id is sent trimmed, as tab-7. The context's installation id
    // inst-ctx loses to the input's inst-9 in the body, but it is what the activity row records.
    scene.server.context.write([](state::UserContext& c) {
        c.client_session_id = "  tab-7  ";
        c.installation_id = "inst-ctx";
    });
    // Only h1 gets a resume command: h2 has no checkpoint, and h3's branch starts with '-', which
    // the branch rule refuses.
    json pending = json::array({
        {{"id", "h1"}, {"message", "over to you"}, {"entire_checkpoint_id", "cp1"}, {"entire_branch", "feature/x"},
         {"sent_at", "2030-01-01T00:00:00Z"}},
        {{"id", "h2"}, {"message", "no checkpoint"}, {"entire_branch", "feature/x"}, {"sent_at", "t"}},
        {{"id", "h3"}, {"message", "unsafe"}, {"entire_checkpoint_id", "cp3"}, {"entire_branch", "-rf"}, {"sent_at", "t"}},
    });
    json reply = agent_session_reply("cloud-1", "s2", pending);
    reply["client_session_id"] = "tab-7";
    scene.backend.on("POST", kRegisterPath, FakeReply::json(reply.dump(), 201));
    // s1 is listed before s0, so the stage position comes from stage_order rather than from the
    // list's order.
    stages(json::array({{{"id", "s1"}, {"stage_name", "Plan"}, {"stage_order", 2}},
                        {{"id", "s2"}, {"stage_name", "Build"}},
                        {{"id", "s0"}, {"stage_name", "Idea"}, {"stage_order", 1}}}));

    RegisterAgentSessionInput input;
    input.session_label = "builder";
    input.installation_id = "inst-9";
    AgentSessionRegistration r = run(input);

    auto sent = scene.requests_to(kRegisterPath);
    ASSERT_EQ(sent.size(), 1u);
    // Fields go in a fixed order. ttl_seconds defaults to 3600 and force to false, and the input's
    // installation id is sent.
    EXPECT_EQ(sent[0].body,
              R"({"client_session_id":"tab-7","session_label":"builder","ttl_seconds":3600,"force":false,"installation_id":"inst-9"})");
    // The token and workspace saved by sign_in go into the headers.
    EXPECT_EQ(sent[0].header("Authorization"), "Bearer tok-1");
    EXPECT_EQ(sent[0].header("X-Workspace-ID"), "ws-1");

    std::string pretty = serde::to_text(r, serde::Style::Pretty);
    // session_label is null although the input gave builder, because the answer takes the label
    // from the backend's reply.
    EXPECT_EQ(pretty.substr(0, pretty.find("\"pending_context\"")),
              "{\n  \"session_id\": \"" + scene.server.session_id +
                  "\",\n  \"cloud_session_id\": \"cloud-1\",\n  \"stage_id\": \"s2\",\n  \"status\": "
                  "\"active\",\n  \"expires_at\": \"2030-01-01T01:00:00Z\",\n  \"session_label\": null,\n  ");
    ASSERT_EQ(r.pending_context.size(), 3u);
    EXPECT_EQ(r.pending_context[0].resume_command, "entire resume -- feature/x");
    EXPECT_EQ(r.pending_context[1].resume_command, std::nullopt);
    EXPECT_EQ(r.pending_context[2].resume_command, std::nullopt);
    json written = json::parse(pretty);
    // A hand-off field the backend left out is written as null, not dropped.
    EXPECT_EQ(written["pending_context"][1]["from_stage_id"], nullptr);
    EXPECT_EQ(written["pending_context"][0]["resume_command"], "entire resume -- feature/x");

    // Orders 1, 2, absent: s0, s1, s2.
    state::LocalSession rec = record();
    EXPECT_EQ(rec.cloud_session_id, "cloud-1");
    EXPECT_EQ(rec.expires_at, "2030-01-01T01:00:00Z");
    EXPECT_EQ(rec.effort_name, "Login fix");
    EXPECT_EQ(rec.stage_name, "Build");
    // The index is zero-based: s2 is third of three, so its index is 2.
    EXPECT_EQ(rec.stage_index, 2);
    EXPECT_EQ(rec.stage_total, 3);
    EXPECT_EQ(rec.tab_nonce, "tab-7");
    EXPECT_FALSE(rec.mcp_connected);
    EXPECT_FALSE(rec.connected);  // this state has no runtime to run a channel on

    auto rows = scene.activity();
    ASSERT_EQ(rows.size(), 1u);
    // The row's installation id is the context's inst-ctx, not the input's inst-9.
    EXPECT_EQ(rows[0].activity, (db::AgentActivity{db::current_directory_text(), "ws-1", "e1", "s2", "cloud-1", "inst-ctx"}));

    auto announced = scene.announced();
    ASSERT_EQ(announced.size(), 1u);
    json event = json::parse(announced[0]);
    // A single session_updated event carries the stage position.
    EXPECT_EQ(event["type"], "session_updated");
    EXPECT_EQ(event["session_id"], scene.server.session_id);
    EXPECT_EQ(event["stage_index"], 2);
}

TEST_F(Registration, RetriesATransientConflictOnceAndKeepsTheBufferOfAnEarlierRecord) {
    testing::LogCapture logs("warn");
    scene.sign_in();
    scene.enter("e1", "s2");
    // An earlier record holding one buffered event; re-registration must keep its events and
    // sequence counter.
    state::store_registration(*scene.state, scene.server.session_id, {});
    state::buffer_session_event(*scene.state, scene.server.session_id, "context.received", json::object());
    int calls = 0;
    scene.backend.on("POST", kRegisterPath, [&](const testing::RecordedRequest&) {
        if (++calls == 1) {
            FakeReply conflict = FakeReply::text("busy", 409);
            conflict.headers.emplace_back("x-vantrel-error-code", "session_conflict");
            return conflict;
        }
        return FakeReply::json(agent_session_reply("cloud-2", "s2").dump());
    });
    RegisterAgentSessionInput input;
    input.force = true;
    input.ttl_seconds = 604800;
    // force and the top ttl_seconds, 604800, both pass the checks and are sent.
    EXPECT_EQ(run(input).cloud_session_id, "cloud-2");
    auto sent = scene.requests_to(kRegisterPath);
    ASSERT_EQ(sent.size(), 2u);
    // The retry resends the identical body, so the idempotency key stays the same.
    EXPECT_EQ(sent[0].body, sent[1].body);
    EXPECT_NE(sent[0].body.find(R"("ttl_seconds":604800,"force":true)"), std::string::npos);
    // No client session id at initialize: the local session id is the idempotency key.
    EXPECT_NE(sent[0].body.find(scene.server.session_id), std::string::npos);
    EXPECT_EQ(logs.count("transient session_conflict 409 on register; retrying once"), 1u);
    // The event buffered before registration survives, and the counter is still 1.
    EXPECT_EQ(record().events.size(), 1u);
    EXPECT_EQ(record().sequence_counter, 1u);
}

TEST_F(Registration, ASecondConflictOrAnotherRefusalIsTheFailure) {
    scene.sign_in();
    scene.enter("e1", "s2");
    struct Case {
        int status;
        std::optional<std::string> code;
        std::string body;
        std::size_t requests;
        RegisterFailure kind;
    };
    // Each case gives the status, the error-code header, the body, the POSTs expected and the
    // classification. Only a session_conflict code, or a 409 whose body says a session already
    // exists, is retried; it then fails on the second conflict. Without a code, a 409 body is read
    // for its meaning. A 500 with the same words is Other, so body text counts only on a 409.
    const Case cases[] = {
        {409, "session_conflict", "still busy", 2, RegisterFailure::Conflict},
        {409, "stage_not_active", "closed", 1, RegisterFailure::StageNotActive},
        {409, std::nullopt, "a session already exists for this stage", 2, RegisterFailure::Conflict},
        {409, std::nullopt, "only active stages take sessions", 1, RegisterFailure::StageNotActive},
        {409, std::nullopt, "something else", 1, RegisterFailure::Other},
        {500, std::nullopt, "already exists for this", 1, RegisterFailure::Other},
        {422, "mystery_code", "nope", 1, RegisterFailure::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Clears recorded requests so each case's POST count is its own.
        scene.backend.clear_requests();
        FakeReply reply = FakeReply::text(c.body, c.status);
        if (c.code) reply.headers.emplace_back("x-vantrel-error-code", *c.code);
        scene.backend.on("POST", kRegisterPath, reply);
        try {
            run();
            ADD_FAILURE() << "registration succeeded";
        } catch (const api::ClientError& e) {
            // A client error's text is "API error", then the status, then the body.
            EXPECT_EQ(e.text(), "API error " + std::to_string(c.status) + ": " + c.body);
            EXPECT_EQ(classify_register_error(e), c.kind);
        }
        EXPECT_EQ(scene.requests_to(kRegisterPath).size(), c.requests);
    }
    // Nothing local is written before the backend accepts.
    EXPECT_EQ(scene.state->sessions.lock([](auto& r) { return r.size(); }), 0u);
    EXPECT_TRUE(scene.activity().empty());
    EXPECT_TRUE(scene.announced().empty());
    // A plain tool error and an expired token both classify as Other.
    EXPECT_EQ(classify_register_error(ToolError("x")), RegisterFailure::Other);
    EXPECT_EQ(classify_register_error(api::ClientError::token_expired()), RegisterFailure::Other);
}

TEST_F(Registration, ChecksRunInOrderBeforeAnyRequest) {
    RegisterAgentSessionInput bad_ttl;
    bad_ttl.ttl_seconds = 0;
    // The order is sign-in, effort, stage, ttl range, then the effort id's form. ttl 0 is present
    // throughout, so each earlier failure shows that check runs first.
    EXPECT_EQ(failure(bad_ttl), "Not authenticated — run vantrel_login first");
    scene.sign_in();
    EXPECT_EQ(failure(bad_ttl), "No effort_id provided and no active effort in context. Call set_active_effort first.");
    RegisterAgentSessionInput effort_only = bad_ttl;
    effort_only.effort_id = "e1";
    EXPECT_EQ(failure(effort_only), "No stage_id provided and no active stage in context. Call set_active_stage first.");
    effort_only.stage_id = "s2";
    EXPECT_EQ(failure(effort_only), "ttl_seconds must be between 1 and 604800 (7 days), got 0");
    effort_only.ttl_seconds = 604801;
    EXPECT_EQ(failure(effort_only), "ttl_seconds must be between 1 and 604800 (7 days), got 604801");
    effort_only.ttl_seconds = std::nullopt;
    // An empty effort_id counts as provided, so it passes the presence check and fails the form
    // check.
    effort_only.effort_id = "";
    EXPECT_EQ(failure(effort_only), "invalid effort_id: must be a non-empty id");
    // No check ever reached the backend.
    EXPECT_EQ(scene.backend.request_count(), 0u);
}

TEST_F(Registration, NamesFollowTheirOwnRulesAndAFailedStageListIsNoFailure) {
    testing::LogCapture logs("warn");
    // Signed in without a workspace, so no X-Workspace-ID header is sent.
    scene.sign_in(std::nullopt);
    scene.enter("e1", "s2", "Login fix", "Build");
    // The route pattern accepts any effort and stage, so the later run for e9 is also accepted.
    scene.backend.on("POST", "/api/efforts/.*/stages/.*/agent-sessions",
                     FakeReply::json(agent_session_reply("c", "s2").dump()));
    // The stage list fails with 503, yet registration still succeeds, with a warning and no stage
    // position.
    scene.backend.on("GET", "/api/efforts/e1/stages", FakeReply::text("down", 503));

    RegisterAgentSessionInput same;
    same.effort_id = "e1";
    same.stage_id = "s2";
    run(same);
    // The given effort equals the context's, so the effort name is kept.
    EXPECT_EQ(record().effort_name, "Login fix");
    EXPECT_EQ(record().stage_name, std::nullopt);  // a given stage never takes the context's name
    EXPECT_EQ(record().stage_index, std::nullopt);
    EXPECT_EQ(record().stage_total, std::nullopt);
    EXPECT_TRUE(logs.contains("Failed to fetch stage list for stage info (non-fatal)"));
    EXPECT_FALSE(scene.requests_to(kRegisterPath).at(0).has_header("X-Workspace-ID"));

    RegisterAgentSessionInput other;
    other.effort_id = "e9";
    run(other);
    // A different effort drops the context's effort name.
    EXPECT_EQ(record().effort_name, std::nullopt);
    EXPECT_EQ(record().stage_name, "Build");  // no stage given: the context's name
}

TEST_F(Registration, TheInstallationIdFallsBackToTheEnvironment) {
    scene.sign_in();
    scene.enter("e1", "s2");
    scene.backend.on("POST", kRegisterPath, FakeReply::json(agent_session_reply("c", "s2").dump()));
    ::setenv("VANTREL_INSTALLATION_ID", "", 1);
    run();
    ::unsetenv("VANTREL_INSTALLATION_ID");
    EXPECT_NE(scene.requests_to(kRegisterPath).at(0).body.find(R"("force":false,"installation_id":"")"),
              std::string::npos);
}

TEST_F(Registration, ClientSessionIdsAreTrimmedAndBoundedByCharacters) {
    testing::LogCapture logs("warn");
    struct Case {
        std::string candidate;
        std::optional<std::string> kept;
        const char* warning;
    };
    std::string long_letters;
    for (int i = 0; i < 128; ++i) long_letters += "\xC3\xA9";
    // Whitespace, tabs included, is trimmed from both ends, and a blank candidate becomes absent.
    // The 128 limit counts characters, so 128 two-byte letters (256 bytes) pass while 129 ASCII
    // letters fail.
    const Case cases[] = {
        {"  abc\t", "abc", nullptr},
        {"   ", std::nullopt, "client_session_id candidate is blank; omitting"},
        {std::string(129, 'x'), std::nullopt, "client_session_id candidate exceeds 128 chars; omitting to avoid a 422"},
        {long_letters, long_letters, nullptr},
    };
    for (const auto& c : cases) {
        // Counts the lines logged so far, to show that a kept candidate logs nothing.
        std::size_t before = logs.lines().size();
        EXPECT_EQ(normalize_client_session_id(c.candidate), c.kept);
        if (c.warning) {
            EXPECT_TRUE(logs.contains(c.warning));
        } else {
            EXPECT_EQ(logs.lines().size(), before);
        }
    }
    // The length warning reports the candidate's length.
    EXPECT_TRUE(logs.contains("len=129"));
}

TEST_F(Registration, BestEffortDeregistrationAlwaysTearsDownLocally) {
    testing::LogCapture logs("debug");
    // Each call removes the local record if there is one and announces it, whatever the backend
    // does.
    const std::string id = scene.server.session_id;
    // Signed out, with a backend session: no request, the record still goes.
    state::store_registration(*scene.state, id, testing::registered_as("cloud-1"));
    // Without a valid token, no request is made.
    deregister_session_best_effort(*scene.state, id);
    EXPECT_EQ(scene.backend.request_count(), 0u);
    EXPECT_TRUE(logs.contains("No valid token; skipping remote deregister"));

    // Signed in, the backend refuses: a warning, the record still goes.
    scene.sign_in(std::nullopt);
    scene.backend.on("DELETE", "/api/efforts/agent-sessions/cloud-1", FakeReply::text("gone", 404));
    state::store_registration(*scene.state, id, testing::registered_as("cloud-1"));
    // The 404 becomes a warning that names the cloud id, and the record is still removed.
    deregister_session_best_effort(*scene.state, id);
    ASSERT_EQ(scene.backend.request_count(), 1u);
    EXPECT_FALSE(scene.backend.last_request().has_header("X-Workspace-ID"));
    EXPECT_TRUE(logs.contains("Deregister API call failed; cleaning up local state anyway"));
    EXPECT_TRUE(logs.contains("cloud_id=cloud-1"));

    // No record at all: no token asked, no request, still announced.
    deregister_session_best_effort(*scene.state, id);
    EXPECT_EQ(scene.backend.request_count(), 1u);
    EXPECT_EQ(scene.state->sessions.lock([](auto& r) { return r.size(); }), 0u);
    // One announcement per call, three in all, including the call that found no record.
    EXPECT_EQ(scene.announced().size(), 3u);
}

}  // namespace
}  // namespace vantrel::tools
