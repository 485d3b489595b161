// The stage-input notices: a log line for the active stage only, with the defaults for missing
// names; nothing for any other event.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "realtime/stage_input_events.hpp"
#include "state_fixture.hpp"
#include "support/log_capture.hpp"

namespace vantrel::realtime {

using socketio_client::Payload;

namespace {

using json = nlohmann::json;

// Builds an arguments payload from a JSON array, one element per event argument.
Payload args(json list) { return Payload::arguments(std::make_shared<const json>(std::move(list))); }

// The fixed text of the seeded line; each case appends its fields, which begin with a space.
const std::string kSeeded =
    "INFO vantrel_tool::socketio_client: socketio: stage input seeded — upstream canonical available; call "
    "list_stage_inputs to read it";
// The fixed text of the updated line, built the same way as kSeeded.
const std::string kUpdated =
    "INFO vantrel_tool::socketio_client: socketio: stage input updated — upstream canonical changed; call "
    "list_stage_inputs to read the new version";

// Both handlers run on the same payload, so a match logs the seeded line and then the updated
// line. Names that are missing or not strings fall back to upstream and canonical. The stage id is
// compared exactly: "S1" fails, and so does a numeric 1 against an active "1". Only the first
// argument is read, and it must be an object.
TEST(StageInputNotices, OnlyEventsOfTheActiveStageAreLoggedWithTheirNamesOrDefaults) {
    struct Case {
        std::string label;
        Payload payload;
        std::optional<std::string> active_stage;
        std::string fields;  // empty: nothing logged
    };
    const Case cases[] = {
        {"both names", args({{{"stage_id", "s1"}, {"source_stage_name", "Design"}, {"artifact_name", "Spec v2"}}}), "s1",
         " stage_id=s1 source_stage=Design artifact_name=Spec v2"},
        {"names missing", args({{{"stage_id", "s1"}}}), "s1", " stage_id=s1 source_stage=upstream artifact_name=canonical"},
        {"names not strings", args({{{"stage_id", "s1"}, {"source_stage_name", nullptr}, {"artifact_name", 3}}}), "s1",
         " stage_id=s1 source_stage=upstream artifact_name=canonical"},
        {"judged by the first argument", args({{{"stage_id", "s1"}}, {{"stage_id", "s2"}}}), "s1",
         " stage_id=s1 source_stage=upstream artifact_name=canonical"},
        {"another stage", args({{{"stage_id", "s2"}}}), "s1", ""},
        {"differs in case", args({{{"stage_id", "S1"}}}), "s1", ""},
        {"no active stage", args({{{"stage_id", "s1"}}}), std::nullopt, ""},
        {"numeric stage id", args({{{"stage_id", 1}}}), "1", ""},
        {"first argument not an object", args({"s1", {{"stage_id", "s1"}}}), "s1", ""},
        {"no argument", args(json::array()), "s1", ""},
        {"binary data", Payload::binary({"s1"}), "s1", ""},
        {"bare text", Payload::text("s1"), "s1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto state = testing::bare_state();
        state->user_context.write([&](state::UserContext& ctx) { ctx.active_stage_id = c.active_stage; });
        auto before = state->user_context.get();
        testing::LogCapture logs("info");
        on_stage_input_seeded(c.payload, state);
        on_stage_input_updated(c.payload, state);
        if (c.fields.empty()) {
            EXPECT_TRUE(logs.messages().empty());
        } else {
            EXPECT_EQ(logs.messages(), (std::vector<std::string>{kSeeded + c.fields, kUpdated + c.fields}));
        }
        // Neither handler changes the working context, whether it logs or not.
        EXPECT_EQ(state->user_context.get(), before);
    }
}

// A stage active in any context, AppState's own or any session's, gives one line, never one line
// per context.
TEST(StageInputNotices, OneLineWhenAnyWorkingContextHasTheStageActive) {
    struct Case {
        std::string label;
        std::optional<std::string> own;                      // AppState's context (standard input)
        std::vector<std::optional<std::string>> sessions;    // the HTTP sessions' contexts
        bool logged;
    };
    const Case cases[] = {
        {"one HTTP session of several", std::nullopt, {"s2", "s1", std::nullopt}, true},
        {"two HTTP sessions", std::nullopt, {"s1", "s1"}, true},
        {"the connection's context and a session", "s1", {"s1"}, true},
        {"no context on the stage", "s2", {"s3", std::nullopt}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto state = testing::bare_state();
        state->user_context.write([&](state::UserContext& ctx) { ctx.active_stage_id = c.own; });
        state->session_contexts.lock([&](std::unordered_map<std::string, state::UserContextCell>& contexts) {
            // Session keys m0, m1 and so on, one context for each listed stage.
            for (std::size_t i = 0; i < c.sessions.size(); ++i) {
                state::UserContext ctx;
                ctx.active_stage_id = c.sessions[i];
                contexts.emplace("m" + std::to_string(i), state::UserContextCell(ctx));
            }
        });
        testing::LogCapture logs("info");
        on_stage_input_updated(args({{{"stage_id", "s1"}}}), state);
        if (c.logged) {
            EXPECT_EQ(logs.messages(),
                      (std::vector<std::string>{kUpdated + " stage_id=s1 source_stage=upstream artifact_name=canonical"}));
        } else {
            EXPECT_TRUE(logs.messages().empty());
        }
    }
}

// The handlers do not deduplicate: the same payload twice gives two lines.
TEST(StageInputNotices, TheSameEventTwiceIsLoggedTwice) {
    auto state = testing::bare_state();
    state->user_context.write([](state::UserContext& ctx) { ctx.active_stage_id = "s1"; });
    testing::LogCapture logs("info");
    auto payload = args({{{"stage_id", "s1"}}});
    on_stage_input_seeded(payload, state);
    on_stage_input_seeded(payload, state);
    EXPECT_EQ(logs.messages().size(), 2u);
}

}  // namespace
}  // namespace vantrel::realtime
