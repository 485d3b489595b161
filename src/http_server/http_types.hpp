#pragma once
// The HTTP server's own view of requests and answers, free of the HTTP library: handlers and
// middleware are written against these types only.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vantrel::http_server {

// Header names and values as received or to be sent, in order.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A body in pieces written one after another without being joined; a piece may be shared by
// many answers (text written once and sent many times).
using BodyPieces = std::vector<std::shared_ptr<const std::string>>;

// The first value of header `name` in `headers`, matched without regard to letter case.
std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name);

struct Request {
    std::string method;  // "GET", "POST", …
    std::string target;  // as received: path and query
    std::string path;    // the target before "?", not decoded
    std::string query;   // the target after "?", not decoded
    HeaderList headers;
    std::string body;
    std::unordered_map<std::string, std::string> params;  // path parameters of the matched route, decoded

    std::optional<std::string_view> header(std::string_view name) const { return find_header(headers, name); }
};

// A body sent as it is produced (server-sent events): chunks may be pushed from any thread and
// are written in order. The stream ends when its producer closes it, when the client goes away
// or when the server stops; every party learns of it through `on_end`.
class BodyStream {
public:
    BodyStream();
    ~BodyStream();
    BodyStream(const BodyStream&) = delete;
    BodyStream& operator=(const BodyStream&) = delete;

    // Queues `bytes`; false when the stream has already ended.
    bool send(std::string bytes);
    // Ends the body once what is queued has been written.
    void close();
    bool ended() const;
    // `callback` runs once when the stream ends (at once when it already has), on no lock.
    void on_end(std::function<void()> callback);
    // While the stream is open, `bytes` is sent whenever `interval` passes without a chunk.
    void keep_alive(std::chrono::milliseconds interval, std::string bytes);
    // For a producer that writes no faster than the client reads: `ready` runs on an I/O thread
    // each time the connection has written everything queued (the first time once what was
    // queued before the answer started is written). It is released when the stream ends.
    void on_writable(std::function<void()> ready);

    // The connection's side.
    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

struct Response {
    unsigned status = 200;
    HeaderList headers;
    std::string body;
    BodyPieces pieces;                   // when not empty, the body is these pieces (`body` is empty)
    std::shared_ptr<BodyStream> stream;  // when set, the body is this stream (chunked)

    static Response json(unsigned status, std::string body);
    static Response json(unsigned status, BodyPieces pieces);
    static Response text(unsigned status, std::string body, std::string content_type = "text/plain; charset=utf-8");
    static Response empty(unsigned status);
    // A server-sent event stream: status 200, "content-type" "text/event-stream", "cache-control"
    // "no-cache", plus `extra` headers.
    static Response event_stream(std::shared_ptr<BodyStream> stream, HeaderList extra = {});

    std::optional<std::string_view> header(std::string_view name) const { return find_header(headers, name); }
    void set_header(std::string name, std::string value);
};

// Sends the answer to a request; called exactly once, from any thread. A responder dropped
// without being called answers 500.
class Responder {
public:
    explicit Responder(std::function<void(Response)> send);
    void operator()(Response response) const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

using Handler = std::function<void(Request, Responder)>;
using Middleware = std::function<void(Request, Responder, const Handler& next)>;

// A handler that answers at once from a function of the request.
Handler sync_handler(std::function<Response(const Request&)> handle);

// Hands the rest of the chain to `run` (for example a pool for work that blocks) instead of
// running it on the calling thread.
Middleware run_through(std::function<void(std::function<void()>)> run);

}  // namespace vantrel::http_server
