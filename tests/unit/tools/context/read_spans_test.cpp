// A tool that runs on the pool for blocking work (as the scene runs it) starts its reads on
// other threads of the pool; what those reads log still shows the tool's span.

#include <gtest/gtest.h>

#include <string>

#include "context_scene.hpp"
#include "support/log_capture.hpp"
#include "tools/context/activate.hpp"
#include "tools/efforts/stages.hpp"

namespace vantrel::tools {

using state::ToolEntry;

namespace {

using nlohmann::json;
using testing::FakeReply;

TEST(ReadSpans, WarningsOfConcurrentReadsAreLoggedInsideTheToolsSpan) {
    struct Case {
        ToolEntry (*build)();
        json arguments;
        const char* message;
        const char* span;  // as the line shows it, with its fields
    };
    const Case cases[] = {
        {activate_effort_tool, {{"effort_id", "e1"}}, "Auto-registration of agent session failed", " do_activate_effort{"},
        {activate_effort_tool, {{"effort_id", "e1"}}, "failed to fetch stage inputs summary", " do_activate_effort{"},
        {get_stage_tool, {{"effort_id", "e1"}, {"stage_id", "s1"}}, "failed to fetch stage inputs summary", " do_get_stage{"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        testing::ContextScene scene;
        scene.sign_in("tok", "ada@example.com", "ws-1");
        scene.backend.on("GET", "/api/efforts/e1", FakeReply::json(R"({"id":"e1","name":"Login fix"})"));
        scene.backend.on("GET", "/api/efforts/e1/stages",
                         FakeReply::json(R"([{"id":"s1","stage_name":"Build","stage_order":1,"status":"active"}])"));
        scene.backend.on("GET", "/api/efforts/e1/stages/s1", FakeReply::json(R"({"id":"s1"})"));
        scene.backend.on("GET", "/api/efforts/e1/stages/s1/artifacts", FakeReply::json("[]"));
        scene.backend.on("POST", ".*/agent-sessions", FakeReply::text("down", 500));
        scene.backend.on("GET", "/api/efforts/e1/stages/s1/inputs", FakeReply::text("down", 500));
        const ToolEntry entry = c.build();

        testing::LogCapture logs("info");
        scene.run(entry, c.arguments);

        std::size_t found = 0;
        for (const auto& line : logs.lines()) {
            if (line.find(c.message) == std::string::npos) continue;
            ++found;
            EXPECT_NE(line.find(c.span), std::string::npos) << line;
        }
        EXPECT_EQ(found, 1u);
    }
}

}  // namespace
}  // namespace vantrel::tools
