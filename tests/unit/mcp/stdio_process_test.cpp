// The program in the standard-input mode, driven as a child process.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <thread>

#include "db/auth_store.hpp"
#include "db/schema.hpp"
#include "support/mcp_driver.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::mcp {
namespace {

using nlohmann::json;
using testing::TempDir;

// Points APPDATA at the temporary directory so each child keeps its state under a fresh directory;
// the workspace test below writes its database beneath the same directory before the run. NO_COLOR
// is set so standard error carries plain text that the searches below can match.
std::map<std::string, std::string> env_for(const TempDir& dir) {
    return {{"APPDATA", dir.str()}, {"NO_COLOR", "1"}, {"VANTREL_POSTHOG_API_KEY", ""}};
}

// This is a single-line initialize request with id 1. The child answers it with protocolVersion
// "2025-06-18", not the "2024-11-05" sent here, as the later tests check.
const std::string kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2024-11-05","capabilities":{},"clientInfo":{"name":"t","version":"1"}}})";

// With empty standard input no initialize request ever arrives. The child must exit with status 1,
// write nothing to standard output, and report the handshake failure on standard error without
// ever logging the completion line.
TEST(StdioProcess, InputClosedBeforeInitializeEndsWithStatusOne) {
    TempDir dir;
    // The options are the environment, the text fed to standard input (empty here), and a time
    // limit of 20 seconds for the run.
    testing::RunOptions options{env_for(dir), "", std::chrono::seconds(20)};
    auto r = testing::run_tool({}, options);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Error: MCP handshake failed: the input ended before an initialize request"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("MCP handshake complete"), std::string::npos);
}

TEST(StdioProcess, InputClosedAfterTheHandshakeEndsCleanly) {
    TempDir dir;
    // The input is an initialize request and the initialized notification, then end of input.
    // Ending the input after a finished handshake counts as a normal close with status 0.
    testing::RunOptions options{env_for(dir), kInitialize + "\n" + R"({"jsonrpc":"2.0","method":"notifications/initialized"})" + "\n",
                                std::chrono::seconds(20)};
    auto r = testing::run_tool({}, options);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.err.find("vantrel_tool: MCP handshake complete — server is running"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("vantrel_tool: MCP connection closed reason=Closed"), std::string::npos) << r.err;
    // Standard output holds the one answer and nothing else.
    auto lines = testing::lines_of(r.out);
    // Only the initialize request gets an answer; the notification must produce no output line.
    ASSERT_EQ(lines.size(), 1u) << r.out;
    EXPECT_EQ(json::parse(lines[0])["result"]["protocolVersion"], "2025-06-18");
    // The secret's variable name must never reach standard output.
    EXPECT_EQ(r.out.find("VANTREL_LOCAL_SECRET"), std::string::npos);
}

// Both runs get the same input. Only the second has stored auth tokens with workspace "ws-1", so
// only it may mention Socket.IO on standard error.
TEST(StdioProcess, TheRealtimeChannelIsTriedOnlyWithAStoredWorkspace) {
    const std::string input = kInitialize + "\n" + R"({"jsonrpc":"2.0","method":"notifications/initialized"})" + "\n";
    {
        TempDir dir;
        auto r = testing::run_tool({}, testing::RunOptions{env_for(dir), input, std::chrono::seconds(20)});
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.err.find("Socket.IO"), std::string::npos) << r.err;
    }
    {
        TempDir dir;
        {
            // The block ends the connection's lifetime before the child starts.
            auto connection = db::open_database(dir.str() + "/vantrel-tool/state.db");
            db::save_auth_tokens(connection, db::StoredAuthTokens{"a", "r", 4102444800, std::nullopt, std::nullopt},
                                 std::string("ws-1"));
        }
        auto env = env_for(dir);
        // The connect attempt therefore fails, and it must only warn: the exit status stays 0 and
        // the initialize answer is still written.
        env["VANTREL_API_BASE_URL"] = "http://127.0.0.1:1";  // nothing listens there
        auto r = testing::run_tool({}, testing::RunOptions{env, input, std::chrono::seconds(30)});
        EXPECT_EQ(r.exit_status, 0) << r.err;
        auto handshake = r.err.find("MCP handshake complete — server is running");
        auto warning = r.err.find("WARN vantrel_tool: Socket.IO client failed to connect at startup (non-fatal): ");
        ASSERT_NE(warning, std::string::npos) << r.err;
        // The warning must come after the handshake line, so the connect attempt cannot hold up
        // the handshake.
        EXPECT_LT(handshake, warning);
        EXPECT_EQ(json::parse(testing::lines_of(r.out).at(0))["result"]["protocolVersion"], "2025-06-18");
    }
}

// A tools/list sent before initialize gets a JSON-RPC error with its own id "x" and code -32600,
// and then the child quits with status 1. The initialize line after it is never answered, so
// output holds exactly one line.
TEST(StdioProcess, ARequestBeforeInitializeIsAnsweredThenEndsWithStatusOne) {
    TempDir dir;
    // The raw literal and "\n" are adjacent literals, so they join into one string before
    // kInitialize is appended.
    testing::RunOptions options{env_for(dir), R"({"jsonrpc":"2.0","id":"x","method":"tools/list"})" "\n" + kInitialize + "\n",
                                std::chrono::seconds(20)};
    auto r = testing::run_tool({}, options);
    EXPECT_EQ(r.exit_status, 1);
    auto lines = testing::lines_of(r.out);
    ASSERT_EQ(lines.size(), 1u) << r.out;
    auto answer = json::parse(lines[0]);
    EXPECT_EQ(answer["id"], "x");
    EXPECT_EQ(answer["error"]["code"], -32600);
    EXPECT_NE(r.err.find("Error: MCP handshake failed: expected an initialize request, received \"tools/list\""),
              std::string::npos)
        << r.err;
}

// The driver keeps one child alive across messages. A line that is not JSON, even before the
// handshake, gets a parse error (-32700) with a null id and does not end the session, unlike the
// early tools/list above.
TEST(StdioProcess, BadInputIsAnsweredPerJsonRpcAndTheServerKeepsServing) {
    TempDir dir;
    testing::McpStdioDriver driver(env_for(dir));
    driver.send_line("this is not json");
    auto parse = driver.next_message();
    ASSERT_TRUE(parse);
    EXPECT_EQ((*parse)["id"], nullptr);
    EXPECT_EQ((*parse)["error"]["code"], -32700);
    driver.initialize();

    struct Case {
        const char* name;
        std::string line;
        json id;
        int code;
    };
    // Each case gives the line, the id the answer must carry and the error code. A JSON array is
    // refused as a whole (-32600, null id). A notification method sent with an id is treated as an
    // unknown method (-32601). The ten-megabyte line is read whole and fails on its parameters
    // (-32602) with its id "big" intact.
    const Case cases[] = {
        {"invalid JSON", "{\"jsonrpc\":", nullptr, -32700},
        {"a JSON array", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", nullptr, -32600},
        {"an unknown method", R"({"jsonrpc":"2.0","id":"u","method":"no/such/method"})", "u", -32601},
        {"a notification with an id", R"({"jsonrpc":"2.0","id":8,"method":"notifications/initialized"})", 8, -32601},
        {"a ten-megabyte line", R"({"jsonrpc":"2.0","id":"big","method":"tools/call","params":{"name":"echo","arguments":{"pad":")" +
                                    std::string(10 * 1024 * 1024, 'a') + R"("}}})",
         "big", -32602},
    };
    // After every case the server must still answer, which the ping after the loop confirms.
    for (const auto& c : cases) {
        driver.send_line(c.line);
        auto answer = driver.next_message();
        ASSERT_TRUE(answer) << c.name << "\n" << driver.child().err();
        EXPECT_EQ((*answer)["id"], c.id) << c.name;
        EXPECT_EQ((*answer)["error"]["code"], c.code) << c.name << ": " << answer->dump();
    }
    auto ping = driver.request("ping");
    EXPECT_EQ(ping["result"], json::object());
    driver.child().close_stdin();
    EXPECT_EQ(driver.child().wait(), 0);
}

// The notification caused by the call must be written before that call's answer, so the first two
// messages are read in order.
TEST(StdioProcess, ToolListChangedArrivesBeforeTheAnswerOfTheCallThatCausedIt) {
    TempDir dir;
    testing::McpStdioDriver driver(env_for(dir));
    driver.initialize();
    // send_request returns the id it assigned, for matching the answer.
    std::int64_t id = driver.send_request("tools/call", {{"name", "notify_list_changed"}, {"arguments", json::object()}});
    auto first = driver.next_message();
    auto second = driver.next_message();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, json::parse(R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})"));
    EXPECT_EQ((*second)["id"], id);
    EXPECT_EQ((*second)["result"]["content"][0]["text"], "notified");
}

TEST(StdioProcess, CancelledCallIsStoppedAndUnanswered) {
    TempDir dir;
    testing::McpStdioDriver driver(env_for(dir));
    driver.initialize();
    auto stats = [&] {
        return json::parse(driver.request("tools/call", {{"name", "stats"}})["result"]["content"][0]["text"].get<std::string>());
    };
    // The sleep call is asked for 20000 ms, long enough that only a cancellation can end it within
    // the test.
    std::int64_t id = driver.send_request("tools/call", {{"name", "sleep"}, {"arguments", {{"ms", 20000}}}});
    // Polls the stats tool up to 1000 times at 5 ms (about 5 seconds) until the sleep is running.
    // This makes the cancellation hit a call in progress, not one still queued.
    for (int i = 0; i < 1000 && stats()["sleeping"] != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    driver.send_notification("notifications/cancelled", {{"requestId", id}, {"reason", "test"}});
    json seen;
    // seen keeps the last stats reply so the check after the loop can show it.
    for (int i = 0; i < 1000 && (seen = stats())["cancelled"] != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(seen["cancelled"], 1);
    driver.child().close_stdin();
    EXPECT_EQ(driver.child().wait(), 0);
    // Among the messages the driver did not match to a request, none may carry the cancelled id.
    // Nothing may be left unread once the child has exited.
    for (const auto& m : driver.others()) EXPECT_NE(m.value("id", json()), id) << "the cancelled call was answered";
    EXPECT_EQ(driver.child().read_rest(), "");
}

}  // namespace
}  // namespace vantrel::mcp
