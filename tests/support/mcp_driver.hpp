#pragma once
// Drives a vantrel-tool process over MCP on standard input and output: writes JSON-RPC lines,
// reads the lines it answers, and keeps apart what arrived while waiting for a given answer.

#include <nlohmann/json.hpp>

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/child.hpp"

namespace vantrel::testing {

class McpStdioDriver {
public:
    // Starts `program` (the test build by default) in the standard-input mode.
    explicit McpStdioDriver(const std::map<std::string, std::string>& env, std::string program = test_tool_binary(),
                            std::vector<std::string> args = {});

    Child& child() { return child_; }

    // Writes one raw line (a newline is added).
    void send_line(const std::string& line);
    // Sends a request with a fresh integer id; returns the id.
    std::int64_t send_request(const std::string& method, const nlohmann::json& params = nullptr);
    void send_notification(const std::string& method, const nlohmann::json& params = nullptr);

    // The next message read from standard output; nullopt at its end or after `limit`. Lines
    // that are not JSON fail the test.
    std::optional<nlohmann::json> next_message(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // The answer to request `id`; every other message read meanwhile is kept in `others()`.
    std::optional<nlohmann::json> answer_to(std::int64_t id, std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Sends a request and waits for its answer.
    nlohmann::json request(const std::string& method, const nlohmann::json& params = nullptr);

    // initialize with a standard client description, then notifications/initialized; returns the
    // initialize answer.
    nlohmann::json initialize(const std::string& protocol_version = "2025-06-18");

    std::deque<nlohmann::json>& others() { return others_; }

private:
    Child child_;
    std::int64_t next_id_ = 1;
    std::deque<nlohmann::json> others_;
};

}  // namespace vantrel::testing
