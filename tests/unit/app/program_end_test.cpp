// The end of the program while the workspace's realtime channel is open, and while database
// writes wait on a lock another process holds: standard input ending in the standard-input mode,
// SIGINT or SIGTERM in the HTTP mode. Each ends with status 0 and tears down cleanly; in a
// sanitizer build a report about the teardown shows on standard error (and, for the address
// sanitizer, in the status).

#include <gtest/gtest.h>

#include <signal.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>
#include <vector>

#include "db/auth_store.hpp"
#include "db/schema.hpp"
#include "support/child.hpp"
#include "support/http_client.hpp"
#include "support/http_mcp_server.hpp"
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

// Bounds a wait that a fault would make long (every write waiting out its 5 s busy time-out in
// turn takes minutes here); never reached otherwise, even in a loaded sanitizer run.
constexpr auto kPatience = std::chrono::seconds(60);

// The program's database, made before it starts, with a connection of the test's own that takes
// the write lock when asked and keeps it until the test ends.
class HeldDatabase {
public:
    explicit HeldDatabase(const TempDir& dir) : connection_(db::open_database(dir.str() + "/vantrel-tool/state.db")) {}
    void hold() { connection_.execute_batch("BEGIN EXCLUSIVE"); }

private:
    db::Connection connection_;
};

nlohmann::json report_task_metrics(int n) {
    return {{"name", "report_task_metrics"},
            {"arguments", {{"task_id", "task-" + std::to_string(n)}, {"vendor", "anthropic"}}}};
}

TEST(ProgramEnd, EndOfInputWithDatabaseWritesWaitingOnALockHeldElsewhere) {
    constexpr int kCalls = 16;
    TempDir dir;
    HeldDatabase database(dir);
    testing::McpStdioDriver mcp({{"APPDATA", dir.str()}, {"NO_COLOR", "1"}, {"VANTREL_POSTHOG_API_KEY", ""}});
    mcp.initialize();
    database.hold();

    std::vector<std::int64_t> ids;
    for (int n = 0; n < kCalls; ++n) ids.push_back(mcp.send_request("tools/call", report_task_metrics(n)));
    mcp.child().close_stdin();
    ASSERT_EQ(mcp.child().wait(kPatience), 0) << mcp.child().err();

    // Every call ran, and its write ended with the busy error instead of waiting out its time-out.
    for (std::int64_t id : ids) {
        std::optional<nlohmann::json> answer = mcp.answer_to(id);
        ASSERT_TRUE(answer) << "call " << id << " was not answered";
        const auto text = nlohmann::json::parse((*answer)["result"]["content"][0]["text"].get<std::string>());
        EXPECT_EQ(text["persisted"], false) << *answer;
    }
    EXPECT_NE(mcp.child().err().find("telemetry: local write failed"), std::string::npos) << mcp.child().err();
    EXPECT_NE(mcp.child().err().find("database is locked"), std::string::npos) << mcp.child().err();
    expect_clean_teardown(mcp.child().err());
}

// Tool calls and POST /onboarding/reset wait on the database, more resets than the control lane
// has threads: a guarded GET /sessions is answered meanwhile, and SIGTERM ends the program soon,
// with status 0 and the secret file gone.
TEST(ProgramEnd, SigtermInTheHttpModeWithDatabaseWritesWaitingOnALockHeldElsewhere) {
    constexpr int kCalls = 8;
    constexpr int kResets = 80;
    TempDir dir;
    HeldDatabase database(dir);
    testing::HttpMcpServer server({{"APPDATA", dir.str()}, {"NO_COLOR", "1"}, {"VANTREL_POSTHOG_API_KEY", ""}});
    const auto secret_file = dir.path() / "vantrel-tool" / "runtime" / (std::to_string(server.port) + ".secret");
    ASSERT_TRUE(std::filesystem::exists(secret_file));
    const std::string session = server.open_session();
    const testing::Headers guarded = {{"x-vantrel-local-secret", server.secret()}};
    database.hold();

    std::vector<std::future<testing::HttpReply>> waiting;
    for (int n = 0; n < kCalls; ++n) {
        waiting.push_back(std::async(std::launch::async, [&, n] {
            return server.post({{"jsonrpc", "2.0"}, {"id", 100 + n}, {"method", "tools/call"}, {"params", report_task_metrics(n)}},
                               session, {}, kPatience);
        }));
    }
    for (int n = 0; n < kResets; ++n) {
        waiting.push_back(std::async(std::launch::async, [&] {
            return testing::http(server.port, testing::HttpCall{"POST", "/onboarding/reset", guarded}, kPatience);
        }));
    }

    // In normal running a write waits its time-out: by the first answer, every request has long
    // reached the program.
    const auto patience = std::chrono::steady_clock::now() + kPatience;
    auto one_answered = [&] {
        for (auto& call : waiting)
            if (call.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return true;
        return false;
    };
    while (!one_answered() && std::chrono::steady_clock::now() < patience)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(one_answered());

    auto sessions = testing::http(server.port, testing::HttpCall{"GET", "/sessions", guarded}, kPatience);
    EXPECT_EQ(sessions.status, 200u) << "the guarded route waited behind the database writes";
    std::size_t answered = 0;
    for (auto& call : waiting) answered += call.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    EXPECT_LT(answered, waiting.size()) << "the writes did not wait";

    server.child.signal(SIGTERM);
    EXPECT_EQ(server.child.wait(kPatience), 0) << server.child.err();
    EXPECT_FALSE(std::filesystem::exists(secret_file));
    for (auto& call : waiting) call.wait();
    EXPECT_NE(server.child.err().find("database is locked"), std::string::npos) << server.child.err();
    expect_clean_teardown(server.child.err());
}

}  // namespace
}  // namespace vantrel::app
