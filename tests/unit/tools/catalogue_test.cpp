// The published catalogue as a whole: what tools/list shows, in which order, and every tool's
// entry against its golden file.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <set>

#include "state/tool_list.hpp"
#include "state/tool_table.hpp"
#include "support/golden_tools.hpp"
#include "tools/routers.hpp"
#include "unit/tools/live_router.hpp"

namespace vantrel::tools {

using state::ToolEntry;
using state::ToolTable;
using state::tool_name_problems;

namespace {

// The base router holds 10 tools and the workspace router 89. The live table has 99 entries, which
// equals 10 + 89, and every name passes the name checks.
TEST(Catalogue, RoutersHoldTenAndEightyNineDistinctTools) {
    EXPECT_EQ(build_base_tool_router().size(), 10u);
    EXPECT_EQ(build_workspace_tool_router().size(), 89u);
    ToolTable router = live_router();
    EXPECT_EQ(router.size(), 99u);
    for (const ToolEntry* entry : router.entries()) EXPECT_TRUE(tool_name_problems(entry->name()).empty());
}

// Of the 99 entries, 92 are listed: the 7 hidden names checked below are left out.
TEST(Catalogue, ListShowsNinetyTwoToolsInByteOrderWithNineMarked) {
    ToolTable router = live_router();
    auto listed = state::filter_listed_tools(state::list_live_tools(router));
    auto document = nlohmann::json::parse(state::tools_list_json(listed));
    const auto& tools = document["tools"];
    ASSERT_EQ(tools.size(), 92u);

    std::vector<std::string> names;
    std::set<std::string> marked;
    for (const auto& tool : tools) {
        names.push_back(tool["name"]);
        if (tool.contains("_meta")) {
            // Only the `anthropic/alwaysLoad` flag may appear in `_meta`, with the value true.
            EXPECT_EQ(tool["_meta"], nlohmann::json({{"anthropic/alwaysLoad", true}}));
            marked.insert(tool["name"]);
        }
    }
    // `std::string`'s `<` compares by character code, so this checks byte order, in which upper
    // case sorts before lower case.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    const std::set<std::string> hidden = {"list_effort_stages",       "poll_session_events",      "register_agent_session",
                                          "heartbeat_agent_session",  "deregister_agent_session", "create_effort_from_version",
                                          "promote_user_flow_to_workspace"};
    for (const auto& name : hidden) {
        EXPECT_EQ(std::count(names.begin(), names.end(), name), 0) << name;
        // Hidden means left out of `tools/list` only; each hidden name must still be in the table
        // so it can be called.
        EXPECT_TRUE(router.contains(name)) << name << " must stay callable";
    }
    // Exactly these nine tools carry the mark, no more and no fewer.
    EXPECT_EQ(marked, (std::set<std::string>{"get_stage", "get_effort", "list_efforts", "vantrel_login", "vantrel_status",
                                             "list_artifacts", "activate_effort", "set_active_stage", "set_active_effort"}));
}

// The check runs both ways: every tool must match its golden file, and every golden file's stem
// must name a tool.
TEST(Catalogue, EveryToolMatchesItsGoldenFileAndNoGoldenIsStale) {
    ToolTable router = live_router();
    std::set<std::string> names;
    for (const ToolEntry* entry : router.entries()) {
        names.insert(entry->name());
        testing::expect_matches_golden(*entry);
    }
    // Every file in the directory is taken as a golden file, so any other file placed there fails
    // this check.
    for (const auto& file : std::filesystem::directory_iterator(std::string(VANTREL_SOURCE_DIR) + "/tests/golden/tools"))
        EXPECT_TRUE(names.count(file.path().stem().string())) << "golden file without a tool: " << file.path();
}

}  // namespace
}  // namespace vantrel::tools
