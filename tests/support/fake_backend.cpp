/*
 * Serves HTTP/1.1 on a loopback port with Boost.Asio and Beast, with one thread accepting and one
 * thread per connection. Each request is parsed, recorded under `mutex`, then matched against the
 * routes newest first; the FakeReply the handler returns decides how the raw reply bytes go out:
 * whole, cut short, stalled, chunked or endless. Counters for replies begun, replies ended and
 * bytes written are atomics that the wait methods poll. The destructor sets `stopping`, wakes held
 * replies and the blocking accept, then shuts down every socket so connection threads return and
 * can be joined.
 */
#include "support/fake_backend.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

namespace vantrel::testing {
namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

// Byte-wise equality ignoring case; the cast to unsigned char keeps bytes above 127 valid input
// for std::tolower.
bool iequals(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Polls `done` until it holds; false when `limit` passes first.
template <class Done>
bool wait_until(Done done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Checked every 10 ms, so a condition may be seen up to that much after it holds.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

const char* reason(int status) {
    auto phrase = http::obsolete_reason(static_cast<http::status>(status));
    return phrase.empty() ? "Unknown" : phrase.data();
}

}  // namespace

// Scans in recorded order, so a repeated header yields its first value.
std::optional<std::string> RecordedRequest::header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (iequals(k, name)) return v;
    return std::nullopt;
}

// The content type stays the default application/json.
FakeReply FakeReply::json(std::string body, int status) {
    FakeReply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

FakeReply FakeReply::text(std::string body, int status, std::string content_type) {
    FakeReply r;
    r.status = status;
    r.body = std::move(body);
    r.content_type = std::move(content_type);
    return r;
}

struct FakeBackend::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread accept_thread;
    std::mutex connections_mutex;
    // One record per connection; `finished` is shared with its thread so accept_loop can tell
    // which threads can be joined without blocking.
    struct Connection {
        std::shared_ptr<tcp::socket> socket;
        std::shared_ptr<std::atomic<bool>> finished;
        std::thread thread;
    };
    std::list<Connection> connections;
    std::atomic<bool> stopping{false};
    int port = 0;
    // The destructor's wake-up connection is not counted, since `stopping` is checked before the
    // increment.
    std::atomic<std::size_t> accepted{0};

    mutable std::mutex hold_mutex;
    mutable std::condition_variable hold_changed;
    // Replies now waiting in hold(); `released` stays true once set, so later held replies pass
    // straight through.
    std::size_t held = 0;
    bool released = false;

    mutable std::mutex mutex;
    std::vector<RecordedRequest> requests;
    std::atomic<std::size_t> replies_sent{0};  // replies whose head has been written
    std::atomic<std::size_t> replies_ended{0};  // replies written whole or cut off
    std::atomic<std::size_t> bytes_written{0};
    struct Route {
        std::string method;
        // Compiled once, when the route is added.
        std::regex path;
        Handler handler;
    };
    std::vector<Route> routes;

    void accept_loop() {
        while (!stopping) {
            auto socket = std::make_shared<tcp::socket>(io);
            boost::system::error_code ec;
            // Blocking accept; the destructor unblocks it by connecting.
            acceptor.accept(*socket, ec);
            if (ec || stopping) return;
            ++accepted;
            std::lock_guard lock(connections_mutex);
            // Connections that have ended give their threads back, so a long run keeps few.
            std::erase_if(connections, [](Connection& c) {
                if (!c.finished->load()) return false;
                c.thread.join();
                return true;
            });
            auto finished = std::make_shared<std::atomic<bool>>(false);
            connections.push_back({socket, finished, std::thread([this, socket, finished] {
                                       serve_connection(*socket);
                                       *finished = true;
                                   })});
        }
    }

    void serve_connection(tcp::socket& socket) {
        boost::beast::flat_buffer buffer;
        while (!stopping) {
            // A fresh parser for each request, while `buffer` lives across requests so bytes
            // already read of the next request are kept.
            http::request_parser<http::string_body> parser;
            // Limits of 512 MiB for the body and 1 MiB for the header; a request over them makes
            // read fail and ends the connection.
            parser.body_limit(512ull * 1024 * 1024);
            parser.header_limit(1024 * 1024);
            boost::system::error_code ec;
            http::read(socket, buffer, parser, ec);
            // Any read error, including the client closing, ends the connection without recording
            // anything.
            if (ec) return;
            const auto& req = parser.get();
            RecordedRequest rec;
            rec.method = std::string(req.method_string());
            rec.target = std::string(req.target());
            auto q = rec.target.find('?');
            rec.path = rec.target.substr(0, q);
            // For example "/api/x?a=1" gives path "/api/x" and query "a=1"; without "?", substr(0,
            // npos) takes the whole target as path.
            rec.query = q == std::string::npos ? "" : rec.target.substr(q + 1);
            for (const auto& field : req) rec.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
            rec.body = req.body();
            // A request that does not ask to keep the connection alive gets one reply and the
            // connection ends.
            if (!answer(socket, rec) || !req.keep_alive()) return;
        }
    }

    // Writes the reply; false when the connection must close.
    bool answer(tcp::socket& socket, const RecordedRequest& rec) {
        Handler handler;
        {
            // The request is recorded before its handler runs or its reply is held, so
            // wait_for_requests sees held requests too.
            std::lock_guard lock(mutex);
            requests.push_back(rec);
            // Searching from the back makes the most recently added matching route win.
            for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
                if (it->method == rec.method && std::regex_match(rec.path, it->path)) {
                    handler = it->handler;
                    break;
                }
            }
        }
        // The handler runs outside the lock, so it may call requests() and the like without
        // deadlock.
        FakeReply reply = handler ? handler(rec) : FakeReply::json(R"({"error":"no handler"})", 404);
        if (reply.held) hold();
        // wait() returns early once stopping is set, and the check below then drops the reply.
        if (reply.delay.count() > 0) wait(reply.delay);
        if (stopping) return false;
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
        head += "Content-Type: " + reply.content_type + "\r\n";
        for (const auto& [k, v] : reply.headers) head += k + ": " + v + "\r\n";
        if (reply.chunked || reply.endless)
            return answer_chunked(socket, head + "Transfer-Encoding: chunked\r\n\r\n", reply);
        head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n";
        boost::system::error_code ec;
        if (reply.send_only || reply.stall_body) {
            // With stall_body alone one byte of the body is sent, and send_only is capped at the
            // body's size; for example a 10-byte body with send_only 4 sends a head announcing 10
            // bytes, then 4.
            std::size_t first = std::min(reply.send_only.value_or(1), reply.body.size());
            bytes_written += asio::write(socket, asio::buffer(head + reply.body.substr(0, first)), ec);
            ++replies_sent;
            // The stall lasts until the destructor sets stopping, since wait() polls it.
            if (reply.stall_body) wait(std::chrono::hours(1));
            ++replies_ended;
            // Ends the connection without closing the socket, which the backend's end may be
            // shutting down at the same time; it is closed once this connection is let go.
            socket.shutdown(tcp::socket::shutdown_both, ec);
            return false;
        }
        // One write for head and body: two small writes would wait on delayed acknowledgements.
        bytes_written += asio::write(socket, asio::buffer(head + reply.body), ec);
        ++replies_sent;
        ++replies_ended;
        // A write error closes the connection; otherwise keep-alive decides in serve_connection.
        return !ec;
    }

    // Writes `head`, then the body as chunks of at most 64 KiB: once, then the last chunk, or over
    // and over while the client reads (`endless`). False when the connection must close.
    bool answer_chunked(tcp::socket& socket, const std::string& head, const FakeReply& reply) {
        constexpr std::size_t kChunk = 64 * 1024;
        boost::system::error_code ec;
        bytes_written += asio::write(socket, asio::buffer(head), ec);
        ++replies_sent;
        do {
            // Each chunk is its size in hex, CRLF, the data, CRLF; for example a 70000-byte body
            // goes out as a "10000" chunk of 65536 bytes, then a "1170" chunk of 4464.
            for (std::size_t at = 0; !ec && !stopping && at < reply.body.size(); at += kChunk) {
                std::size_t length = std::min(kChunk, reply.body.size() - at);
                std::string chunk = fmt::format("{:x}\r\n", length) + reply.body.substr(at, length) + "\r\n";
                bytes_written += asio::write(socket, asio::buffer(chunk), ec);
            }
        } while (reply.endless && !reply.body.empty() && !ec && !stopping);
        // The zero-size last chunk is written only when no write failed and the backend is not
        // stopping.
        if (!ec && !stopping) bytes_written += asio::write(socket, asio::buffer(std::string("0\r\n\r\n")), ec);
        ++replies_ended;
        return !ec && !stopping;
    }

    void hold() {
        std::unique_lock lock(hold_mutex);
        // The notify also wakes wait_for_held, which shares this condition variable.
        ++held;
        hold_changed.notify_all();
        // Both `released` and `stopping` are set under hold_mutex, so this wait cannot miss its
        // wake-up.
        hold_changed.wait(lock, [&] { return released || stopping; });
        --held;
    }

    // Sleeps in 5 ms steps while checking `stopping`, so the destructor need not wait out a delay
    // or a stall.
    void wait(std::chrono::milliseconds d) {
        auto until = std::chrono::steady_clock::now() + d;
        while (!stopping && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
};

FakeBackend::FakeBackend() : impl_(std::make_unique<Impl>()) {
    // Port 0 lets the system choose a free port, which is read back once the acceptor is bound.
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    impl_->port = impl_->acceptor.local_endpoint().port();
    // The thread uses `this`; the destructor joins it before impl_ is freed.
    impl_->accept_thread = std::thread([this] { impl_->accept_loop(); });
}

FakeBackend::~FakeBackend() {
    {
        std::lock_guard lock(impl_->hold_mutex);
        // Set under hold_mutex so that held replies see it through their wait predicate.
        impl_->stopping = true;
        impl_->hold_changed.notify_all();
    }
    boost::system::error_code ec;
    // Wake the accept call with a connection of our own, then close everything.
    {
        tcp::socket poke(impl_->io);
        // The connect result is ignored; accept_loop sees stopping after accepting it and returns,
        // dropping that socket.
        poke.connect(impl_->acceptor.local_endpoint(), ec);
    }
    if (impl_->accept_thread.joinable()) impl_->accept_thread.join();
    impl_->acceptor.close(ec);
    // Shutting down each socket makes a blocked read or write fail, so its thread returns and can
    // be joined; held and stalled replies already wake through stopping.
    std::lock_guard lock(impl_->connections_mutex);
    for (auto& connection : impl_->connections) {
        connection.socket->shutdown(tcp::socket::shutdown_both, ec);
        if (connection.thread.joinable()) connection.thread.join();
    }
}

std::string FakeBackend::base_url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
int FakeBackend::port() const { return impl_->port; }

void FakeBackend::on(const std::string& method, const std::string& path_pattern, Handler handler) {
    std::lock_guard lock(impl_->mutex);
    // Routes only grow: a later on() with the same method and pattern shadows the earlier one
    // instead of replacing it.
    impl_->routes.push_back({method, std::regex(path_pattern), std::move(handler)});
}

void FakeBackend::on(const std::string& method, const std::string& path_pattern, FakeReply reply) {
    // The reply is captured by value and copied out on every request, so each matching request
    // gets the same answer.
    on(method, path_pattern, [reply](const RecordedRequest&) { return reply; });
}

std::vector<RecordedRequest> FakeBackend::requests() const {
    std::lock_guard lock(impl_->mutex);
    // A copy taken under the lock.
    return impl_->requests;
}

std::size_t FakeBackend::request_count() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests.size();
}

bool FakeBackend::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
    // request_count takes the lock on every poll.
    return wait_until([&] { return request_count() >= count; }, limit);
}

bool FakeBackend::wait_for_replies(std::size_t count, std::chrono::milliseconds limit) const {
    return wait_until([&] { return impl_->replies_sent >= count; }, limit);
}

bool FakeBackend::wait_for_replies_ended(std::size_t count, std::chrono::milliseconds limit) const {
    return wait_until([&] { return impl_->replies_ended >= count; }, limit);
}

std::size_t FakeBackend::bytes_sent() const { return impl_->bytes_written.load(); }

RecordedRequest FakeBackend::last_request() const {
    std::lock_guard lock(impl_->mutex);
    if (impl_->requests.empty()) throw std::runtime_error("fake backend: no request yet");
    return impl_->requests.back();
}

RecordedRequest FakeBackend::last_api_request() const {
    std::lock_guard lock(impl_->mutex);
    for (auto it = impl_->requests.rbegin(); it != impl_->requests.rend(); ++it)
        if (it->path.rfind("/api/", 0) == 0) return *it;
    throw std::runtime_error("fake backend: no API request yet");
}

std::size_t FakeBackend::connection_count() const { return impl_->accepted.load(); }

std::size_t FakeBackend::held_count() const {
    std::lock_guard lock(impl_->hold_mutex);
    return impl_->held;
}

bool FakeBackend::wait_for_held(std::size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(impl_->hold_mutex);
    // Woken by hold() each time a reply starts waiting, so no polling is needed here.
    return impl_->hold_changed.wait_for(lock, limit, [&] { return impl_->held >= count; });
}

void FakeBackend::release_held() {
    std::lock_guard lock(impl_->hold_mutex);
    // Never reset, so every later held reply is answered at once.
    impl_->released = true;
    impl_->hold_changed.notify_all();
}

void FakeBackend::clear_requests() {
    std::lock_guard lock(impl_->mutex);
    // Clears only the record: routes, counters and held state stay.
    impl_->requests.clear();
}

}  // namespace vantrel::testing
