/*
 * Drives the built program as an MCP child over standard input and output, in a fresh
 * application-data folder. The constructor builds the child's environment, runs the caller's
 * preparation on the folder, then starts the driver and initializes it before any tool call. Each
 * tool call first clears the driver's stray messages, so `before` holds only the methods of
 * messages that arrived while that call was answered. text and document add result checks and JSON
 * parsing on top of call. stored_access_token and store_sign_in read and write the child's state
 * database under the same folder.
 */
#include "support/stdio_session.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <map>

#include "db/auth_store.hpp"
#include "db/schema.hpp"
#include "db/sqlite.hpp"

namespace vantrel::testing {
namespace {

using nlohmann::json;

// `prepare` runs before the map is built, so whatever it writes into the folder is already there
// when the child starts. APPDATA points at the folder and the API base URL at `base_url`; PATH is
// copied from the test process.
std::map<std::string, std::string> environment(const TempDir& dir, const std::string& base_url,
                                               const std::function<void(const TempDir&)>& prepare) {
    if (prepare) prepare(dir);
    return {{"APPDATA", dir.str()},
            {"NO_COLOR", "1"},
            {"VANTREL_POSTHOG_API_KEY", ""},
            {"VANTREL_API_BASE_URL", base_url},
            {"PATH", std::getenv("PATH")}};
}

}  // namespace

// dir_ is declared before driver_, so the folder is constructed by the time environment() passes
// it to `prepare` and reads its path for APPDATA; reordering those members would hand over an
// unconstructed TempDir.
StdioSession::StdioSession(const std::string& base_url, const std::function<void(const TempDir&)>& prepare)
    : driver_(environment(dir_, base_url, prepare), VANTREL_TOOL_BINARY) {
    driver_.initialize();
}

json StdioSession::call(const std::string& tool, const json& arguments) {
    // Drops messages left over from earlier requests, so only this call's messages are collected
    // below.
    driver_.others().clear();
    json answer = driver_.request("tools/call", {{"name", tool}, {"arguments", arguments}});
    before.clear();
    // Only messages carrying a method are recorded; answers without one are skipped.
    for (const auto& m : driver_.others())
        if (m.contains("method")) before.push_back(m["method"].get<std::string>());
    return answer;
}

std::string StdioSession::text(const std::string& tool, const json& arguments) {
    json answer = call(tool, arguments);
    // An error answer has no result, so its whole JSON text is returned and shows up in the test's
    // comparison.
    if (!answer.contains("result")) return answer.dump();
    EXPECT_EQ(answer["result"]["isError"], false) << tool;
    EXPECT_EQ(answer["result"]["content"].size(), 1u) << tool;
    return answer["result"]["content"][0]["text"].get<std::string>();
}

json StdioSession::document(const std::string& tool, const json& arguments) {
    return json::parse(text(tool, arguments));
}

std::vector<std::string> StdioSession::listed_tools() {
    json answer = driver_.request("tools/list");
    std::vector<std::string> names;
    for (const auto& t : answer["result"]["tools"]) names.push_back(t["name"].get<std::string>());
    return names;
}

std::optional<std::string> StdioSession::stored_access_token() {
    // Opened read-only, so checking the token leaves the child's database unchanged; when there is
    // no row with id 1 the result is nullopt.
    auto connection = db::Connection::open(dir_.file("vantrel-tool/state.db"), SQLITE_OPEN_READONLY);
    db::Statement q = connection.prepare("SELECT access_token FROM auth_tokens WHERE id = 1");
    if (!q.step()) return std::nullopt;
    return q.column_text(0);
}

void store_sign_in(const TempDir& dir, const std::string& access_token, const std::optional<std::string>& workspace) {
    // The refresh token, expiry, email and user id are fixed; only the access token and the
    // workspace vary between tests.
    db::Connection connection = db::open_database(dir.file("vantrel-tool/state.db"));
    db::StoredAuthTokens tokens{access_token, "refresh-1", 4'000'000'000, "ada@example.com", "user-1"};
    db::save_auth_tokens(connection, tokens, workspace);
}

}  // namespace vantrel::testing
