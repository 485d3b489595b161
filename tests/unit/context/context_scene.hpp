#pragma once
// The scene of the working-context tool tests: the sign-in scene with the standard-input server
// value over its state, and a runner that calls a tool's binding the way a tools/call does.

#include <nlohmann/json.hpp>

#include <string>

#include "mcp/protocol.hpp"
#include "mcp/request_context.hpp"
#include "server/instances.hpp"
#include "tools/tool_call.hpp"
#include "unit/signin/signin_fixture.hpp"

namespace vantrel::testing {

struct ContextScene : SignInScene {
    server::VantrelServer server = server::make_stdio_server_instance(state);

    // The text the tool answers with.
    std::string run(const tools::ToolEntry& entry, const nlohmann::json& arguments = nlohmann::json::object()) {
        mcp::RequestContext request("1", mcp::CancellationToken(), nullptr, nullptr, nullptr);
        tools::ToolCall call(server, entry.name(), &arguments, request);
        return (*entry.handler())(call).text_content.at(0);
    }
    // The answer as a document with its keys in written order.
    nlohmann::ordered_json answer(const tools::ToolEntry& entry,
                                  const nlohmann::json& arguments = nlohmann::json::object()) {
        return nlohmann::ordered_json::parse(run(entry, arguments));
    }
    // The member names of a document, in order.
    static std::vector<std::string> keys(const nlohmann::ordered_json& document) {
        std::vector<std::string> out;
        for (const auto& [key, value] : document.items()) out.push_back(key);
        return out;
    }
    std::vector<std::string> paths_requested() {
        std::vector<std::string> out;
        for (const auto& r : backend.requests()) out.push_back(r.method + " " + r.target);
        return out;
    }
};

}  // namespace vantrel::testing
