/*
 * Rewrites the MCP service's answer to a request naming a session it no longer holds. A 404 whose
 * body equals mcp::kSessionNotFoundBody becomes a JSON-RPC error body, which is built once. A 404
 * body over kNotFoundBodyCap becomes a plain "Not Found" without being compared. Every other
 * answer passes unchanged. The middleware wraps the responder, so the rewrite applies whenever the
 * inner handler answers.
 */
#include "panel/session_not_found.hpp"

#include "core/log.hpp"
#include "mcp/json_text.hpp"
#include "mcp/streamable_http.hpp"

namespace vantrel::panel {

using http_server::Handler;
using http_server::Middleware;
using http_server::Request;
using http_server::Responder;
using http_server::Response;

const std::string& session_not_found_body() {
    // Built on the first call only; append_json_string escapes and quotes the message, so the body
    // stays valid JSON.
    static const std::string body = [] {
        std::string out = R"({"error":{"code":-32001,"message":)";
        mcp::append_json_string(out,
                                "vantrel-tool session is no longer valid. Re-establish the MCP connection, then run "
                                "vantrel_status to re-orient — you may need to re-select your active effort/stage.");
        out.append(R"(},"id":null,"jsonrpc":"2.0"})");
        return out;
    }();
    return body;
}

Response rewrite_session_not_found_answer(Response answer) {
    // Streamed answers are never touched, because they have no whole body to compare.
    if (answer.status != 404 || answer.stream) return answer;
    // A body larger than the cap is replaced, not compared: for example, a 9000-byte 404 body
    // answers "Not Found" as text.
    if (answer.body.size() > kNotFoundBodyCap) {
        log::warn("vantrel_tool::http_server", "404 body exceeded cap or was unreadable; skipping session-error rewrite",
                  {{"error", "length limit exceeded"}, {"max", std::to_string(kNotFoundBodyCap)}});
        return Response::text(404, "Not Found");
    }
    if (answer.body == mcp::kSessionNotFoundBody) return Response::json(404, session_not_found_body());
    return answer;
}

Middleware rewrite_session_not_found() {
    return [](Request request, Responder respond, const Handler& next) {
        next(std::move(request), Responder([respond](Response answer) {
                 respond(rewrite_session_not_found_answer(std::move(answer)));
             }));
    };
}

}  // namespace vantrel::panel
