// The broadcast handling with its real services: the access token and the effort's stage list
// come from the backend client, against a fake backend.

#include <gtest/gtest.h>

#include <chrono>

#include <nlohmann/json.hpp>

#include "api/client.hpp"
#include "realtime/artifact_events.hpp"
#include "state/local_sessions.hpp"
#include "state_fixture.hpp"
#include "support/fake_backend.hpp"
#include "support/log_capture.hpp"

namespace vantrel::realtime {

using socketio_client::Payload;

namespace {

using json = nlohmann::json;

// Builds an arguments payload from a JSON array, one element per event argument.
Payload args(json list) { return Payload::arguments(std::make_shared<const json>(std::move(list))); }

// Unix seconds one hour from now, so the stored access token is unexpired; the tests expect no
// request other than the stage list.
std::int64_t in_an_hour() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() +
           3600;
}

struct World {
    testing::FakeBackend backend;
    std::shared_ptr<state::AppState> state = testing::bare_state();
    World() {
        // The backend client points at the fake backend, so the token handling and the stage list
        // go through the real client.
        state->api_client = api::new_api_client(backend.base_url(), 30, "");
        state->active_workspace_id.set("ws-1");
        // A context on e1 with an active artifact and no stage, so the tests can see the artifact
        // cleared and the stage set.
        state->user_context.write([](state::UserContext& c) {
            c.active_effort_id = "e1";
            c.active_artifact_id = "a-old";
        });
    }
};

TEST(BroadcastWithTheBackend, ReadsTheStagesWithTheTokenAndWorkspaceAndMovesTheStage) {
    World s;
    // Access token "acc" and refresh token "ref", with the expiry an hour away.
    s.state->auth_tokens.set(db::StoredAuthTokens{"acc", "ref", in_an_hour(), std::nullopt, std::nullopt});
    s.backend.on("GET", "/api/efforts/e1/stages",
                 testing::FakeReply::json(R"([{"id":"s1","stage_name":"Plan","status":"done"},
                                               {"id":"s2","stage_name":"Build","status":"active"}])"));

    on_artifact_broadcasted(args({{{"effort_id", "e1"}, {"artifact_id", "a2"}}}), s.state, backend_broadcast_services());

    // Exactly one request, the stage list, so no refresh of the token took place.
    ASSERT_EQ(s.backend.request_count(), 1u);
    auto request = s.backend.last_request();
    // The token travels as a Bearer authorization and the active workspace as X-Workspace-ID.
    EXPECT_EQ(request.header("Authorization"), "Bearer acc");
    EXPECT_EQ(request.header("X-Workspace-ID"), "ws-1");
    auto context = s.state->user_context.get();
    EXPECT_EQ(context.active_stage_id, "s2");
    EXPECT_EQ(context.active_stage_name, "Build");
    EXPECT_EQ(context.active_artifact_id, std::nullopt);
}

TEST(BroadcastWithTheBackend, TheMoveIsNoticedInEveryAgentSessionsBuffer) {
    World s;
    s.state->auth_tokens.set(db::StoredAuthTokens{"acc", "ref", in_an_hour(), std::nullopt, std::nullopt});
    // A stage row with no stage_name, which reaches each notice payload as null.
    s.backend.on("GET", "/api/efforts/e1/stages",
                 testing::FakeReply::json(R"([{"id":"s2","status":"active"}])"));
    state::store_registration(*s.state, "one", {});
    state::store_registration(*s.state, "two", {});
    // Session "two" already holds one buffered event, so its stage:advanced event gets sequence 1
    // in the check below.
    state::buffer_session_event(*s.state, "two", "session:waiting_for_prompt", nullptr);

    on_artifact_broadcasted(args({{{"effort_id", "e1"}, {"artifact_id", "a2"}}}), s.state, backend_broadcast_services());

    for (const char* id : {"one", "two"}) {
        auto record = s.state->sessions.lock([&](state::SessionRegistry& r) { return r.at(id); });
        ASSERT_FALSE(record.events.empty()) << id;
        EXPECT_EQ(record.events.back().event_type, "stage:advanced");
        EXPECT_EQ(record.events.back().payload.dump(), R"({"effort_id":"e1","stage_id":"s2","stage_name":null})");
    }
    auto two = s.state->sessions.lock([](state::SessionRegistry& r) { return r.at("two"); });
    EXPECT_EQ(two.events.back().sequence, 1u);
    // The earlier waiting_for_prompt event leaves the session waiting, and the notice does not
    // change that.
    EXPECT_TRUE(two.waiting_for_prompt);
}

TEST(BroadcastWithTheBackend, FailuresAreWarnedWithTheClientErrorsText) {
    struct Case {
        std::string label;
        bool signed_in;
        std::string warning;
        std::size_t requests;
    };
    // When nobody is signed in, the client's own message is warned and no request is made; a 500
    // reply is warned as "API error 500: boom" after its one request.
    const Case cases[] = {
        {"nobody signed in", false,
         "WARN vantrel_tool::socketio_client: socketio: could not obtain token to advance stage: Not authenticated — "
         "run vantrel_login first",
         0},
        {"the stage list fails", true,
         "WARN vantrel_tool::socketio_client: socketio: failed to fetch stages after broadcast event: API error 500: "
         "boom",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        World s;
        if (c.signed_in)
            s.state->auth_tokens.set(db::StoredAuthTokens{"acc", "ref", in_an_hour(), std::nullopt, std::nullopt});
        // The route is set in both cases, so the request count alone shows whether the stage list
        // was reached.
        s.backend.on("GET", "/api/efforts/e1/stages", testing::FakeReply::text("boom", 500));
        auto before = s.state->user_context.get();
        testing::LogCapture logs("info");

        on_artifact_broadcasted(args({{{"effort_id", "e1"}}}), s.state, backend_broadcast_services());

        EXPECT_EQ(logs.messages(), std::vector<std::string>{c.warning});
        EXPECT_EQ(s.backend.request_count(), c.requests);
        // A failure leaves the whole working context as it was.
        EXPECT_EQ(s.state->user_context.get(), before);
    }
}

}  // namespace
}  // namespace vantrel::realtime
