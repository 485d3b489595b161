/*
 * Talks JSON-RPC to a child process one line at a time. send_request numbers requests from 1
 * upward, next_message parses one output line, and answer_to picks out the answer with a given id
 * while keeping every other message in `others_`, which later answer_to calls search first.
 * request and initialize are built on these.
 */
#include "support/mcp_driver.hpp"

#include <gtest/gtest.h>

namespace vantrel::testing {

McpStdioDriver::McpStdioDriver(const std::map<std::string, std::string>& env, std::string program,
                               std::vector<std::string> args)
    : child_(program, args, env) {}

void McpStdioDriver::send_line(const std::string& line) { child_.write(line + "\n"); }

std::int64_t McpStdioDriver::send_request(const std::string& method, const nlohmann::json& params) {
    std::int64_t id = next_id_++;
    nlohmann::json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
    // A null `params` leaves the member out instead of sending null.
    if (!params.is_null()) message["params"] = params;
    send_line(message.dump());
    return id;
}

void McpStdioDriver::send_notification(const std::string& method, const nlohmann::json& params) {
    nlohmann::json message = {{"jsonrpc", "2.0"}, {"method", method}};
    if (!params.is_null()) message["params"] = params;
    send_line(message.dump());
}

std::optional<nlohmann::json> McpStdioDriver::next_message(std::chrono::milliseconds limit) {
    auto line = child_.read_line(limit);
    if (!line) return std::nullopt;
    try {
        // A line that is not JSON fails the test and also ends any wait, because it returns
        // nullopt just as the end of output does.
        return nlohmann::json::parse(*line);
    } catch (const nlohmann::json::parse_error&) {
        ADD_FAILURE() << "standard output carried a line that is not JSON: " << line->substr(0, 200);
        return std::nullopt;
    }
}

std::optional<nlohmann::json> McpStdioDriver::answer_to(std::int64_t id, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    // An answer read during an earlier wait is taken from `others_` first. A message counts as the
    // answer only if its id matches and it has no "method", so a server request with the same id
    // is not taken for it.
    for (auto it = others_.begin(); it != others_.end(); ++it) {
        if (it->contains("id") && (*it)["id"] == id && !it->contains("method")) {
            nlohmann::json found = std::move(*it);
            others_.erase(it);
            return found;
        }
    }
    for (;;) {
        // The time left is recomputed before each read, so the whole search stays within `limit`.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto message = next_message(left);
        if (!message) return std::nullopt;
        if (message->contains("id") && (*message)["id"] == id && !message->contains("method")) return message;
        others_.push_back(std::move(*message));
    }
}

nlohmann::json McpStdioDriver::request(const std::string& method, const nlohmann::json& params) {
    std::int64_t id = send_request(method, params);
    auto answer = answer_to(id);
    // With no answer, the test fails with the child's standard error and the result is JSON null.
    if (!answer) {
        ADD_FAILURE() << "no answer to " << method << "; standard error:\n" << child_.err();
        return nullptr;
    }
    return *answer;
}

nlohmann::json McpStdioDriver::initialize(const std::string& protocol_version) {
    nlohmann::json answer = request("initialize", {{"protocolVersion", protocol_version},
                                                   {"capabilities", nlohmann::json::object()},
                                                   {"clientInfo", {{"name", "driver"}, {"version", "1.0"}}}});
    // The notification follows whatever initialize returned, even null after a failure.
    send_notification("notifications/initialized");
    return answer;
}

}  // namespace vantrel::testing
