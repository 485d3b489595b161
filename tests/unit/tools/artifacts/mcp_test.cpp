// The artifact tools through the built program over standard input and output, against the fake
// backend: the answers that are protocol errors, an upload asked to read a terminal, and the main
// road of one canonical artifact.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "db/auth_store.hpp"
#include "db/schema.hpp"
#include "support/fake_backend.hpp"
#include "support/mcp_driver.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::tools {
namespace {

using nlohmann::json;
using testing::FakeReply;

std::map<std::string, std::string> environment(const testing::TempDir& dir, const testing::FakeBackend& backend,
                                               bool signed_in) {
    if (signed_in) {
        auto connection = db::open_database(dir.str() + "/vantrel-tool/state.db");
        db::save_auth_tokens(connection, db::StoredAuthTokens{"tok", "refresh", 4'000'000'000, "ada@example.com", "u1"},
                             std::string("ws-1"));
    }
    return {{"APPDATA", dir.str()},
            {"NO_COLOR", "1"},
            {"VANTREL_POSTHOG_API_KEY", ""},
            {"VANTREL_API_BASE_URL", backend.base_url()},
            {"PATH", std::getenv("PATH")}};
}

TEST(ArtifactToolsOverStdio, UpdateArtifactSignedOutAndArgumentFailuresAreProtocolErrors) {
    testing::TempDir dir;
    testing::FakeBackend backend;
    testing::McpStdioDriver driver(environment(dir, backend, false), VANTREL_TOOL_BINARY);
    driver.initialize();
    json carried = driver.request(
        "tools/call", {{"name", "update_artifact"},
                       {"arguments", {{"artifact_family_id", "f1"}, {"name", "N"}, {"content", "c"}}}});
    EXPECT_EQ(carried["error"]["code"], -32603);
    EXPECT_EQ(carried["error"]["message"], "Not authenticated — run vantrel_login first");

    json given = driver.request("tools/call", {{"name", "update_artifact"},
                                               {"arguments",
                                                {{"artifact_family_id", "f1"},
                                                 {"name", "N"},
                                                 {"content", "c"},
                                                 {"is_canonical", true}}}});
    EXPECT_EQ(given["result"]["isError"], false);
    EXPECT_EQ(given["result"]["content"][0]["text"], R"({"error": "Not authenticated — run vantrel_login first"})");

    json missing = driver.request("tools/call", {{"name", "update_artifact"}, {"arguments", {{"name", "N"}, {"content", "c"}}}});
    EXPECT_EQ(missing["error"]["code"], -32602);
    EXPECT_EQ(missing["error"]["message"], "failed to deserialize parameters: missing field `artifact_family_id`");
    EXPECT_EQ(backend.request_count(), 0U);
}

// The session and the controlling terminal of process `pid` as /proc tells them; the terminal is
// 0 when the process has none.
struct SessionOf {
    long session = -1;
    long terminal = -1;
};
SessionOf session_of(int pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // "pid (comm) state ppid pgrp session tty_nr ...": the command name may hold blanks.
    std::istringstream rest(stat.substr(stat.rfind(')') + 1));
    std::string state;
    long ppid = 0, group = 0;
    SessionOf out;
    rest >> state >> ppid >> group >> out.session >> out.terminal;
    return out;
}

// A pseudo-terminal held open here; `terminal` is the path of its far end.
struct PseudoTerminal {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    char terminal[256] = {};
    PseudoTerminal() {
        if (master >= 0 && (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
                            ::ptsname_r(master, terminal, sizeof terminal) != 0))
            terminal[0] = '\0';
    }
    ~PseudoTerminal() {
        if (master >= 0) ::close(master);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
};

// A session leader without a terminal takes the first terminal it opens as its own unless it
// opens it with care; being asked to upload one must leave the program without a terminal.
TEST(ArtifactToolsOverStdio, UploadingATerminalDoesNotMakeItTheProgramsTerminal) {
    PseudoTerminal pty;
    ASSERT_NE(pty.terminal[0], '\0');
    const std::string terminal = pty.terminal;
    testing::TempDir dir;
    testing::FakeBackend backend;
    testing::McpStdioDriver driver(environment(dir, backend, false), "/usr/bin/setsid", {VANTREL_TOOL_BINARY});
    driver.initialize();
    const int pid = driver.child().pid();
    ASSERT_EQ(session_of(pid).session, pid);  // the program leads its own session
    ASSERT_EQ(session_of(pid).terminal, 0);

    json answer = driver.request(
        "tools/call", {{"name", "upload_artifact"}, {"arguments", {{"name", "N"}, {"file_path", terminal}}}});
    EXPECT_EQ(answer["result"]["content"][0]["text"],
              R"({"error": "Cannot read file ')" + terminal + R"(': not a regular file"})");
    EXPECT_EQ(session_of(pid).terminal, 0);
}

TEST(ArtifactToolsOverStdio, CreateThenBroadcastACanonicalArtifact) {
    testing::TempDir dir;
    testing::FakeBackend backend;
    backend.on("GET", "/api/efforts/e1/stages/s1", FakeReply::json(R"({"id":"s1"})"));
    backend.on("POST", "/api/efforts/e1/stages/s1/artifacts",
               FakeReply::json(R"({"id":"a1","name":"Spec","artifact_kind":"inline_text","is_canonical":true,"artifact_family_id":"f1"})"));
    backend.on("GET", "/api/stages/s1/tasks", FakeReply::json("[]"));
    backend.on("POST", "/api/efforts/e1/stages/s1/artifacts/a1/broadcast",
               FakeReply::json(R"({"id":"a1","is_canonical":true,"artifact_family_id":"f1","published_at":"now"})"));
    backend.on("GET", "/api/efforts/e1/stages",
               FakeReply::json(R"([{"id":"s1","status":"completed","current_artifact_id":"a1"},{"id":"s2","stage_order":2,"status":"active"}])"));
    testing::McpStdioDriver driver(environment(dir, backend, true), VANTREL_TOOL_BINARY);
    driver.initialize();
    auto call = [&](const std::string& tool, const json& arguments) {
        json answer = driver.request("tools/call", {{"name", tool}, {"arguments", arguments}});
        EXPECT_EQ(answer["result"]["isError"], false) << answer.dump();
        return json::parse(answer["result"]["content"][0]["text"].get<std::string>());
    };
    json created = call("create_artifact", {{"name", "Spec"},
                                            {"content", "# Spec"},
                                            {"is_canonical", true},
                                            {"effort_id", "e1"},
                                            {"stage_id", "s1"}});
    EXPECT_EQ(created["vantrel_url"], backend.base_url() + "/efforts/e1#artifact-f1");
    // The broadcast falls back to the artifact just written.
    json broadcast = call("broadcast_artifact", {{"effort_id", "e1"}, {"stage_id", "s1"}});
    EXPECT_EQ(broadcast["next_action"], "advance");
    EXPECT_EQ(broadcast["candidates"][0]["stage_id"], "s2");
}

}  // namespace
}  // namespace vantrel::tools
