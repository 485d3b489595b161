// The program in the HTTP mode, run as a child process: the secret line and file, the stop on
// SIGINT and SIGTERM (at any moment once the file exists, and a second signal while the stop
// still waits), a port in use, and MCP sessions over the real listener.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include "support/child.hpp"
#include "support/http_client.hpp"
#include "support/http_mcp_server.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::app {
namespace {

using nlohmann::json;
using testing::HttpCall;
using testing::TempDir;

// Every child gets APPDATA pointing at its own temporary folder, so the program's files land under
// dir/vantrel-tool. The runtime paths built in the tests below rely on that.
std::map<std::string, std::string> env_for(const TempDir& dir) {
    return {{"APPDATA", dir.str()}, {"NO_COLOR", "1"}, {"VANTREL_POSTHOG_API_KEY", ""}};
}

// Reads the whole file in binary mode, so the comparison with the secret is byte for byte. A file
// that cannot be opened yields an empty string rather than an exception.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

using Server = testing::HttpMcpServer;

// Masks with 0777 to keep only the permission bits, so the result compares directly with 0600 or
// 0700. A failed stat is recorded as a test failure, and the zeroed struct then gives 0.
unsigned mode_of(const std::filesystem::path& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

TEST(HttpMode, SecretLineFirstThenFileWhichTheStopRemoves) {
    // The whole check runs once per stop signal, each run with a fresh folder and child, so
    // neither run sees the other's secret file.
    for (int signal_number : {SIGINT, SIGTERM}) {
        TempDir dir;
        Server server(env_for(dir), VANTREL_TOOL_BINARY);
        std::smatch m;
        // The first line of standard output must be the name, "=", and exactly 36 lowercase hex
        // digits or dashes, with nothing else. The capture group is the secret itself.
        ASSERT_TRUE(std::regex_match(server.secret_line, m, std::regex("VANTREL_LOCAL_SECRET=([0-9a-f-]{36})")))
            << server.secret_line;
        std::string secret = m[1];
        // Serving starts once the file is written.
        auto health = testing::http(server.port, HttpCall{"GET", "/health"});
        EXPECT_EQ(health.status, 200u);
        // The body is compared exactly, version text included, so a change to the reported version
        // must change this expectation too.
        EXPECT_EQ(health.body, R"({"status":"ok","version":"0.0.38"})");

        // The file is named after the bound port: a child on port 41234 writes
        // runtime/41234.secret under the folder that APPDATA gives.
        auto file = dir.path() / "vantrel-tool" / "runtime" / (std::to_string(server.port) + ".secret");
        // The file holds the bare secret, with no name prefix and no newline, so it must equal the
        // captured group exactly.
        EXPECT_EQ(read_file(file), secret);
        // Owner-only read and write on the file, and owner-only access on the runtime folder that
        // holds it.
        EXPECT_EQ(mode_of(file), 0600u);
        EXPECT_EQ(mode_of(file.parent_path()), 0700u);

        // The stop must be orderly. The status is 0 rather than death by the signal, the stop
        // deletes the file, and standard error carries no "Error".
        server.child.signal(signal_number);
        EXPECT_EQ(server.child.wait(), 0) << server.child.err();
        EXPECT_FALSE(std::filesystem::exists(file)) << signal_number;
        // read_rest drains standard output past the secret line, which the server helper has
        // already consumed.
        EXPECT_EQ(server.child.read_rest(), "") << "standard output carries nothing after the secret line";
        EXPECT_EQ(server.child.err().find("Error"), std::string::npos) << server.child.err();
    }
}

// SIGTERM sent the moment the secret file appears: the signals are watched before the file is
// written, so every run ends with status 0 and the file removed, never by the signal itself.
TEST(HttpMode, ASignalTheMomentTheSecretFileAppearsRemovesItAndEndsWithStatusZero) {
    // Ten runs widen the chance of landing the signal in the narrow window right after the file
    // appears; one run could pass by luck.
    constexpr int kRuns = 10;
    for (int run = 0; run < kRuns; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        TempDir dir;
        const auto runtime_dir = dir.path() / "vantrel-tool" / "runtime";
        // Port 0 lets the system choose the port, so the file's name is not known in advance;
        // hence the scan for any ".secret" entry.
        testing::Child child(VANTREL_TOOL_BINARY, {"--transport", "http", "--port", "0"}, env_for(dir));
        std::optional<std::filesystem::path> secret_file;
        const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The scan polls without sleeping, so the signal follows the file's appearance as closely
        // as possible. The runtime folder may not exist yet; iterator errors land in ec and the
        // loop simply retries until the 60 s deadline.
        while (!secret_file && std::chrono::steady_clock::now() < patience) {
            std::error_code ec;
            for (std::filesystem::directory_iterator it(runtime_dir, ec), end; !ec && it != end; it.increment(ec))
                if (it->path().extension() == ".secret") secret_file = it->path();
        }
        // When the deadline passes with no file, the child's standard error is shown to explain
        // why.
        ASSERT_TRUE(secret_file) << child.err();
        child.signal(SIGTERM);
        EXPECT_EQ(child.wait(), 0) << child.err();
        EXPECT_FALSE(std::filesystem::exists(*secret_file));
    }
}

TEST(HttpMode, APortInUseEndsWithStatusOneAndNoFile) {
    // A listening loopback socket of the test's own holds a port, so the program's bind on that
    // same port fails. Binding to port 0 lets the system choose, and getsockname reads the chosen
    // port back.
    int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t len = sizeof addr;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len);
    std::string port = std::to_string(ntohs(addr.sin_port));

    TempDir dir;
    // The holder stays open until run_tool returns, so the port is taken for the program's whole
    // run. The 20 s limit bounds a run that does not end.
    auto r = testing::run_tool({"--transport", "http", "--port", port}, testing::RunOptions{env_for(dir), "", std::chrono::seconds(20)});
    ::close(holder);
    EXPECT_EQ(r.exit_status, 1);
    // The secret line is still printed, and it is the entire output, so it comes before the bind
    // is tried.
    EXPECT_TRUE(std::regex_match(r.out, std::regex("VANTREL_LOCAL_SECRET=[0-9a-f-]{36}\n"))) << r.out;
    EXPECT_NE(r.err.find("Error: Address already in use"), std::string::npos) << r.err;
    // No secret file remains for the held port after the failed start.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "vantrel-tool" / "runtime" / (port + ".secret")));
}

TEST(HttpMode, WithoutAppDataTheProgramsFilesLieUnderTheWorkingFolder) {
    // Two cases: APPDATA missing from the environment, and APPDATA present but empty. Both must
    // fall back to the working folder passed as the server's third argument.
    for (const bool empty : {false, true}) {
        SCOPED_TRACE(empty ? "APPDATA empty" : "APPDATA unset");
        TempDir work;
        std::map<std::string, std::string> env = {{"NO_COLOR", "1"}, {"VANTREL_POSTHOG_API_KEY", ""}};
        if (empty) env["APPDATA"] = "";
        Server server(env, VANTREL_TOOL_BINARY, work.str());
        const auto secret_file = work.path() / "vantrel-tool" / "runtime" / (std::to_string(server.port) + ".secret");
        EXPECT_EQ(testing::http(server.port, HttpCall{"GET", "/health"}).status, 200u);
        // Prefixing the file's content with the variable name reproduces the printed line exactly,
        // which shows the file has no trailing newline.
        EXPECT_EQ("VANTREL_LOCAL_SECRET=" + read_file(secret_file), server.secret_line);
        // The database also lands under the working folder, not only the runtime files.
        EXPECT_TRUE(std::filesystem::exists(work.path() / "vantrel-tool" / "state.db"));
        EXPECT_EQ(server.child.err().find("failed to persist local secret file"), std::string::npos) << server.child.err();
        server.child.signal(SIGINT);
        EXPECT_EQ(server.child.wait(), 0);
        EXPECT_FALSE(std::filesystem::exists(secret_file));
    }
}

TEST(HttpMode, SessionsHaveTheirOwnContexts) {
    TempDir dir;
    Server server(env_for(dir));
    std::vector<std::string> sessions;
    for (int i = 0; i < 3; ++i) sessions.push_back(server.open_session());
    EXPECT_NE(sessions[0], sessions[1]);
    // Every set_effort call comes before any get_effort call. If the sessions shared one context,
    // all three would read back "effort-2".
    for (int i = 0; i < 3; ++i) server.call_tool(sessions[i], "set_effort", {{"effort_id", "effort-" + std::to_string(i)}});
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(server.call_tool(sessions[i], "get_effort")["result"]["content"][0]["text"], "effort-" + std::to_string(i));
    }
    server.child.signal(SIGINT);
    EXPECT_EQ(server.child.wait(), 0);
}

TEST(HttpMode, RefusalsAndTheRewrittenSessionError) {
    TempDir dir;
    Server server(env_for(dir));
    std::string session = server.open_session();

    // An unknown session id gets 404 with a JSON-RPC error: code -32001 and id null, not the
    // request's 3. rfind(prefix, 0) == 0 checks that the body starts with the program's own
    // rewritten message.
    auto missing = server.post({{"jsonrpc", "2.0"}, {"id", 3}, {"method", "tools/list"}}, "no-such-session");
    EXPECT_EQ(missing.status, 404u);
    EXPECT_EQ(missing.header("content-type"), "application/json");
    auto error = json::parse(missing.body);
    EXPECT_EQ(error["error"]["code"], -32001);
    EXPECT_EQ(error["id"], nullptr);
    EXPECT_EQ(missing.body.rfind(R"({"error":{"code":-32001,"message":"vantrel-tool session is no longer valid.)", 0), 0u);

    // A Host header naming another host gets 403 with a fixed body, even on the unguarded /health
    // route.
    auto foreign_host = testing::http(server.port, HttpCall{"GET", "/health", {{"Host", "attacker.example:" + std::to_string(server.port)}}, "", false});
    EXPECT_EQ(foreign_host.status, 403u);
    EXPECT_EQ(foreign_host.body, R"({"error":"forbidden"})");
    // On the same valid session, an Origin on another host is refused, while localhost with any
    // port is accepted.
    auto foreign_origin = server.post({{"jsonrpc", "2.0"}, {"id", 4}, {"method", "ping"}}, session, {{"Origin", "http://attacker.example"}});
    EXPECT_EQ(foreign_origin.status, 403u);
    auto local_origin = server.post({{"jsonrpc", "2.0"}, {"id", 5}, {"method", "ping"}}, session, {{"Origin", "http://localhost:5173"}});
    EXPECT_EQ(local_origin.status, 200u);

    // Ending the session makes it unknown.
    EXPECT_EQ(testing::http(server.port, HttpCall{"DELETE", "/mcp", {{"Mcp-Session-Id", session}}}).status, 200u);
    // After the DELETE, the ended session's id gets the same 404 as an id that never existed.
    EXPECT_EQ(server.post({{"jsonrpc", "2.0"}, {"id", 6}, {"method", "ping"}}, session).status, 404u);
    server.child.signal(SIGINT);
    EXPECT_EQ(server.child.wait(), 0);
}

TEST(HttpMode, TheStopEndsAnOpenEventStream) {
    TempDir dir;
    Server server(env_for(dir));
    std::string session = server.open_session();
    // A GET on /mcp with the session opens the server's event stream, and "retry: 3000" shows that
    // the stream has begun. The stop must then close it within 10 s, or read_to_end fails.
    testing::HttpStream stream(server.port, HttpCall{"GET", "/mcp", {{"Accept", "text/event-stream"}, {"Mcp-Session-Id", session}}});
    ASSERT_EQ(stream.status(), 200u);
    ASSERT_TRUE(stream.read_until("retry: 3000"));
    server.child.signal(SIGINT);
    EXPECT_TRUE(stream.read_to_end(std::chrono::seconds(10)));
    EXPECT_EQ(server.child.wait(), 0);
}

// A second SIGINT or SIGTERM ends the program at once, with status 0, while the stop that the
// first began still waits: here on a tool body that nothing ends, which the end of the program
// would otherwise wait for without end.
TEST(HttpMode, ASecondSignalEndsTheProgramWhileTheStopStillWaits) {
    for (int signal_number : {SIGINT, SIGTERM}) {
        TempDir dir;
        Server server(env_for(dir));
        const std::string session = server.open_session();
        const auto secret_file = dir.path() / "vantrel-tool" / "runtime" / (std::to_string(server.port) + ".secret");
        ASSERT_TRUE(std::filesystem::exists(secret_file));
        // Calls the "stuck" tool, whose body never ends. Seeing its text on the stream proves the
        // call is running before any signal is sent.
        HttpCall call{"POST", "/mcp",
                      {{"Content-Type", "application/json"}, {"Accept", "application/json, text/event-stream"},
                       {"Mcp-Session-Id", session}},
                      json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/call"},
                           {"params", {{"name", "stuck"}, {"arguments", {{"text", "holding its thread"}}}}}}.dump()};
        testing::HttpStream stuck(server.port, call);
        ASSERT_TRUE(stuck.read_until("holding its thread")) << stuck.body();

        server.child.signal(signal_number);
        // The first stop has run its steps once the secret file is gone; the program is still
        // there, waiting for the stuck body.
        const auto patience = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Polls every 5 ms for up to 20 s. The assertion after it stops the run if the first stop
        // never removed the file.
        while (std::filesystem::exists(secret_file) && std::chrono::steady_clock::now() < patience)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_FALSE(std::filesystem::exists(secret_file));

        // The second signal is of the same kind as the first, so each of SIGINT and SIGTERM is
        // checked as the one that ends the wait.
        server.child.signal(signal_number);
        EXPECT_EQ(server.child.wait(), 0) << "signal " << signal_number << "\n" << server.child.err();
    }
}

}  // namespace
}  // namespace vantrel::app
