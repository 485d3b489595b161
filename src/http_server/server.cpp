#include "http_server/server.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "core/error.hpp"
#include "core/log.hpp"
#include "http_server/body_stream_impl.hpp"
#include "http_server/request_parser.hpp"

namespace vantrel::http_server {
namespace {

namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace net = boost::asio;

// A body of pieces written straight from where they are held, in one write.
struct PiecesBody {
    using value_type = BodyPieces;

    static std::uint64_t size(const value_type& pieces) {
        std::uint64_t total = 0;
        for (const auto& piece : pieces) total += piece->size();
        return total;
    }

    class writer {
    public:
        using const_buffers_type = std::vector<net::const_buffer>;

        template <bool isRequest, class Fields>
        writer(const http::header<isRequest, Fields>&, const value_type& pieces) : pieces_(pieces) {}

        void init(beast::error_code& ec) { ec = {}; }

        boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec) {
            ec = {};
            if (done_) return boost::none;
            done_ = true;
            const_buffers_type buffers;
            buffers.reserve(pieces_.size());
            for (const auto& piece : pieces_) buffers.emplace_back(piece->data(), piece->size());
            return std::make_pair(std::move(buffers), false);
        }

    private:
        const value_type& pieces_;
        bool done_ = false;
    };
};

using tcp = net::ip::tcp;

constexpr std::string_view kTarget = "vantrel_tool::http_server";

class Connection;

// What the connections share with the server.
struct Core {
    std::function<void(std::function<void()>)> run_handler;
    ServerLimits limits;
    Handler app;

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::weak_ptr<Connection>> connections;
    std::size_t open = 0;
    std::size_t max_open = 0;
    // Bytes of request bodies taken by the connections.
    std::size_t bodies = 0;
    bool stopping = false;
    bool accepting = false;
    // Accepting waits for a connection to close: the cap was reached, or no file could be had.
    bool waiting_for_close = false;
    // Starts accepting again after a wait for a close (posted to the acceptor's strand).
    std::function<void()> resume;

    void closed() {
        std::function<void()> wake;
        {
            std::lock_guard lock(mutex);
            --open;
            changed.notify_all();
            if (waiting_for_close && accepting) {
                waiting_for_close = false;
                wake = resume;
            }
        }
        if (wake) wake();
    }

    // Takes `bytes` more for a connection's request body; false when that would pass the budget.
    bool take_body(std::size_t bytes) {
        std::lock_guard lock(mutex);
        if (bytes > limits.body_budget - bodies) return false;
        bodies += bytes;
        return true;
    }

    void give_back_body(std::size_t bytes) {
        std::lock_guard lock(mutex);
        bodies -= bytes;
    }
};

class Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(tcp::socket socket, std::shared_ptr<Core> core)
        : stream_(std::move(socket)), core_(std::move(core)), timer_(stream_.get_executor()) {}

    ~Connection() {
        give_back_body();
        leave();
    }

    void start() {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read_request(); });
    }

    void stop() {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->on_stop(); });
    }

    // Closes the connection whatever it is doing; an answer that comes later is dropped.
    void force_close() {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] {
            if (self->state_ == State::Streaming) return self->abort_stream();
            self->close();
        });
    }

private:
    enum class State { Reading, Handling, Writing, Streaming, Closed };

    void read_request() {
        if (stopping_) return close();
        state_ = State::Reading;
        start_request(parser_, core_->limits);
        stream_.expires_after(core_->limits.idle_timeout);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_header(ec); });
    }

    // The body's room is taken from the budget before any of it is read: the whole declared
    // length at once, a chunked body as it arrives. A client that asks to be told to go on
    // before it sends the body is told so.
    void on_header(beast::error_code ec) {
        if (ec) return on_read(ec);
        if (auto length = parser_->content_length(); length && *length <= core_->limits.body_limit) {
            if (!take_body(static_cast<std::size_t>(*length))) return refuse_body();
        }
        auto read_body = [self = shared_from_this()] { self->read_body(); };
        auto expect = parser_->get()[http::field::expect];
        if (beast::iequals(expect, "100-continue")) {
            static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            net::async_write(stream_, net::buffer(kContinue.data(), kContinue.size()),
                             [self = shared_from_this(), read_body](beast::error_code error, std::size_t) {
                                 if (error) return self->close();
                                 read_body();
                             });
            return;
        }
        read_body();
    }

    // Reads the body piece by piece, so that a body that stops making progress is cut off.
    void read_body() {
        if (parser_->is_done()) return on_read({});
        stream_.expires_after(core_->limits.idle_timeout);
        http::async_read_some(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->on_read(ec);
            if (!self->parser_->content_length()) {
                std::size_t arrived = self->parser_->get().body().size();
                if (arrived > self->body_held_ && !self->take_body(arrived - self->body_held_)) return self->refuse_body();
            }
            self->read_body();
        });
    }

    bool take_body(std::size_t bytes) {
        if (!core_->take_body(bytes)) return false;
        body_held_ += bytes;
        return true;
    }

    void give_back_body() {
        if (body_held_ == 0) return;
        core_->give_back_body(body_held_);
        body_held_ = 0;
    }

    // The request bodies held already take the budget: this one is not read.
    void refuse_body() {
        parser_.reset();
        keep_alive_ = false;
        state_ = State::Handling;
        send(Response::empty(503));
    }

    void on_read(beast::error_code ec) {
        if (state_ == State::Closed) return;
        if (ec == http::error::body_limit) {
            keep_alive_ = false;
            return send(Response::empty(413));
        }
        if (ec == http::error::end_of_stream || ec == net::error::operation_aborted || ec == net::error::eof ||
            ec == net::error::connection_reset || ec == beast::error::timeout) {
            return close();
        }
        if (ec) {
            if (stopping_ || !buffer_.size()) return close();
            keep_alive_ = false;
            return send(Response::empty(400));
        }
        state_ = State::Handling;
        stream_.expires_never();
        keep_alive_ = parser_->get().keep_alive();
        Request request = to_request(parser_->release());
        parser_.reset();
        std::weak_ptr<Connection> weak = weak_from_this();
        auto executor = stream_.get_executor();
        Responder respond([self = shared_from_this(), executor](Response response) {
            net::dispatch(executor, [self, response = std::move(response)]() mutable { self->send(std::move(response)); });
        });
        core_->run_handler([core = core_, request = std::move(request), respond = std::move(respond)]() mutable {
            try {
                core->app(std::move(request), respond);
            } catch (const std::exception& e) {
                log::error(kTarget, "request handler failed", {{"error", e.what()}});
                respond(Response::empty(500));
            }
        });
    }

    void send(Response response) {
        if (state_ == State::Closed || state_ == State::Writing || state_ == State::Streaming) {
            if (response.stream) response.stream->impl().finish();
            return;
        }
        // The request is answered: its body no longer counts, and writing has no time bound.
        give_back_body();
        stream_.expires_never();
        if (response.stream) return start_stream(std::move(response));
        if (!response.pieces.empty()) {
            return write_whole<PiecesBody>(response.status, response.headers, std::move(response.pieces));
        }
        write_whole<http::string_body>(response.status, response.headers, std::move(response.body));
    }

    // Writes an answer whose body is all there.
    template <class Body>
    void write_whole(unsigned status, const HeaderList& headers, typename Body::value_type body) {
        auto message = std::make_shared<http::response<Body>>(static_cast<http::status>(status), 11);
        for (const auto& [name, value] : headers) message->insert(name, value);
        message->body() = std::move(body);
        message->keep_alive(keep_alive_ && !stopping_);
        message->prepare_payload();
        state_ = State::Writing;
        http::async_write(stream_, *message, [self = shared_from_this(), message](beast::error_code ec, std::size_t) {
            if (ec || !message->keep_alive()) return self->close();
            self->read_request();
        });
    }

    // --- streamed answers ---

    void start_stream(Response response) {
        state_ = State::Streaming;
        body_ = std::move(response.stream);
        {
            auto& impl = body_->impl();
            std::lock_guard lock(impl.mutex);
            keep_alive_interval_ = impl.keep_alive_interval;
            keep_alive_bytes_ = impl.keep_alive_bytes;
        }
        head_.emplace(static_cast<http::status>(response.status), 11);
        for (const auto& [name, value] : response.headers) head_->insert(name, value);
        head_->keep_alive(false);
        head_->chunked(true);
        serializer_.emplace(*head_);
        http::async_write_header(stream_, *serializer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->abort_stream();
            std::weak_ptr<Connection> weak = self;
            auto executor = self->stream_.get_executor();
            self->body_->impl().attach([weak, executor] {
                if (auto c = weak.lock()) net::post(executor, [c] { c->pump(); });
            });
            self->probe();
            self->arm_keep_alive();
            self->pump();
        });
    }

    void pump() {
        if (state_ != State::Streaming || writing_) return;
        bool closing = body_->impl().take(out_);
        if (!out_.empty()) {
            auto data = std::make_shared<std::string>();
            for (auto& chunk : out_) data->append(chunk);
            out_.clear();
            if (data->empty()) return pump_close(closing);
            writing_ = true;
            net::async_write(stream_, http::make_chunk(net::buffer(*data)),
                             [self = shared_from_this(), data](beast::error_code ec, std::size_t) {
                                 self->writing_ = false;
                                 if (ec) return self->abort_stream();
                                 self->asked_for_more_ = false;
                                 self->arm_keep_alive();
                                 self->pump();
                             });
            return;
        }
        if (!closing) return ask_for_more();
        pump_close(closing);
    }

    // Everything queued is written: a producer that waits for that may send the next chunk.
    void ask_for_more() {
        if (asked_for_more_) return;
        asked_for_more_ = true;
        if (auto ready = body_->impl().writable_callback()) ready();
    }

    void pump_close(bool closing) {
        if (!closing) return;
        writing_ = true;
        timer_.cancel();
        net::async_write(stream_, http::make_chunk_last(), [self = shared_from_this()](beast::error_code, std::size_t) {
            self->writing_ = false;
            self->body_->impl().finish();
            self->close();
        });
    }

    void arm_keep_alive() {
        if (keep_alive_interval_.count() <= 0) return;
        timer_.expires_after(keep_alive_interval_);
        timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || self->state_ != State::Streaming) return;
            if (self->writing_) return self->arm_keep_alive();
            self->out_.push_back(self->keep_alive_bytes_);
            self->pump();
        });
    }

    // Watches the socket while a stream is open, to learn at once when the client goes away.
    void probe() {
        stream_.socket().async_read_some(net::buffer(probe_), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (self->state_ != State::Streaming) return;
            if (ec) return self->abort_stream();
            self->probe();
        });
    }

    void abort_stream() {
        if (body_) body_->impl().finish();
        close();
    }

    void on_stop() {
        stopping_ = true;
        switch (state_) {
            case State::Reading: close(); break;
            // A stream ends at once: cleanly between chunks, cut off when a chunk is stuck on
            // a client that stopped reading.
            case State::Streaming:
                if (writing_) {
                    abort_stream();
                } else {
                    body_->close();
                }
                break;
            case State::Handling:
            case State::Writing:
            case State::Closed: break;
        }
    }

    void close() {
        if (state_ == State::Closed) return;
        state_ = State::Closed;
        give_back_body();
        timer_.cancel();
        beast::error_code ec;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        stream_.socket().close(ec);
        if (body_) body_->impl().finish();
        // The socket is gone: the connection no longer counts as open, even while a handler
        // that has not answered yet still holds it.
        leave();
    }

    void leave() {
        if (!counted_) return;
        counted_ = false;
        core_->closed();
    }

    beast::tcp_stream stream_;
    // What has arrived and is not yet parsed: a head, a chunk-size line with its extensions, a
    // trailer, the start of a pipelined request. None of these may be longer than a head, so the
    // buffer never grows past that; a request that would need more is answered 400. Body bytes
    // move out of it into the request as they are parsed and count against the body budget.
    beast::flat_buffer buffer_{kHeaderLimit};
    std::optional<RequestParser> parser_;
    std::shared_ptr<Core> core_;
    State state_ = State::Reading;
    bool keep_alive_ = true;
    bool stopping_ = false;
    // Bytes of the budget for request bodies this connection holds.
    std::size_t body_held_ = 0;
    // Counted among the server's open connections until its socket is closed.
    bool counted_ = true;

    std::shared_ptr<BodyStream> body_;
    std::optional<http::response<http::empty_body>> head_;
    std::optional<http::response_serializer<http::empty_body>> serializer_;
    std::deque<std::string> out_;
    bool writing_ = false;
    bool asked_for_more_ = false;
    net::steady_timer timer_;
    std::chrono::milliseconds keep_alive_interval_{0};
    std::string keep_alive_bytes_;
    std::array<char, 1024> probe_{};
};

// The connections a server may hold open under an open-file limit of `open_files`: all but a
// share kept for the rest of the program (the database, the backend calls, logs).
std::size_t connection_cap(std::size_t open_files) {
    std::size_t kept = std::clamp<std::size_t>(open_files / 4, 16, 1024);
    return open_files > kept ? open_files - kept : 1;
}

}  // namespace

struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl> {
    net::io_context& io;
    std::shared_ptr<Core> core = std::make_shared<Core>();
    tcp::acceptor acceptor;
    net::steady_timer retry;
    // The end of the stop's grace.
    net::steady_timer grace;
    std::uint16_t port = 0;

    explicit Impl(net::io_context& context)
        : io(context),
          acceptor(net::make_strand(context)),
          retry(acceptor.get_executor()),
          grace(acceptor.get_executor()) {}

    // Set while accepting fails for want of a file: it is said once, not at every try.
    bool starved = false;

    // Runs on the acceptor's strand.
    void accept() {
        {
            std::lock_guard lock(core->mutex);
            if (!core->accepting) return;
            if (core->open >= core->max_open) {
                // At the cap: the next connection waits in the backlog until one closes.
                core->waiting_for_close = true;
                return;
            }
        }
        acceptor.async_accept(net::make_strand(io), [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
            if (ec) {
                {
                    std::lock_guard lock(self->core->mutex);
                    if (!self->core->accepting || ec == net::error::operation_aborted) return;
                }
                if (ec == net::error::no_descriptors || ec == net::error::no_buffer_space ||
                    ec == net::error::no_memory || ec == std::errc::too_many_files_open_in_system) {
                    // No file to be had: wait until a connection of ours closes, or a while for
                    // files held elsewhere, instead of trying again and again.
                    if (!self->starved) {
                        log::warn(kTarget, "failed to accept a connection", {{"error", ec.message()}});
                        self->starved = true;
                    }
                    {
                        std::lock_guard lock(self->core->mutex);
                        self->core->waiting_for_close = true;
                    }
                    self->retry.expires_after(std::chrono::seconds(1));
                    self->retry.async_wait([self](beast::error_code) {
                        {
                            std::lock_guard lock(self->core->mutex);
                            if (!self->core->waiting_for_close) return;  // a close resumed it already
                            self->core->waiting_for_close = false;
                        }
                        self->accept();
                    });
                    return;
                }
                // A connection that failed on its way in (reset before it was taken, say).
                log::warn(kTarget, "failed to accept a connection", {{"error", ec.message()}});
                self->retry.expires_after(std::chrono::milliseconds(100));
                self->retry.async_wait([self](beast::error_code) { self->accept(); });
                return;
            } else {
                self->starved = false;
                std::shared_ptr<Connection> connection;
                {
                    std::lock_guard lock(self->core->mutex);
                    if (!self->core->accepting) return;
                    connection = std::make_shared<Connection>(std::move(socket), self->core);
                    ++self->core->open;
                    auto& list = self->core->connections;
                    std::erase_if(list, [](const std::weak_ptr<Connection>& c) { return c.expired(); });
                    list.push_back(connection);
                }
                connection->start();
            }
            self->accept();
        });
    }
};

HttpServer::HttpServer(net::io_context& io, std::function<void(std::function<void()>)> run_handler, ServerLimits limits)
    : impl_(std::make_shared<Impl>(io)) {
    impl_->core->run_handler = std::move(run_handler);
    impl_->core->limits = limits;
    std::size_t cap = limits.max_connections;
    if (cap == 0) {
        // The soft open-file limit goes up to the hard one first; the cap is taken below it.
        rlimit files{};
        std::size_t open_files = 1024;
        if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
            if (files.rlim_cur < files.rlim_max) {
                rlimit raised = files;
                raised.rlim_cur = files.rlim_max;
                if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) files = raised;
            }
            open_files = files.rlim_cur == RLIM_INFINITY ? std::size_t{1} << 20 : static_cast<std::size_t>(files.rlim_cur);
        }
        cap = connection_cap(open_files);
    }
    impl_->core->max_open = cap;
    std::weak_ptr<Impl> weak = impl_;
    impl_->core->resume = [weak] {
        if (auto impl = weak.lock()) {
            net::post(impl->acceptor.get_executor(), [impl] {
                impl->retry.cancel();
                impl->accept();
            });
        }
    };
}

HttpServer::~HttpServer() {
    stop();
}

void HttpServer::bind(std::uint16_t port) {
    beast::error_code ec;
    tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), port);
    impl_->acceptor.open(endpoint.protocol(), ec);
    if (!ec) impl_->acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) impl_->acceptor.bind(endpoint, ec);
    if (!ec) impl_->acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        beast::error_code ignored;
        impl_->acceptor.close(ignored);
        throw Error(ec.message());
    }
    impl_->port = impl_->acceptor.local_endpoint().port();
}

std::uint16_t HttpServer::port() const { return impl_->port; }

void HttpServer::start(Handler app) {
    {
        std::lock_guard lock(impl_->core->mutex);
        impl_->core->app = std::move(app);
        impl_->core->accepting = true;
    }
    net::dispatch(impl_->acceptor.get_executor(), [impl = impl_] { impl->accept(); });
}

void HttpServer::stop() {
    std::vector<std::shared_ptr<Connection>> open;
    {
        std::lock_guard lock(impl_->core->mutex);
        if (impl_->core->stopping) return;
        impl_->core->stopping = true;
        impl_->core->accepting = false;
        for (auto& weak : impl_->core->connections)
            if (auto c = weak.lock()) open.push_back(std::move(c));
        impl_->core->connections.clear();
        impl_->core->changed.notify_all();
    }
    std::vector<std::weak_ptr<Connection>> left(open.begin(), open.end());
    net::dispatch(impl_->acceptor.get_executor(), [weak = std::weak_ptr<Impl>(impl_), left = std::move(left)]() mutable {
        auto impl = weak.lock();
        if (!impl) return;
        beast::error_code ec;
        impl->acceptor.close(ec);
        impl->retry.cancel();
        // Whatever is still open when the grace ends is closed then.
        impl->grace.expires_after(impl->core->limits.stop_grace);
        impl->grace.async_wait([left = std::move(left)](beast::error_code error) {
            if (error) return;
            for (auto& weak_connection : left)
                if (auto c = weak_connection.lock()) c->force_close();
        });
    });
    for (auto& c : open) c->stop();
}

void HttpServer::wait() {
    std::unique_lock lock(impl_->core->mutex);
    impl_->core->changed.wait(lock, [&] { return impl_->core->stopping && impl_->core->open == 0; });
}

}  // namespace vantrel::http_server
