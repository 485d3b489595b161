#pragma once
// MCP over standard input and output: one JSON-RPC message per line in each direction, nothing
// else on the output. Lines are read and written through 8 KiB buffers that grow as a longer
// line needs; there is no limit on a line's length.

#include <functional>
#include <memory>

#include "mcp/executor.hpp"

namespace vantrel::mcp {

class Handler;
class Peer;

enum class QuitReason { Closed, Cancelled };

struct StdioOptions {
    int input_fd = 0;
    int output_fd = 1;
};

class StdioService {
public:
    // Requests run on `executor`, or on `quick` when one is given and the handler says the
    // request never waits. The handler is let go of on `release` when one is given (see
    // Dispatcher).
    StdioService(std::shared_ptr<Handler> handler, Executor executor, StdioOptions options = {}, Executor quick = {},
                 Executor release = {});
    ~StdioService();
    StdioService(const StdioService&) = delete;
    StdioService& operator=(const StdioService&) = delete;

    // Starts serving. The handshake is the client's initialize request and its answer: before
    // it, ping is answered, notifications are ignored and malformed lines get their JSON-RPC
    // error; any other request is answered with an error and fails the handshake, as does the
    // end of the input. `on_handshake` runs once the initialize answer has been handed to the
    // output, before the next message is read. `on_end` runs once reading has ended (the input
    // closed, failed, or the service was cancelled), before the requests still running are
    // waited for: it ends what they may wait on beyond their cancellation flags.
    void start(std::function<void()> on_handshake = {}, std::function<void()> on_end = {});

    // Blocks until the handshake is complete; throws vantrel::Error when it failed.
    void wait_for_handshake();

    // The client: notifications sent through it are written to the output in order with the
    // answers, so one sent by a request handler precedes that request's answer.
    std::shared_ptr<Peer> peer() const;

    // Blocks until the service has ended: the input closed (every request still running is cut
    // short, its cancellation flag set so that it waits on nothing more, and answered first) or
    // the service was cancelled. Throws vantrel::Error when it failed.
    QuitReason wait();

    // Ends the service: reading stops and requests in flight are cancelled.
    void cancel();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace vantrel::mcp
