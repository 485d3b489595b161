/*
 * Runs a loopback test server that answers Engine.IO polling handshakes and, on the WebSocket
 * session whose sid is w1, stops reading and only writes pings, so the client's outgoing frames
 * pile up against a small receive buffer. The constructor starts one accept thread. Each accepted
 * socket gets its own thread running serve, and a dup of its descriptor is kept in connections_
 * under mutex_. The destructor sets stopping_ and wakes the blocked accept with a throwaway
 * connection. It then shuts down each socket through its copied descriptor, so that every
 * connection thread's blocked read or write fails and the thread can be joined.
 */
#include "unreading_server.hpp"

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <sys/socket.h>
#include <unistd.h>

namespace vantrel::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {
// Enough pings to fill any socket buffer many times over; the loop ends sooner when the client goes.
constexpr std::size_t kMostPings = 1'000'000;
}  // namespace

UnreadingServer::UnreadingServer(std::string ping_data) : ping_data_(std::move(ping_data)) {
    // Port 0 lets the system choose a free port, which url() reads back from the acceptor.
    tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    acceptor_.open(endpoint.protocol());
    // A small receive buffer, inherited by accepted sockets: what the client sends fills it soon.
    acceptor_.set_option(asio::socket_base::receive_buffer_size(4096));
    // The buffer option is set before bind and listen, so every socket accepted later starts with
    // it.
    acceptor_.bind(endpoint);
    acceptor_.listen();
    // The thread is started only after listen(), so its first accept finds a listening acceptor.
    accept_thread_ = std::thread([this] { accept_loop(); });
}

UnreadingServer::~UnreadingServer() {
    // Set before the wake-up connection so that accept_loop, once woken by it, sees stopping_ and
    // returns instead of serving it.
    stopping_ = true;
    boost::system::error_code ec;
    {
        // Connecting to our own port unblocks the accept; this socket closes at the end of the
        // block, and ec absorbs any connect failure.
        tcp::socket poke(io_);
        poke.connect(acceptor_.local_endpoint(), ec);
    }
    // Joined before mutex_ is taken, so no connection can be appended while the list is walked.
    accept_thread_.join();
    acceptor_.close(ec);
    std::lock_guard lock(mutex_);
    for (auto& [wake, thread] : connections_) {
        // Through a copy of the socket's descriptor: the socket itself belongs to its thread.
        ::shutdown(wake, SHUT_RDWR);
        // The shutdown makes the thread's blocked read or write throw, which ends serve and lets
        // join return; the copied descriptor is closed only afterwards.
        thread.join();
        ::close(wake);
    }
}

std::string UnreadingServer::url() const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
}

// Polls the atomic counter every 10 ms, so serve needs no notification to report a handshake.
bool UnreadingServer::wait_for_handshakes(std::size_t count, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (handshakes_.load() < count) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void UnreadingServer::accept_loop() {
    while (!stopping_) {
        // Shared so the connection thread's lambda keeps the socket alive after this loop
        // iteration ends.
        auto socket = std::make_shared<tcp::socket>(io_);
        boost::system::error_code ec;
        acceptor_.accept(*socket, ec);
        // Either an accept error or the destructor's wake-up connection ends the loop; the wake-up
        // socket is dropped unserved.
        if (ec || stopping_) return;
        // A second descriptor for the same socket, kept for the destructor; shutting it down
        // affects the socket that serve is using.
        const int wake = ::dup(socket->native_handle());
        std::lock_guard lock(mutex_);
        connections_.emplace_back(wake, std::thread([this, socket] { serve(*socket); }));
    }
}

void UnreadingServer::serve(tcp::socket& socket) {
    try {
        beast::flat_buffer buffer;
        for (;;) {
            http::request<http::string_body> request;
            // One buffer is kept across requests, so bytes read past the end of one request remain
            // for the next one on a kept-alive connection.
            http::read(socket, buffer, request);
            if (websocket::is_upgrade(request)) {
                // Only the session from the first handshake (sid w1) stops reading; any other sid
                // is served as a well-behaved session.
                const bool first = request.target().find("sid=w1") != beast::string_view::npos;
                websocket::stream<tcp::socket&> ws(socket);
                ws.accept(request);
                // The probe, the upgrade and the connect packet.
                for (int i = 0; i < 3; ++i) {
                    ws.read(buffer);
                    // Each message is compared and then discarded; only 2probe gets an answer,
                    // while the upgrade and connect packets are read and dropped.
                    bool probe = beast::buffers_to_string(buffer.data()) == "2probe";
                    buffer.consume(buffer.size());
                    if (probe) ws.write(asio::buffer(std::string("3probe")));
                }
                if (!first) {
                    // Later sessions read and drop frames forever and send nothing; the loop ends
                    // only when a read throws, for example after the destructor's shutdown.
                    for (;;) ws.read(buffer), buffer.consume(buffer.size());
                }
                const std::string ping = "2" + ping_data_;
                // Nothing is read from here on, so the client's sends fill the 4096-byte receive
                // buffer while pings keep arriving. The loop also ends when stopping_ is set or
                // when a write throws.
                for (std::size_t i = 0; i < kMostPings && !stopping_; ++i) ws.write(asio::buffer(ping));
                return;
            }
            http::response<http::string_body> response{http::status::ok, request.version()};
            response.set(http::field::content_type, "text/plain; charset=UTF-8");
            // A request without a sid is a new handshake: the counter is incremented and the reply
            // names sid w<n>, so the first handshake gets w1 and the second gets w2.
            if (request.target().find("sid=") == beast::string_view::npos) {
                auto n = ++handshakes_;
                response.body() = R"(0{"sid":"w)" + std::to_string(n) +
                                  R"(","upgrades":["websocket"],"pingInterval":60000,"pingTimeout":60000,"maxPayload":1000000})";
            } else {
                // Polling requests that already carry a sid are refused with 400.
                response.result(http::status::bad_request);
            }
            // The response mirrors the request's keep-alive setting, so the loop can read the next
            // request on the same socket.
            response.keep_alive(request.keep_alive());
            response.prepare_payload();
            http::write(socket, response);
        }
    } catch (const std::exception&) {
        // The client went away, or the server is stopping.
    }
}

}  // namespace vantrel::testing
