// The end of the program while the workspace's realtime channel is open: standard input ending in
// the standard-input mode, SIGINT in the HTTP mode. Each ends with status 0 and tears down
// cleanly; in a sanitizer build a report about the teardown shows on standard error (and, for
// the address sanitizer, in the status).

#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>

#include "db/auth_store.hpp"
#include "db/schema.hpp"
#include "support/child.hpp"
#include "support/mcp_driver.hpp"
#include "support/node_peer.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::app {
namespace {

using testing::NodePeer;
using testing::TempDir;

// A signed-in user with an active workspace, so the channel connects at start-up, against the
// Socket.IO server at `peer`. Sanitizer settings of the test's own run reach the child.
std::map<std::string, std::string> env_with_workspace(const TempDir& dir, const NodePeer& peer) {
    {
        auto connection = db::open_database(dir.str() + "/vantrel-tool/state.db");
        db::save_auth_tokens(connection, db::StoredAuthTokens{"a", "r", 4102444800, std::nullopt, std::nullopt},
                             std::string("ws-1"));
    }
    std::map<std::string, std::string> env = {{"APPDATA", dir.str()},
                                              {"NO_COLOR", "1"},
                                              {"VANTREL_POSTHOG_API_KEY", ""},
                                              {"VANTREL_API_BASE_URL", peer.url()}};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name)) env[name] = value;
    return env;
}

// The channel is up and has handed the program one event, so its handler strand is in use too.
void expect_channel_open(testing::Child& child, NodePeer& peer) {
    EXPECT_TRUE(child.wait_for_err("Socket.IO client connected at startup")) << child.err();
    peer.wait_for(NodePeer::event("connection"));
    peer.command({{"cmd", "emit"}, {"name", "artifact:created"}, {"args", {{{"artifact_id", "a1"}, {"effort_id", "e1"}}}}});
}

void expect_clean_teardown(const std::string& err) {
    for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
        EXPECT_EQ(err.find(report), std::string::npos) << report << "\n" << err;
}

TEST(ProgramEnd, EndOfInputWithTheWorkspaceChannelOpen) {
    std::string why;
    if (!NodePeer::available(why)) GTEST_SKIP() << why;
    NodePeer peer;
    TempDir dir;
    testing::McpStdioDriver mcp(env_with_workspace(dir, peer));
    mcp.initialize();
    expect_channel_open(mcp.child(), peer);

    mcp.child().close_stdin();
    EXPECT_EQ(mcp.child().wait(), 0) << mcp.child().err();
    EXPECT_NE(mcp.child().err().find("MCP connection closed reason=Closed"), std::string::npos) << mcp.child().err();
    expect_clean_teardown(mcp.child().err());
}

TEST(ProgramEnd, SigintInTheHttpModeWithTheWorkspaceChannelOpen) {
    std::string why;
    if (!NodePeer::available(why)) GTEST_SKIP() << why;
    NodePeer peer;
    TempDir dir;
    testing::Child child(testing::test_tool_binary(), {"--transport", "http", "--port", "0"}, env_with_workspace(dir, peer));
    ASSERT_TRUE(child.wait_for_err("HTTP MCP server listening on 127.0.0.1:")) << child.err();
    expect_channel_open(child, peer);

    child.signal(SIGINT);
    EXPECT_EQ(child.wait(), 0) << child.err();
    expect_clean_teardown(child.err());
}

}  // namespace
}  // namespace vantrel::app
