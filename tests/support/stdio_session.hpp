#pragma once
// The built program over MCP on standard input and output, in a fresh application-data folder,
// with a given backend: tool calls, their text answers, and the stored sign-in.

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/mcp_driver.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::testing {

class StdioSession {
public:
    // Starts the program against `base_url` and initializes it. `prepare` runs on the fresh
    // folder before the program starts (for instance to store a sign-in).
    explicit StdioSession(const std::string& base_url,
                          const std::function<void(const TempDir&)>& prepare = {});

    // The answer of a tools/call; the notifications that came before it are in `before`.
    nlohmann::json call(const std::string& tool, const nlohmann::json& arguments = nlohmann::json::object());
    // The one text item of a tool result (the answer itself as JSON text when it is no result);
    // a result flagged as an error fails the test.
    std::string text(const std::string& tool, const nlohmann::json& arguments = nlohmann::json::object());
    nlohmann::json document(const std::string& tool, const nlohmann::json& arguments = nlohmann::json::object());

    std::vector<std::string> listed_tools();
    std::optional<std::string> stored_access_token();

    std::vector<std::string> before;

private:
    TempDir dir_;
    McpStdioDriver driver_;
};

// Stores a signed-in user in `dir`'s database: access token `access_token`, valid for years,
// and `workspace` as the active workspace (none when absent).
void store_sign_in(const TempDir& dir, const std::string& access_token, const std::optional<std::string>& workspace);

}  // namespace vantrel::testing
