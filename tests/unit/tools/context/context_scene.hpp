#pragma once
// The scene of the working-context tool tests: the sign-in scene with the standard-input server
// value over its state, and a runner that calls a tool's binding the way a tools/call does: on a
// thread of a pool for blocking work, where the reads it starts find threads of their own.

#include <nlohmann/json.hpp>

#include <future>
#include <string>

#include "mcp/protocol.hpp"
#include "mcp/request_context.hpp"
#include "platform/blocking_pool.hpp"
#include "server/instances.hpp"
#include "toolkit/tool_call.hpp"
#include "unit/tools/signin/signin_fixture.hpp"

namespace vantrel::testing {

// The pool the scenes run tool bodies on, shared by the tests of one program.
inline platform::BlockingPool& tool_body_pool() {
    static platform::BlockingPool pool;
    return pool;
}

struct ContextScene : SignInScene {
    state::VantrelServer server = server::make_stdio_server_instance(state);

    // The text the tool answers with.
    std::string run(const state::ToolEntry& entry, const nlohmann::json& arguments = nlohmann::json::object()) {
        return start_call(entry, arguments, tool_body_pool()).get();
    }
    // Starts the call on a thread of `pool`, cancelled through `cancellation`; the text it answers
    // with once it has ended.
    std::future<std::string> start_call(const state::ToolEntry& entry, nlohmann::json arguments,
                                        platform::BlockingPool& pool,
                                        mcp::CancellationToken cancellation = mcp::CancellationToken()) {
        std::packaged_task<std::string()> body(
            [this, name = entry.name(), handler = entry.handler(), arguments = std::move(arguments), cancellation] {
                mcp::RequestContext request("1", cancellation, nullptr, nullptr, nullptr);
                toolkit::ToolCall call(server, name, &arguments, request);
                return (*handler)(call).text_content.at(0);
            });
        std::future<std::string> text = body.get_future();
        pool.post(std::move(body));
        return text;
    }
    // The answer as a document with its keys in written order.
    nlohmann::ordered_json answer(const state::ToolEntry& entry,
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
