#include "mcp/dispatcher.hpp"

#include <thread>

#include "core/log.hpp"
#include "mcp/handler.hpp"
#include "mcp/protocol.hpp"
#include "platform/blocking_pool.hpp"

namespace vantrel::mcp {
namespace {
constexpr std::string_view kTarget = "vantrel_tool::mcp";
}

Dispatcher::Dispatcher(std::shared_ptr<Handler> handler, Executor executor, Executor quick)
    : handler_(std::move(handler)), executor_(std::move(executor)), quick_(std::move(quick)) {}

JsonPieces Dispatcher::answer(const IncomingRequest& request, RequestContext& context) {
    auto whole = [](std::string text) { return JsonPieces{std::make_shared<const std::string>(std::move(text))}; };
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
        if (all_cancelled_) token.cancel();
        in_flight_.insert_or_assign(request.id_json, token);
        ++running_;
    }
    const bool quick = quick_ && !handler_->blocks(request.method, request.params);
    const Executor& run = quick ? quick_ : executor_;
    auto self = shared_from_this();
    run([quick, self, request = std::move(request), peer = std::move(peer), headers = std::move(headers),
         deliver = std::move(deliver), dropped = std::move(dropped), token, caller = std::this_thread::get_id()]() mutable {
        const nlohmann::json* meta = nullptr;
        if (request.params.is_object()) {
            if (auto m = request.params.find("_meta"); m != request.params.end()) meta = &*m;
        }
        JsonPieces out;
        if (!token.is_cancelled()) {
            RequestContext context(request.id_json, token, std::move(peer), meta, headers.get());
            out = self->answer(request, context);
        }
        // What the request held goes before the answer does: once the answer is out the client
        // may send its next request, and the thread should be free for it by then.
        const std::string id_json = std::move(request.id_json);
        request = IncomingRequest();
        headers.reset();
        self->forget(id_json, token);
        // Run as a piece of work of its own (not inside the caller), the thread only hands on the
        // answer and lets go from here on: on the pool for blocking work, the client's next
        // request may wait for it rather than start another thread.
        if (std::this_thread::get_id() != caller) platform::BlockingPool::finishing();
        // A cancelled request gets no answer, even when its work had finished.
        if (token.is_cancelled()) {
            if (dropped) dropped();
        } else {
            deliver(std::move(out));
        }
        deliver = nullptr;
        dropped = nullptr;
        self->finish();
        // Nobody else holds the dispatcher any more (the session has ended): it goes where
        // blocking work runs.
        if (quick && self.use_count() == 1) {
            Executor release = self->executor_;
            release([last = std::move(self)] {});
        }
    });
}

std::string Dispatcher::run_inline(const IncomingRequest& request, std::shared_ptr<Peer> peer,
                                   std::shared_ptr<const HeaderList> headers) {
    const nlohmann::json* meta = nullptr;
    if (request.params.is_object()) {
        if (auto m = request.params.find("_meta"); m != request.params.end()) meta = &*m;
    }
    RequestContext context(request.id_json, CancellationToken(), std::move(peer), meta, headers.get());
    return joined(answer(request, context));
}

void Dispatcher::forget(const std::string& id_json, const CancellationToken& token) {
    std::lock_guard lock(mutex_);
    auto it = in_flight_.find(id_json);
    if (it != in_flight_.end() && it->second.flag() == token.flag()) in_flight_.erase(it);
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
            it->second.cancel();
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
    for (auto& [id, token] : in_flight_) token.cancel();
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
