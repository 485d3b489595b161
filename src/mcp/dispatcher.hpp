#pragma once
// The transport-independent core of one connection or session: runs each request on a worker
// thread (the requests the handler says never block on the quick executor, when there is one),
// keeps the cancellation flag of every request in flight, honours notifications/cancelled, and
// turns handler outcomes into JSON-RPC answers.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "mcp/cancellation.hpp"
#include "mcp/executor.hpp"
#include "mcp/jsonrpc.hpp"
#include "mcp/request_context.hpp"

namespace vantrel::mcp {

class Handler;
class Peer;

class Dispatcher : public std::enable_shared_from_this<Dispatcher> {
public:
    // `executor` runs the requests that may block; `quick`, when given, the others. A quick
    // request that turns out to hold the last reference to the dispatcher lets go of it on
    // `executor`: the handler's release may block (a session's clean-up ends work of its own).
    Dispatcher(std::shared_ptr<Handler> handler, Executor executor, Executor quick = {});

    // Runs the request on a worker. `deliver` receives the answer (a whole JSON-RPC response)
    // exactly once, unless the request is cancelled first: then `dropped` is called instead and
    // no answer is sent.
    void dispatch(IncomingRequest request, std::shared_ptr<Peer> peer, std::shared_ptr<const HeaderList> headers,
                  std::function<void(JsonPieces)> deliver, std::function<void()> dropped);

    // Runs the request on the calling thread and returns its answer.
    std::string run_inline(const IncomingRequest& request, std::shared_ptr<Peer> peer,
                           std::shared_ptr<const HeaderList> headers);

    // notifications/cancelled flags the named request; other notifications go to the handler.
    void notify(const IncomingNotification& notification);

    // Flags every request in flight (the session is stopping).
    void cancel_all();

    // Blocks until no request is in flight.
    void wait_idle();
    std::size_t in_flight() const;

    const std::shared_ptr<Handler>& handler() const { return handler_; }

private:
    JsonPieces answer(const IncomingRequest& request, RequestContext& context);
    // The request can no longer be cancelled: its answer is on its way.
    void forget(const std::string& id_json, const CancellationToken& token);
    // The request is over: its answer has been handed on.
    void finish();

    std::shared_ptr<Handler> handler_;
    Executor executor_;
    Executor quick_;
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::unordered_map<std::string, CancellationToken> in_flight_;
    std::size_t running_ = 0;
    bool all_cancelled_ = false;
};

}  // namespace vantrel::mcp
