#pragma once
// An Engine.IO server on 127.0.0.1 that never reads what its first WebSocket session sends: it
// does the handshake by polling and the upgrade, takes the connect packet, then only writes pings
// (each with `ping_data`) until the client goes away or a bounded count is reached. Later
// sessions behave: they take every frame and send nothing.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace vantrel::testing {

class UnreadingServer {
public:
    explicit UnreadingServer(std::string ping_data);
    ~UnreadingServer();
    UnreadingServer(const UnreadingServer&) = delete;
    UnreadingServer& operator=(const UnreadingServer&) = delete;

    std::string url() const;
    // Waits until `count` handshakes have been answered; false when `limit` passes first.
    bool wait_for_handshakes(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

private:
    void accept_loop();
    void serve(boost::asio::ip::tcp::socket& socket);

    const std::string ping_data_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_{io_};
    std::thread accept_thread_;
    std::mutex mutex_;
    // Each connection's thread, with a copy of its socket's descriptor to end it by.
    std::list<std::pair<int, std::thread>> connections_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> handshakes_{0};
};

}  // namespace vantrel::testing
