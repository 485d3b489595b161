/*
 * Runs the program as an HTTP MCP server and wraps its /mcp endpoint. The constructor takes the
 * secret line and the port from the child's output, post builds a JSON-RPC POST on the HTTP
 * client, and open_session and call_tool are made of post calls.
 */
#include "support/http_mcp_server.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace vantrel::testing {

using nlohmann::json;

HttpMcpServer::HttpMcpServer(const std::map<std::string, std::string>& env, std::string program,
                             const std::string& working_dir)
    : child(program, {"--transport", "http", "--port", "0"}, env, working_dir) {
    // The first line of standard output is kept as `secret_line`; the port comes from the standard
    // error line, whose two numbers must agree. Without a match, `port` stays 0.
    auto line = child.read_line();
    secret_line = line.value_or("");
    EXPECT_TRUE(child.wait_for_err("HTTP MCP server listening on 127.0.0.1:")) << child.err();
    std::smatch m;
    std::string err = child.err();
    if (std::regex_search(err, m, std::regex(R"(listening on 127\.0\.0\.1:(\d+) port=(\d+))"))) {
        port = static_cast<std::uint16_t>(std::stoi(m[1]));
        EXPECT_EQ(m[1], m[2]);
    }
}

HttpReply HttpMcpServer::post(const json& body, const std::string& session, Headers extra,
                              std::chrono::milliseconds limit) {
    // Extra headers are appended after the defaults, so a test can send a second Content-Type or
    // Accept as it likes.
    HttpCall call{"POST", "/mcp", {{"Content-Type", "application/json"}, {"Accept", "application/json, text/event-stream"}}, body.dump()};
    if (!session.empty()) call.headers.emplace_back("Mcp-Session-Id", session);
    for (auto& h : extra) call.headers.push_back(h);
    return http(port, call, limit);
}

std::string HttpMcpServer::open_session() {
    auto reply = post({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"},
                       {"params", {{"protocolVersion", "2025-06-18"}, {"capabilities", json::object()},
                                   {"clientInfo", {{"name", "t"}, {"version", "1"}}}}}});
    EXPECT_EQ(reply.status, 200u);
    // The session id header is found regardless of case; when it is absent the id is empty, and
    // the initialized notification then goes out without a session.
    std::string id = reply.header("mcp-session-id").value_or("");
    post({{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}}, id);
    return id;
}

json HttpMcpServer::call_tool(const std::string& session, const std::string& name, const json& arguments,
                             std::chrono::milliseconds limit) {
    auto reply = post({{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/call"}, {"params", {{"name", name}, {"arguments", arguments}}}},
                      session, {}, limit);
    // json::parse throws when the body is not JSON, e.g. the empty body of a status 0 reply.
    return json::parse(reply.body);
}

std::string HttpMcpServer::secret() const {
    const std::string prefix = "VANTREL_LOCAL_SECRET=";
    // rfind at position 0 is a starts-with test; a first line without the prefix gives an empty
    // secret.
    return secret_line.rfind(prefix, 0) == 0 ? secret_line.substr(prefix.size()) : std::string();
}

}  // namespace vantrel::testing
