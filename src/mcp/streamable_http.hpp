#pragma once
// MCP over streamable HTTP (revision 2025-06-18): one endpoint answering POST (a JSON-RPC
// message; a request is answered with one JSON object, or with an event stream when the handler
// sends notifications before its answer), GET (the session's own event stream, for messages not
// tied to a request) and DELETE (ends the session). Sessions are opened by an initialize request
// without the Mcp-Session-Id header; each gets its own handler from the factory and lives until
// DELETE or until the service is cancelled, never expiring for idleness.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "http_server/http_types.hpp"
#include "mcp/executor.hpp"

namespace vantrel::mcp {

class Handler;

struct StreamableHttpSettings {
    std::chrono::milliseconds keep_alive{15000};  // ": ping" comment on a quiet event stream
    std::chrono::milliseconds retry{3000};        // reconnection hint sent at the start of a stream
    std::size_t queue_capacity = 16;              // session messages waiting for a GET stream
};

// The body of the 404 answer for a request naming a session the service does not hold.
inline constexpr std::string_view kSessionNotFoundBody = "Not Found: Session not found";

class StreamableHttpService {
public:
    using Factory = std::function<std::shared_ptr<Handler>()>;

    // Requests the handler says may wait run on `blocking`; the others, and every request when
    // `blocking` is empty, run on the thread that calls the service. A session's handler is let
    // go of on `release` when one is given (its release may block; see Dispatcher), wherever the
    // session's last reference goes; nothing else the service does on the calling thread waits.
    StreamableHttpService(Factory factory, StreamableHttpSettings settings = {}, Executor blocking = {},
                          Executor release = {});
    ~StreamableHttpService();
    StreamableHttpService(const StreamableHttpService&) = delete;
    StreamableHttpService& operator=(const StreamableHttpService&) = delete;

    // The service as an HTTP handler, for every method and every path where it is mounted. It
    // runs requests on the calling thread unless they go to the executor for blocking work.
    http_server::Handler handler();

    // Stops every session: event streams end, requests in flight are cancelled and answered 503,
    // handlers are released, and no new session is opened.
    void cancel();

    std::size_t session_count() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace vantrel::mcp
