#pragma once
// The HTTP/1.1 server: listens on 127.0.0.1, reads each request whole, hands it to the
// application handler through `run_handler` (the event loop, or a worker thread) and writes the
// answer, streamed bodies included.
// Connections are kept alive between requests; a streamed answer ends its connection.
// What a client can hold is bounded: time to send a request, request bodies held at once, and
// open connections.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "http_server/http_types.hpp"

namespace boost::asio {
class io_context;
}

namespace vantrel::http_server {

struct ServerLimits {
    // Largest request body read; a larger one is answered 413 and the connection closed.
    std::size_t body_limit = 32 * 1024 * 1024;
    // A connection on which no whole request head arrives this long (from its opening, or from
    // the end of the previous answer) is closed, and so is one whose request body makes no
    // progress this long. Answers being written and streamed answers are not bound by it.
    std::chrono::milliseconds idle_timeout = std::chrono::seconds(30);
    // What the bodies of the requests being read and handled may take together; a body that
    // would pass it is answered 503 before it is read, and its connection closed.
    std::size_t body_budget = 256 * 1024 * 1024;
    // Connections open at once; beyond it new ones wait to be accepted until one closes. 0: below
    // the process's open-file limit, leaving files for everything else the program opens (the
    // soft limit is first raised to the hard one).
    std::size_t max_connections = 0;
    // Connections still open this long after the stop began are closed, whatever they are
    // doing (a client that stopped reading its answer, say).
    std::chrono::milliseconds stop_grace = std::chrono::seconds(3);
};

class HttpServer {
public:
    // `run_handler` runs a piece of work (the application handler); a handler run on the event
    // loop hands whatever may block to a worker itself.
    HttpServer(boost::asio::io_context& io, std::function<void(std::function<void()>)> run_handler,
               ServerLimits limits = {});
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds 127.0.0.1 at `port` (0: a port the system picks) and listens. Throws vantrel::Error
    // with the system's message when that fails.
    void bind(std::uint16_t port);
    // The port actually bound.
    std::uint16_t port() const;

    // Starts accepting connections; every request goes to `app`.
    void start(Handler app);

    // Graceful stop: no new connections; idle connections close; open streamed answers are
    // ended; every other connection closes once its current answer is written, or when the
    // stop's grace (ServerLimits::stop_grace) has passed.
    void stop();

    // Blocks until the server has stopped and every connection is closed: at most the stop's
    // grace after the stop began.
    void wait();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace vantrel::http_server
