/*
 * Answers MCP requests for one session. RequestHandler owns a VantrelServer value and routes each
 * method name to a fixed empty answer, the cached initialize result, the shared tool list or a
 * tool call. initialize stores a client-supplied session id in the session's user context,
 * preferring the request's meta object over HTTP headers. tools/call checks its params, looks up
 * the handler in the shared tool router under its read lock, and runs it after that lock is
 * released, with cancellation forwarded to backend transfers. blocks uses the same router table to
 * report in advance which requests may wait.
 */
#include "server/vantrel_server.hpp"

#include <nlohmann/json.hpp>

#include "api/http.hpp"
#include "core/log.hpp"
#include "mcp/handler.hpp"
#include "mcp/protocol.hpp"
#include "server/initialize.hpp"
#include "state/tool_list.hpp"
#include "toolkit/tool_call.hpp"

namespace vantrel::server {

using state::VantrelServer;
using state::kServerTarget;
using state::tools_list_answer;

namespace {

// A header value counts only when every byte is a tab or lies in 0x20..0x7E.
bool readable_header_value(std::string_view value) {
    // Accepts only printable ASCII and tab. A DEL byte or any byte of a multi-byte UTF-8 character
    // rejects the whole value.
    for (char c : value) {
        auto b = static_cast<unsigned char>(c);
        if (b != 0x09 && (b < 0x20 || b > 0x7E)) return false;
    }
    return true;
}

std::optional<std::string> header_candidate(const mcp::RequestContext& context) {
    if (!context.has_http_request()) return std::nullopt;
    // The first readable header wins, so an unreadable value under the first name falls through to
    // the second name.
    for (std::string_view name : {"x-vantrel-client-session-id", "x-claude-session-id"}) {
        auto value = context.http_header(name);
        if (value && readable_header_value(*value)) return std::string(*value);
    }
    return std::nullopt;
}

std::string text_of(const nlohmann::json& object, std::string_view key) {
    // A missing key, a non-string value or a non-object gives an empty string, so the debug log
    // line never throws.
    if (!object.is_object()) return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

class RequestHandler final : public mcp::Handler {
public:
    explicit RequestHandler(VantrelServer server) : server_(std::move(server)) {}

    mcp::ResultJson handle_request(const std::string& method, const nlohmann::json& params,
                                   mcp::RequestContext& context) override {
        // Method names are compared exactly. Any unlisted name throws method-not-found with the
        // name as the message.
        if (method == "initialize") return initialize(params, context);
        if (method == "tools/list") return tools_list_answer(*server_.state);
        if (method == "tools/call") return call_tool(params, context);
        // These answers are fixed JSON texts: ping answers with an empty object, and the
        // completion, prompt and resource methods with empty lists.
        if (method == "ping") return "{}";
        if (method == "completion/complete") return R"({"completion":{"values":[]}})";
        if (method == "prompts/list") return R"({"prompts":[]})";
        if (method == "resources/list") return R"({"resources":[]})";
        if (method == "resources/templates/list") return R"({"resourceTemplates":[]})";
        throw mcp::ProtocolError(mcp::kMethodNotFound, method);
    }

    // Only tool calls may wait, and only those of tools whose body may wait. Everything else
    // (initialize, ping, tools/list, the empty lists) touches the shared state only under locks
    // that nothing holds across a wait.
    bool blocks(const std::string& method, const nlohmann::json& params) const override {
        // A malformed call reports false here; call_tool raises the parameter error when it runs.
        if (method != "tools/call" || !params.is_object()) return false;
        auto name = params.find("name");
        if (name == params.end() || !name->is_string()) return false;
        // The table is read only for the lookup; may_wait reports whether that tool's body can
        // wait.
        return server_.state->tool_router.read([&](const state::ToolTable& table) {
            const state::ToolEntry* entry = table.get(name->get_ref<const std::string&>());
            return entry != nullptr && entry->may_wait();
        });
    }

private:
    std::string initialize(const nlohmann::json& params, mcp::RequestContext& context) {
        const nlohmann::json* meta = context.meta();
        std::optional<std::string> meta_candidate;
        if (meta && meta->is_object()) {
            auto it = meta->find("client_session_id");
            if (it != meta->end() && it->is_string()) meta_candidate = it->get<std::string>();
        }
        std::optional<std::string> header = header_candidate(context);
        std::optional<std::string> chosen;
        std::string_view source = "none";
        // A meta value is preferred even when a readable header is also present; source records
        // which one was used, for the log.
        if (meta_candidate) {
            chosen = std::move(meta_candidate);
            source = "meta";
        } else if (header) {
            chosen = std::move(header);
            source = "header";
        }
        if (log::enabled(log::Level::Debug, kServerTarget)) {
            // Falls back to params itself when clientInfo is missing; text_of tolerates a
            // non-object, so the log still gets empty strings.
            const nlohmann::json& client = params.is_object() && params.contains("clientInfo") ? params["clientInfo"] : params;
            log::debug(kServerTarget, "MCP initialize: new session handshake",
                       {{"local_id", server_.session_id},
                        {"client_name", text_of(client, "name")},
                        {"client_version", text_of(client, "version")},
                        {"has_meta", meta && meta->is_object() ? "true" : "false"},
                        {"captured_source", std::string(source)}});
        }
        // With no candidate, any client_session_id already stored is left as it is; a later
        // initialize that does carry one overwrites it.
        if (chosen) {
            server_.context.write([&](state::UserContext& user) { user.client_session_id = std::move(chosen); });
        }
        return initialize_result_json();
    }

    std::string call_tool(const nlohmann::json& params, mcp::RequestContext& context) {
        if (!params.is_object()) throw mcp::ProtocolError(mcp::kInvalidParams, "invalid params: expected an object");
        auto name_it = params.find("name");
        if (name_it == params.end() || !name_it->is_string()) {
            throw mcp::ProtocolError(mcp::kInvalidParams, "invalid params: \"name\" must be a string");
        }
        const std::string& name = name_it->get_ref<const std::string&>();
        const nlohmann::json* arguments = nullptr;
        // A null arguments value is treated like an absent one and leaves the pointer null; any
        // other non-object value is rejected.
        if (auto a = params.find("arguments"); a != params.end() && !a->is_null()) {
            if (!a->is_object()) throw mcp::ProtocolError(mcp::kInvalidParams, "invalid params: \"arguments\" must be an object");
            arguments = &*a;
        }
        auto task = params.find("task");
        bool has_task = task != params.end() && !task->is_null();

        // The task check. No tool of this program supports task-based calls.
        if (has_task) {
            // A known tool asked for as a task gets invalid-params. An unknown one is logged and
            // then rejected as an internal error, so neither case reaches a handler.
            bool found = server_.state->tool_router.read([&](const state::ToolTable& t) { return t.contains(name); });
            if (found) throw mcp::ProtocolError(mcp::kInvalidParams, "Tool does not support task-based invocation");
            log::info(kServerTarget, "Enqueueing task for tool call: " + name);
            throw mcp::ProtocolError(mcp::kInternalError, "Task processing not implemented");
        }

        if (log::enabled(log::Level::Debug, kServerTarget)) {
            std::string session = "<none>";
            // The session header is logged only when its bytes pass the same readability test as
            // the id headers.
            if (auto header = context.http_header("mcp-session-id"); header && readable_header_value(*header)) {
                session = std::string(*header);
            }
            log::debug(kServerTarget, "MCP tool call",
                       {{"local_id", server_.session_id}, {"mcp_session_id", session}, {"tool", name}});
        }

        // The shared_ptr is copied out under the read lock, so the handler runs without that lock
        // held and stays alive even if the table changes meanwhile.
        std::shared_ptr<const state::ToolHandler> handler =
            server_.state->tool_router.read([&](const state::ToolTable& table) -> std::shared_ptr<const state::ToolHandler> {
                const state::ToolEntry* entry = table.get(name);
                return entry ? entry->handler() : nullptr;
            });
        // Checked only after the task branch, so a task call to an unknown tool gets the internal
        // error instead.
        if (!handler) throw mcp::ProtocolError(mcp::kInvalidParams, "unknown tool: " + name);

        toolkit::ToolCall call(server_, name, arguments, context);
        // A cancelled request stops the backend transfer its body is waiting on.
        const auto cancelled = context.cancellation().flag();
        // The scope lives until the function returns, so it covers the whole handler call,
        // including the conversion to JSON.
        api::CancelScope stop_transfers_when_cancelled(cancelled.get());
        return mcp::to_json((*handler)(call));
    }

    VantrelServer server_;
};

}  // namespace

std::shared_ptr<mcp::Handler> make_request_handler(VantrelServer server) {
    // Each session gets its own handler, which owns its server value.
    return std::make_shared<RequestHandler>(std::move(server));
}

}  // namespace vantrel::server
