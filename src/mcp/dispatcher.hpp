#pragma once
// The transport-independent core of one connection or session: runs each request on a worker
// thread (the requests the handler says never wait on the quick executor, when there is one),
// keeps the cancellation flag of every request in flight, honours notifications/cancelled, and
// turns handler outcomes into JSON-RPC answers.

#include <atomic>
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
    // `executor` runs the requests that may wait; `quick`, when given, the others. `release`, when
    // given, is where the handler is let go of once the dispatcher goes: the handler's release may
    // block (a session's clean-up ends work of its own), and the dispatcher's last reference may
    // go anywhere (on an event-loop thread, or on a pool thread whose work has said it is
    // finishing). Without it the handler goes with the dispatcher.
    Dispatcher(std::shared_ptr<Handler> handler, Executor executor, Executor quick = {}, Executor release = {});
    ~Dispatcher();
    Dispatcher(const Dispatcher&) = delete;
    Dispatcher& operator=(const Dispatcher&) = delete;

    // Runs the request on a worker. `deliver` receives the answer (a whole JSON-RPC response)
    // exactly once, unless the request is cancelled first: then `dropped` is called instead and
    // no answer is sent. A request whose executor drops it unrun (no thread could be had for it)
    // is answered at once with an internal error, and the drop is logged.
    void dispatch(IncomingRequest request, std::shared_ptr<Peer> peer, std::shared_ptr<const HeaderList> headers,
                  std::function<void(JsonPieces)> deliver, std::function<void()> dropped);

    // Runs the request on the calling thread and returns its answer.
    std::string run_inline(const IncomingRequest& request, std::shared_ptr<Peer> peer,
                           std::shared_ptr<const HeaderList> headers);

    // notifications/cancelled flags the named request; other notifications go to the handler.
    void notify(const IncomingNotification& notification);

    // Flags every request in flight, and every later one (the session is stopping): none of them
    // is answered.
    void cancel_all();

    // Flags every request in flight, and every later one, so that whatever they wait on ends at
    // once (the client has gone), but answers each of them all the same; one the client
    // cancelled stays unanswered.
    void cut_short();

    // Blocks until no request is in flight.
    void wait_idle();
    std::size_t in_flight() const;

    const std::shared_ptr<Handler>& handler() const { return handler_; }

private:
    class Job;
    struct InFlight {
        CancellationToken token;
        bool answered = true;  // false once the client or the session's stop cancelled it
    };

    JsonPieces answer(const IncomingRequest& request, RequestContext& context);
    // The request can no longer be cancelled: its answer is on its way. Returns whether it is
    // answered.
    bool forget(const std::string& id_json, const CancellationToken& token);
    // The request is over: its answer has been handed on.
    void finish();

    std::shared_ptr<Handler> handler_;
    Executor executor_;
    Executor quick_;
    Executor release_;
    mutable std::mutex mutex_;
    std::condition_variable idle_;
    std::unordered_map<std::string, InFlight> in_flight_;
    std::size_t running_ = 0;
    bool all_cancelled_ = false;
    std::atomic<bool> cut_short_{false};  // written under mutex_
};

}  // namespace vantrel::mcp
