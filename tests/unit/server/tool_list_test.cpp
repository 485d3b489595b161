// What tools/list publishes, and the tools-list-changed notice.

#include <nlohmann/json.hpp>

#include "server_fixture.hpp"
#include "state/tool_list.hpp"
#include "support/log_capture.hpp"
#include "toolkit/tool_call.hpp"

namespace vantrel::server {

using state::ListedTool;
using state::filter_listed_tools;
using state::list_live_tools;
using state::notify_tool_list_changed;
using state::tools_list_json;

namespace {

using nlohmann::json;

// Builds ListedTool values without a tool table: a name, a shared member text holding only the
// name member, and no meta.
std::vector<ListedTool> listed(std::initializer_list<std::string> names) {
    std::vector<ListedTool> out;
    for (const auto& n : names) out.push_back(ListedTool{n, std::make_shared<const std::string>("\"name\":\"" + n + "\""), {}});
    return out;
}

// Gives the tools' names in their order, so a result can be compared as one vector.
std::vector<std::string> names_of(const std::vector<ListedTool>& tools) {
    std::vector<std::string> out;
    for (const auto& t : tools) out.push_back(t.name);
    return out;
}

// Seventeen names go in and ten come out; the seven session and stage management names are
// dropped. Every survivor except get_task gets the always-load meta marker.
TEST(FilterListedTools, DropsTheHiddenToolsAndMarksTheAlwaysLoadOnes) {
    auto out = filter_listed_tools(listed({"activate_effort", "create_effort_from_version", "deregister_agent_session",
                                           "get_effort", "get_stage", "get_task", "heartbeat_agent_session",
                                           "list_artifacts", "list_effort_stages", "list_efforts", "poll_session_events",
                                           "promote_user_flow_to_workspace", "register_agent_session", "set_active_effort",
                                           "set_active_stage", "vantrel_login", "vantrel_status"}));
    EXPECT_EQ(names_of(out), (std::vector<std::string>{"activate_effort", "get_effort", "get_stage", "get_task",
                                                       "list_artifacts", "list_efforts", "set_active_effort",
                                                       "set_active_stage", "vantrel_login", "vantrel_status"}));
    for (const auto& t : out) {
        if (t.name == "get_task") {
            // get_task is kept but not marked, so its meta stays empty rather than becoming an
            // empty map.
            EXPECT_FALSE(t.meta) << t.name;
        } else {
            ASSERT_TRUE(t.meta) << t.name;
            // The marker is the only meta member, and its value is the text true.
            EXPECT_EQ(*t.meta, (std::map<std::string, std::string>{{"anthropic/alwaysLoad", "true"}})) << t.name;
        }
    }
}

// Names that differ from a listed one only by case, by a trailing or missing character, or by a
// trailing space match nothing. All five are kept, and none is marked.
TEST(FilterListedTools, MatchesNamesExactly) {
    auto out = filter_listed_tools(listed({"Get_Stage", "get_stage_", "get_stag", "list_effort_stage", "poll_session_events "}));
    EXPECT_EQ(out.size(), 5u);
    for (const auto& t : out) EXPECT_FALSE(t.meta) << t.name;
}

// Meta already on a tool survives filtering. The unrelated member is kept and an earlier
// always-load value of false is replaced by true.
TEST(FilterListedTools, KeepsOtherMetaMembersAndReplacesAnEarlierValue) {
    auto tools = listed({"get_effort"});
    tools[0].meta = std::map<std::string, std::string>{{"other", R"({"x":1})"}, {"anthropic/alwaysLoad", "false"}};
    auto out = filter_listed_tools(std::move(tools));
    EXPECT_EQ(*out[0].meta, (std::map<std::string, std::string>{{"anthropic/alwaysLoad", "true"}, {"other", R"({"x":1})"}}));
    // Meta values are raw JSON text in the published form. The text true becomes a boolean,
    // {"x":1} is embedded as an object rather than a string, and members follow the map's key
    // order.
    EXPECT_EQ(tools_list_json(out), R"({"tools":[{"name":"get_effort","_meta":{"anthropic/alwaysLoad":true,"other":{"x":1}}}]})");
}

// Runs the base tools through the whole listing path: live tools from the table, then the filter,
// then the JSON text. The result is sorted by name with four of the ten marked.
TEST(ToolsList, BaseToolsAreListedSortedWithFourMarked) {
    state::ToolTable table;
    for (const char* name : {"vantrel_status", "vantrel_login", "switch_workspace", "vantrel_logout",
                             "vantrel_complete_onboarding", "get_context", "set_active_effort", "set_active_stage",
                             "set_active_artifact", "clear_context"}) {
        // All entries share one object schema and a handler that returns empty text; listing never
        // calls the handlers.
        table.add_entry(toolkit::raw_tool(name, "d", std::make_shared<const json>(json{{"type", "object"}}),
                                          [](toolkit::ToolCall&, const json&) { return state::ToolResult::text(""); }));
    }
    json answer = json::parse(tools_list_json(filter_listed_tools(list_live_tools(table))));
    std::vector<std::string> names;
    std::vector<std::string> marked;
    for (const auto& t : answer["tools"]) {
        names.push_back(t["name"]);
        if (t.contains("_meta")) {
            EXPECT_EQ(t["_meta"], json::parse(R"({"anthropic/alwaysLoad":true})"));
            marked.push_back(t["name"]);
        }
    }
    EXPECT_EQ(names, (std::vector<std::string>{"clear_context", "get_context", "set_active_artifact", "set_active_effort",
                                               "set_active_stage", "switch_workspace", "vantrel_complete_onboarding",
                                               "vantrel_login", "vantrel_logout", "vantrel_status"}));
    EXPECT_EQ(marked, (std::vector<std::string>{"set_active_effort", "set_active_stage", "vantrel_login", "vantrel_status"}));
}

// The sort is by bytes. Uppercase B (0x42) comes before every lowercase name, a comes before a_b
// because a prefix sorts first, and a_b comes before ab because '_' (0x5F) is below 'b' (0x62).
TEST(ToolsList, SortsByBytesWithPrefixesFirst) {
    state::ToolTable table;
    for (const char* name : {"b", "a_b", "a", "B", "ab"}) {
        // A null schema is accepted; only the order is checked here.
        table.add_entry(toolkit::raw_tool(name, "d", nullptr, [](toolkit::ToolCall&, const json&) { return state::ToolResult::text(""); }));
    }
    EXPECT_EQ(names_of(list_live_tools(table)), (std::vector<std::string>{"B", "a", "a_b", "ab", "b"}));
}

using NotifyToolListChanged = test::ServerFixture;

// The notice goes out only through a peer stored in state->peer. With the slot empty the call does
// nothing, so the recording peer sees exactly one send.
TEST_F(NotifyToolListChanged, SendsThroughTheStoredPeerOnly) {
    notify_tool_list_changed(*state);  // empty slot: nothing happens
    state->peer.set(peer);
    notify_tool_list_changed(*state);
    // The notice has no params, so RecordingPeer records the bare method name with no trailing
    // space.
    EXPECT_EQ(peer->sent(), (std::vector<std::string>{"notifications/tools/list_changed"}));
}

// The peer answers every send with a failure text. notify_tool_list_changed logs it once as a
// warning and does not pass it on to the caller.
TEST_F(NotifyToolListChanged, AFailedSendIsLoggedAndNotReported) {
    testing::LogCapture logs("info");
    state->peer.set(std::make_shared<test::RecordingPeer>(std::string("transport closed")));
    notify_tool_list_changed(*state);
    // On a mismatch, the last captured line is shown to make the difference visible.
    EXPECT_EQ(logs.count("WARN vantrel_tool::server: failed to send ToolListChanged notification: transport closed"), 1u)
        << (logs.lines().empty() ? "" : logs.lines().back());
}

}  // namespace
}  // namespace vantrel::server
