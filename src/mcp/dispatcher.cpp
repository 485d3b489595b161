#include "mcp/dispatcher.hpp"

#include <thread>

#include "core/log.hpp"
#include "mcp/handler.hpp"
#include "mcp/protocol.hpp"
#include "platform/blocking_pool.hpp"

namespace vantrel::mcp {
namespace {
constexpr std::string_view kTarget = "vantrel_tool::mcp";

JsonPieces whole(std::string text) { return JsonPieces{std::make_shared<const std::string>(std::move(text))}; }

const nlohmann::json* meta_of(const IncomingRequest& request) {
    if (!request.params.is_object()) return nullptr;
    auto m = request.params.find("_meta");
    return m != request.params.end() ? &*m : nullptr;
}
}  // namespace

// One request on its way through an executor. Run, it answers the request; dropped unrun (the
// executor had no thread for it), it answers with an internal error, so that no request is left
// without an answer and wait_idle() never waits for work that nothing will run.
class Dispatcher::Job {
public:
    Job(std::shared_ptr<Dispatcher> dispatcher, IncomingRequest request, std::shared_ptr<Peer> peer,
        std::shared_ptr<const HeaderList> headers, std::function<void(JsonPieces)> deliver,
        std::function<void()> dropped, CancellationToken token)
        : dispatcher_(std::move(dispatcher)),
          request_(std::move(request)),
          peer_(std::move(peer)),
          headers_(std::move(headers)),
          deliver_(std::move(deliver)),
          dropped_(std::move(dropped)),
          token_(std::move(token)) {}
    // A moved-from job holds nothing and answers nothing. std::function asks for a copy
    // constructor; no executor copies its work.
    Job(Job&&) noexcept = default;
    Job(const Job&) = default;
    Job& operator=(const Job&) = delete;

    ~Job() {
        std::shared_ptr<Dispatcher> self = std::move(dispatcher_);
        if (!self) return;
        try {
            const bool answered = self->forget(request_.id_json, token_);
            if (answered) {
                log::error(kTarget, "request dropped unrun: no thread could be started for it",
                           {{"method", request_.method}, {"request_id", request_.id_json}});
            }
            hand_on(answered, whole(error_json(request_.id_json, kInternalError,
                                               "Internal error: no thread could be started for the request")));
        } catch (...) {
            // The answer could not be handed on; the request is over all the same.
        }
        self->finish();
    }

    void operator()() {
        std::shared_ptr<Dispatcher> self = std::move(dispatcher_);  // from here on the job has run
        JsonPieces out;
        if (!token_.is_cancelled() || self->cut_short_.load(std::memory_order_acquire)) {
            RequestContext context(request_.id_json, token_, std::move(peer_), meta_of(request_), headers_.get());
            out = self->answer(request_, context);
        }
        // What the request held goes before the answer does: once the answer is out the client
        // may send its next request, and the thread should be free for it by then.
        const std::string id_json = std::move(request_.id_json);
        request_ = IncomingRequest();
        headers_.reset();
        const bool answered = self->forget(id_json, token_);
        // Run as a piece of work of its own (not inside the caller), the thread only hands on the
        // answer and lets go from here on: on the pool for blocking work, the client's next
        // request may wait for it rather than start another thread. Letting go never waits: the
        // dispatcher's last reference hands the handler to its release executor.
        if (std::this_thread::get_id() != caller_) platform::BlockingPool::finishing();
        hand_on(answered, std::move(out));
        self->finish();
    }

private:
    // A cancelled request gets no answer, even when its work had finished.
    void hand_on(bool answered, JsonPieces answer) {
        if (answered) {
            deliver_(std::move(answer));
        } else if (dropped_) {
            dropped_();
        }
        deliver_ = nullptr;
        dropped_ = nullptr;
    }

    std::shared_ptr<Dispatcher> dispatcher_;  // empty once the job has run, or been moved from
    IncomingRequest request_;
    std::shared_ptr<Peer> peer_;
    std::shared_ptr<const HeaderList> headers_;
    std::function<void(JsonPieces)> deliver_;
    std::function<void()> dropped_;
    CancellationToken token_;
    std::thread::id caller_ = std::this_thread::get_id();
};

Dispatcher::Dispatcher(std::shared_ptr<Handler> handler, Executor executor, Executor quick, Executor release)
    : handler_(std::move(handler)),
      executor_(std::move(executor)),
      quick_(std::move(quick)),
      release_(std::move(release)) {}

Dispatcher::~Dispatcher() {
    if (!release_ || !handler_) return;
    try {
        release_([handler = std::move(handler_)]() mutable { handler.reset(); });
    } catch (...) {
        // No executor took it: the handler has gone here.
    }
}

JsonPieces Dispatcher::answer(const IncomingRequest& request, RequestContext& context) {
    try {
        ResultJson result = handler_->handle_request(request.method, request.params, context);
        if (auto* shared = std::get_if<std::shared_ptr<const std::string>>(&result)) {
            return response_pieces(request.id_json, std::move(*shared));
        }
        return whole(response_json(request.id_json, std::get<std::string>(result)));
    } catch (const ProtocolError& e) {
        return whole(error_json(request.id_json, e.code(), e.message()));
    } catch (const std::exception& e) {
        log::error(kTarget, "request handler failed", {{"method", request.method}, {"error", e.what()}});
        return whole(error_json(request.id_json, kInternalError, e.what()));
    } catch (...) {
        log::error(kTarget, "request handler failed", {{"method", request.method}});
        return whole(error_json(request.id_json, kInternalError, "internal error"));
    }
}

void Dispatcher::dispatch(IncomingRequest request, std::shared_ptr<Peer> peer, std::shared_ptr<const HeaderList> headers,
                          std::function<void(JsonPieces)> deliver, std::function<void()> dropped) {
    CancellationToken token;
    {
        std::lock_guard lock(mutex_);
        InFlight entry{token};
        if (all_cancelled_) {
            token.cancel();
            entry.answered = false;
        } else if (cut_short_.load(std::memory_order_relaxed)) {
            token.cancel();
        }
        in_flight_.insert_or_assign(request.id_json, std::move(entry));
        ++running_;
    }
    const bool quick = quick_ && !handler_->blocks(request.method, request.params);
    const Executor& run = quick ? quick_ : executor_;
    run(Job(shared_from_this(), std::move(request), std::move(peer), std::move(headers), std::move(deliver),
            std::move(dropped), std::move(token)));
}

std::string Dispatcher::run_inline(const IncomingRequest& request, std::shared_ptr<Peer> peer,
                                   std::shared_ptr<const HeaderList> headers) {
    RequestContext context(request.id_json, CancellationToken(), std::move(peer), meta_of(request), headers.get());
    return joined(answer(request, context));
}

bool Dispatcher::forget(const std::string& id_json, const CancellationToken& token) {
    std::lock_guard lock(mutex_);
    auto it = in_flight_.find(id_json);
    if (it == in_flight_.end() || it->second.token.flag() != token.flag()) {
        // A later request with the same id took the entry over.
        return !token.is_cancelled() || cut_short_.load(std::memory_order_relaxed);
    }
    const bool answered = it->second.answered;
    in_flight_.erase(it);
    return answered;
}

void Dispatcher::finish() {
    std::lock_guard lock(mutex_);
    if (--running_ == 0) idle_.notify_all();
}

void Dispatcher::notify(const IncomingNotification& notification) {
    if (notification.method == "notifications/cancelled") {
        if (!notification.params.is_object()) return;
        auto id = notification.params.find("requestId");
        if (id == notification.params.end() || !(id->is_string() || id->is_number_integer())) return;
        std::string key = dump_json(*id);
        std::lock_guard lock(mutex_);
        if (auto it = in_flight_.find(key); it != in_flight_.end()) {
            it->second.token.cancel();
            it->second.answered = false;
            log::debug(kTarget, "request cancelled by the client", {{"request_id", key}});
        }
        return;
    }
    try {
        handler_->handle_notification(notification.method, notification.params);
    } catch (const std::exception& e) {
        log::warn(kTarget, "notification handler failed", {{"method", notification.method}, {"error", e.what()}});
    }
}

void Dispatcher::cancel_all() {
    std::lock_guard lock(mutex_);
    all_cancelled_ = true;
    for (auto& [id, entry] : in_flight_) {
        entry.token.cancel();
        entry.answered = false;
    }
}

void Dispatcher::cut_short() {
    std::lock_guard lock(mutex_);
    cut_short_.store(true, std::memory_order_release);
    for (auto& [id, entry] : in_flight_) entry.token.cancel();
}

void Dispatcher::wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [&] { return running_ == 0; });
}

std::size_t Dispatcher::in_flight() const {
    std::lock_guard lock(mutex_);
    return running_;
}

}  // namespace vantrel::mcp
