// The tools/list answer is written once per change of the live tools and shared until the next:
// sign-out and workspace activation make a new one that lists what is live; anything else keeps
// the one already written.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "signin_fixture.hpp"
#include "state/tool_list.hpp"
#include "tools/signin/activation.hpp"
#include "tools/signin/logout.hpp"

namespace vantrel::tools {
namespace {

TEST(ToolsListAnswer, WrittenAgainOnlyWhenTheLiveToolsChange) {
    testing::SignInScene scene;
    scene.sign_in("tok", "ada@example.com", "ws-1");
    const std::string workspace_tool = R"("name":"list_efforts")";
    struct Step {
        const char* what;
        std::function<void()> run;
        bool written_again;
        bool lists_workspace_tools;
    };
    const Step steps[] = {
        {"nothing happens", [] {}, false, false},
        {"workspace activation adds the workspace tools",
         [&] { activate_workspace(scene.state, scene.context, "ws-1"); }, true, true},
        {"activating the same workspace adds nothing", [&] { activate_workspace(scene.state, scene.context, "ws-1"); },
         false, true},
        {"the working context moves",
         [&] { scene.context.write([](state::UserContext& c) { c.active_effort_id = "e1"; }); }, false, true},
        {"sign-out leaves the base tools", [&] { logout_text(*scene.state, scene.context); }, true, false},
        {"signing in to a workspace again", [&] { activate_workspace(scene.state, scene.context, "ws-2"); }, true, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        std::shared_ptr<const std::string> before = state::tools_list_answer(*scene.state);
        step.run();
        std::shared_ptr<const std::string> after = state::tools_list_answer(*scene.state);
        EXPECT_EQ(after.get() != before.get(), step.written_again);
        EXPECT_EQ(state::tools_list_answer(*scene.state).get(), after.get()) << "asked again, the same answer";
        EXPECT_EQ(*after, state::listed_tools_json(scene.state->tool_router.get()));
        EXPECT_EQ(after->find(workspace_tool) != std::string::npos, step.lists_workspace_tools);
    }
}

}  // namespace
}  // namespace vantrel::tools
