#pragma once
// The Engine.IO transports of one channel (HTTP long-polling and WebSocket, plain or over TLS)
// and the Engine.IO connect: the handshake by polling and the upgrade. Internal to the
// socketio_client module; everything here runs on the channel's io strand.

#include <chrono>
#include <memory>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/strand.hpp>

#include "socketio_client/address.hpp"
#include "socketio_client/codec.hpp"
#include "socketio_client/held_account.hpp"

namespace vantrel::socketio_client::detail {

using Clock = std::chrono::steady_clock;
using IoStrand = boost::asio::strand<boost::asio::io_context::executor_type>;

inline constexpr Clock::time_point kNoDeadline = Clock::time_point::max();

class Transport {
public:
    virtual ~Transport() = default;
    virtual std::string_view name() const = 0;
    // Polling sends every queued packet in one request; WebSocket one frame per packet.
    virtual bool sends_batches() const = 0;
    // The next packets from the server (possibly none); throws when the transport fails or has
    // been closed, or when the message or its packets would pass the channel's account (the
    // message is read only within the account's room). The packets come charged to the account,
    // each by its held_size: the caller gives the charge back as it lets go of them.
    virtual boost::asio::awaitable<std::vector<codec::EnginePacket>> receive() = 0;
    // One send at a time; throws when the transport fails or has been closed.
    virtual boost::asio::awaitable<void> send(std::vector<codec::EnginePacket> packets) = 0;
    // Ends the transport politely where it has a closing handshake (WebSocket close frame),
    // waiting at most until `deadline`; never throws.
    virtual boost::asio::awaitable<void> close_gracefully(Clock::time_point deadline) = 0;
    // Aborts every pending operation and closes the connections for good; idempotent.
    virtual void close() = 0;
    // Operations started from now on fail once `deadline` passes (kNoDeadline: never).
    virtual void set_deadline(Clock::time_point deadline) = 0;
};

// The transports of one connect attempt, so that the attempt can be aborted from outside.
class AttemptGuard {
public:
    void add(const std::shared_ptr<Transport>& transport);
    void abort();
    bool aborted() const { return aborted_; }

private:
    std::vector<std::weak_ptr<Transport>> transports_;
    bool aborted_ = false;
};

struct EngineConnection {
    std::shared_ptr<Transport> transport;
    codec::OpenInfo open;
};

// The Engine.IO handshake by long-polling, then, when `allow_upgrade` and the server offers
// "websocket", the upgrade (probe, then the upgrade packet). Every step fails once `deadline`
// passes. What the server sends is charged to `account` as receive() says. Throws vantrel::Error
// with a readable message.
boost::asio::awaitable<EngineConnection> engine_connect(IoStrand strand, const ServerAddress& address,
                                                        boost::asio::ssl::context* tls, Clock::time_point deadline,
                                                        bool allow_upgrade, std::shared_ptr<AttemptGuard> guard,
                                                        std::shared_ptr<HeldAccount> account);

}  // namespace vantrel::socketio_client::detail
