// libFuzzer target for the HTTP mode's request path: the bytes are what a client sends on one
// connection (any number of requests, kept alive or not), read by the server's request parser
// with its limits and answered by everything HTTP mode serves: the Host and Origin check, the
// local-secret guard, the panel routes and the MCP service at /mcp over the real server core.
//
// MCP session ids are random, so a header value "$session" is replaced by the id of the last
// session this input opened; the seeds use it to reach requests inside a session. Findings: a
// crash, a sanitizer report, a hang, a status outside 100..599, an answer with more than one body
// (text, pieces, stream), or a JSON answer that is not JSON, whichever form its body takes.

#include <boost/asio/buffer.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/transports.hpp"
#include "http_server/body_stream_impl.hpp"
#include "http_server/request_parser.hpp"
#include "mcp/jsonrpc.hpp"
#include "mcp/streamable_http.hpp"
#include "server_state.hpp"

namespace {

using namespace vantrel;
using http_server::Request;
using http_server::Response;

constexpr std::uint16_t kPort = 7890;

[[noreturn]] void finding(const char* what, std::string_view detail) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

// The one answer of a request, as the connection would receive it; shared with the responder,
// which may outlive the wait.
class Answer : public std::enable_shared_from_this<Answer> {
public:
    http_server::Responder responder() {
        return http_server::Responder([self = shared_from_this()](Response response) {
            std::lock_guard lock(self->mutex_);
            if (!self->response_) self->response_ = std::move(response);
            self->changed_.notify_all();
        });
    }

    Response wait() {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, std::chrono::seconds(30), [&] { return response_.has_value(); })) {
            finding("no answer within 30 seconds", "");
        }
        return std::move(*response_);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Response> response_;
};

void check(const Response& response, std::string_view body) {
    if (response.status < 100 || response.status > 599) finding("status out of range", std::to_string(response.status));
    auto type = response.header("content-type");
    if (type && type->starts_with("application/json") && !nlohmann::json::accept(body)) {
        finding("JSON answer that is not JSON", body);
    }
    if (type && type->starts_with("text/event-stream")) {
        for (std::size_t start = 0; start < body.size();) {
            std::size_t nl = body.find('\n', start);
            auto line = body.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
            if (line.starts_with("data: ") && !nlohmann::json::accept(line.substr(6))) finding("event data that is not JSON", line);
            if (nl == std::string_view::npos) break;
            start = nl + 1;
        }
    }
}

// What a streamed answer has produced so far; the client then goes away.
std::string drain(http_server::BodyStream& stream) {
    std::deque<std::string> chunks;
    stream.impl().take(chunks);
    stream.impl().finish();
    std::string text;
    for (auto& chunk : chunks) text += chunk;
    return text;
}

// The body the client receives, whichever form the answer gives it.
std::string body_of(const Response& response) {
    if (static_cast<int>(!response.body.empty()) + static_cast<int>(!response.pieces.empty()) +
            static_cast<int>(response.stream != nullptr) > 1) {
        finding("answer with more than one body", std::to_string(response.status));
    }
    if (response.stream) return drain(*response.stream);
    if (!response.pieces.empty()) return mcp::joined(response.pieces);
    return response.body;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const state::SharedState& state = fuzz::server_state();
    std::optional<std::string> session;
    {
        mcp::StreamableHttpService service = app::make_mcp_service(state);
        http_server::Handler application = app::http_application(state, service, kPort);

        std::string_view input(reinterpret_cast<const char*>(data), size);
        std::optional<http_server::RequestParser> parser;
        while (!input.empty()) {
            http_server::start_request(parser, {});
            parser->eager(true);
            boost::beast::error_code ec;
            while (!parser->is_done() && !input.empty()) {
                std::size_t used = parser->put(boost::asio::buffer(input.data(), input.size()), ec);
                input.remove_prefix(used);
                if (ec || used == 0) break;
            }
            if (!parser->is_done()) break;  // the server answers 400 or 413, or waits for more

            bool keep_alive = parser->get().keep_alive();
            Request request = http_server::to_request(parser->release());
            for (auto& [name, value] : request.headers) {
                if (value == "$session" && session) value = *session;
            }
            auto answer = std::make_shared<Answer>();
            application(std::move(request), answer->responder());
            Response response = answer->wait();
            check(response, body_of(response));
            if (auto id = response.header("mcp-session-id")) session = std::string(*id);
            if (!keep_alive || response.stream) break;
        }
        service.cancel();
    }
    // What the session sweep does for sessions that have gone.
    state->sessions.lock([](auto& registry) { registry.clear(); });
    state->session_contexts.lock([](auto& contexts) { contexts.clear(); });
    return 0;
}
