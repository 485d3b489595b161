/*
 * Implements the server's request and answer types: case-insensitive header lookup, the BodyStream
 * hand-off between a producer and the connection, Response builders and the once-only Responder. A
 * stream's state sits in Impl behind one mutex. Producers call send and close, which queue or flag
 * under the lock and then wake the connection outside it; the connection attaches its wake
 * function, drains with take and ends the stream with finish. Wake, end and task callbacks are
 * called only after the lock is released, so they may call back into the stream.
 */
#include "http_server/http_types.hpp"

#include "http_server/body_stream_impl.hpp"

namespace vantrel::http_server {
namespace {

// Only ASCII A-Z is folded, so "Content-Type" equals "content-type" but other bytes must match
// exactly; texts of different lengths fail before any byte is compared.
bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// The view points into `headers`, so it is valid only while that list lives unchanged.
std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (same_name(key, name)) return std::string_view(value);
    }
    return std::nullopt;
}

// --- BodyStream ---

void BodyStream::Impl::attach(std::function<void()> wake_up) {
    bool pending = false;
    {
        std::lock_guard lock(mutex);
        wake = wake_up;
        // Storing wake and checking for pending work under one lock means a chunk or close that
        // came before attach is not lost: send found no wake then, so this call makes up for it.
        pending = !queue.empty() || close_requested;
    }
    if (pending) wake_up();
}

bool BodyStream::Impl::take(std::deque<std::string>& out) {
    std::lock_guard lock(mutex);
    while (!queue.empty()) {
        out.push_back(std::move(queue.front()));
        queue.pop_front();
    }
    return close_requested;
}

std::function<void()> BodyStream::Impl::writable_callback() {
    std::lock_guard lock(mutex);
    return writable;
}

void BodyStream::Impl::finish() {
    std::vector<std::function<void()>> callbacks;
    std::function<void()> released;  // may own the producer: dropped on no lock
    {
        std::lock_guard lock(mutex);
        // Later calls return here, so the end callbacks run once even when the stream is ended
        // from more than one side.
        if (ended) return;
        ended = true;
        close_requested = true;
        queue.clear();
        callbacks.swap(end_callbacks);
        wake = nullptr;
        released = std::move(writable);
        writable = nullptr;
    }
    // The callbacks run with ended already set and no lock held, so one that calls ended() or
    // on_end sees the stream as over.
    for (auto& callback : callbacks) callback();
}

BodyStream::BodyStream() : impl_(std::make_unique<Impl>()) {}
BodyStream::~BodyStream() = default;

bool BodyStream::send(std::string bytes) {
    std::function<void()> wake;
    {
        std::lock_guard lock(impl_->mutex);
        // A chunk sent after close is refused. wake is copied under the lock and called outside
        // it, so a wake that calls take does not deadlock on this non-recursive mutex.
        if (impl_->ended || impl_->close_requested) return false;
        impl_->queue.push_back(std::move(bytes));
        wake = impl_->wake;
    }
    if (wake) wake();
    return true;
}

void BodyStream::close() {
    std::function<void()> wake;
    {
        std::lock_guard lock(impl_->mutex);
        if (impl_->ended || impl_->close_requested) return;
        impl_->close_requested = true;
        wake = impl_->wake;
    }
    if (wake) wake();
}

bool BodyStream::ended() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->ended || impl_->close_requested;
}

void BodyStream::on_end(std::function<void()> callback) {
    {
        std::lock_guard lock(impl_->mutex);
        // Checking ended and storing the callback under the lock that finish uses for its swap
        // means a callback is neither missed nor run twice.
        if (!impl_->ended) {
            impl_->end_callbacks.push_back(std::move(callback));
            return;
        }
    }
    callback();
}

void BodyStream::keep_alive(std::chrono::milliseconds interval, std::string bytes) {
    std::lock_guard lock(impl_->mutex);
    impl_->keep_alive_interval = interval;
    impl_->keep_alive_bytes = std::move(bytes);
}

void BodyStream::on_writable(std::function<void()> ready) {
    std::lock_guard lock(impl_->mutex);
    if (impl_->ended) return;
    impl_->writable = std::move(ready);
}

// --- Response ---

Response Response::json(unsigned status, std::string body) {
    Response r;
    r.status = status;
    r.headers.emplace_back("content-type", "application/json");
    r.body = std::move(body);
    return r;
}

Response Response::json(unsigned status, BodyPieces pieces) {
    Response r;
    r.status = status;
    r.headers.emplace_back("content-type", "application/json");
    r.pieces = std::move(pieces);
    return r;
}

Response Response::text(unsigned status, std::string body, std::string content_type) {
    Response r;
    r.status = status;
    r.headers.emplace_back("content-type", std::move(content_type));
    r.body = std::move(body);
    return r;
}

Response Response::empty(unsigned status) {
    Response r;
    r.status = status;
    return r;
}

Response Response::event_stream(std::shared_ptr<BodyStream> stream, HeaderList extra) {
    Response r;
    r.status = 200;
    r.headers.emplace_back("content-type", "text/event-stream");
    r.headers.emplace_back("cache-control", "no-cache");
    // The extra headers come after the two fixed ones, so an extra "content-type" becomes a second
    // header and find_header still returns the fixed one.
    for (auto& h : extra) r.headers.push_back(std::move(h));
    r.stream = std::move(stream);
    return r;
}

void Response::set_header(std::string name, std::string value) {
    for (auto& [key, v] : headers) {
        if (same_name(key, name)) {
            v = std::move(value);
            return;
        }
    }
    headers.emplace_back(std::move(name), std::move(value));
}

// --- Responder ---

struct Responder::State {
    std::function<void(Response)> send;
    std::mutex mutex;
    bool sent = false;
    // All copies of a Responder share this state, so the 500 goes out only when the last copy goes
    // away without sending.
    ~State() {
        if (!sent && send) send(Response::empty(500));
    }
};

Responder::Responder(std::function<void(Response)> send) : state_(std::make_shared<State>()) {
    state_->send = std::move(send);
}

void Responder::operator()(Response response) const {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->sent) return;
        state_->sent = true;
    }
    state_->send(std::move(response));
}

Handler sync_handler(std::function<Response(const Request&)> handle) {
    // If handle throws, respond is destroyed without being called; once no copy remains, State's
    // destructor answers 500.
    return [handle = std::move(handle)](Request request, Responder respond) { respond(handle(request)); };
}

Middleware run_through(std::function<void(std::function<void()>)> run) {
    return [run = std::move(run)](Request request, Responder respond, const Handler& next) {
        // next is copied into the task because the reference passed in need not outlive this call;
        // if run drops the task without running it, respond is released and the answer becomes
        // 500.
        run([next, request = std::move(request), respond = std::move(respond)]() mutable {
            next(std::move(request), std::move(respond));
        });
    };
}

}  // namespace vantrel::http_server
