/*
 * Opens an Engine.IO connection to a server and provides the two transports it can run over, each
 * built once for a plain TCP stream and once for a TLS stream. engine_connect picks the stream
 * type from the address; connect_with then does the handshake by long-polling, takes the session
 * id from the open packet and, when allowed and offered, opens a WebSocket, exchanges the
 * ping/pong probe, sends the upgrade packet and closes the polling transport. Every transport is
 * registered with the attempt's AttemptGuard, so an abort from outside can close it. Bytes read
 * from the server are capped by the shared HeldAccount's room and charged to it.
 */
#include "socketio_client/engine_transport.hpp"

#include <openssl/ssl.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <optional>
#include <string>
#include <type_traits>

#include "core/error.hpp"

namespace vantrel::socketio_client::detail {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;
using codec::EnginePacket;
using codec::EngineType;

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;
// True only for the TLS stream type. It selects the SNI and TLS handshake steps and the stream
// constructors that take a TLS context.
template <class S>
constexpr bool kIsTls = std::is_same_v<S, TlsStream>;

// The largest polling body or WebSocket message accepted from the server.
constexpr std::size_t kMaxIncoming = 64u * 1024u * 1024u;

// Beast reports an expired stream timer as error::timeout, which gets a short text here; every
// other code gives its own message.
std::string error_text(const boost::system::error_code& ec) {
    if (ec == beast::error::timeout) return "timed out";
    return ec.message();
}

// kNoDeadline (time_point::max) turns the stream timer off instead of being handed to expires_at.
void apply_deadline(beast::tcp_stream& stream, Clock::time_point deadline) {
    if (deadline == kNoDeadline)
        stream.expires_never();
    else
        stream.expires_at(deadline);
}

// `tls` is dereferenced only for the TLS stream, so it may be null when S is the plain stream.
template <class S>
std::unique_ptr<S> make_stream(const IoStrand& strand, asio::ssl::context* tls) {
    if constexpr (kIsTls<S>)
        return std::make_unique<S>(strand, *tls);
    else
        return std::make_unique<S>(strand);
}

// Resolves the host, opens the TCP connection and, over TLS, does the client handshake with the
// host name checked against the certificate. Throws vantrel::Error.
template <class S>
awaitable<void> establish(S& stream, std::shared_ptr<tcp::resolver>& resolver, const ServerAddress& address,
                          Clock::time_point deadline) {
    auto executor = co_await asio::this_coro::executor;
    // The resolver lives in the caller's shared_ptr so that close() can cancel a resolve in
    // progress. Each call replaces any earlier resolver.
    resolver = std::make_shared<tcp::resolver>(executor);
    tcp::resolver::results_type endpoints;
    {
        // The resolve has no timeout of its own, so this timer cancels it when the deadline
        // passes. The timer holds only a weak pointer and never keeps the resolver alive. It is
        // cancelled when it is destroyed at the end of this scope, and that error returns without
        // doing anything.
        asio::steady_timer guard(executor);
        if (deadline != kNoDeadline) {
            guard.expires_at(deadline);
            guard.async_wait([weak = std::weak_ptr<tcp::resolver>(resolver)](boost::system::error_code ec) {
                if (ec) return;
                if (auto r = weak.lock()) r->cancel();
            });
        }
        boost::system::error_code ec;
        endpoints = co_await resolver->async_resolve(address.host, address.port, asio::redirect_error(use_awaitable, ec));
        if (ec) {
            // A resolve that was cancelled after the deadline is reported as a timeout rather than
            // as an abort.
            if (deadline != kNoDeadline && Clock::now() >= deadline) ec = beast::error::timeout;
            throw Error("failed to resolve " + address.host + ": " + error_text(ec));
        }
    }
    auto& lowest = beast::get_lowest_layer(stream);
    // From here on, the tcp_stream's own timer enforces the deadline on the connect and the TLS
    // handshake.
    apply_deadline(lowest, deadline);
    {
        boost::system::error_code ec;
        co_await lowest.async_connect(endpoints, asio::redirect_error(use_awaitable, ec));
        if (ec) throw Error("error connecting to " + address.host_header + ": " + error_text(ec));
    }
    if constexpr (kIsTls<S>) {
        // SNI is sent only for host names, because an IP literal is not used as a server name.
        if (!address.host_is_ip)
            SSL_ctrl(stream.native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                     const_cast<char*>(address.host.c_str()));
        // The certificate is checked against the host name as well as its chain.
        stream.set_verify_callback(asio::ssl::host_name_verification(address.host));
        boost::system::error_code ec;
        co_await stream.async_handshake(asio::ssl::stream_base::client, asio::redirect_error(use_awaitable, ec));
        if (ec) throw Error("TLS handshake with " + address.host_header + " failed: " + error_text(ec));
    }
}

// These errors mean the peer closed a kept-alive connection between requests. Only they allow the
// single retry on a fresh connection.
bool is_stale_connection(const boost::system::error_code& ec) {
    return ec == http::error::end_of_stream || ec == asio::error::eof || ec == asio::error::connection_reset ||
           ec == asio::error::broken_pipe || ec == asio::ssl::error::stream_truncated;
}

// Used after close(). It throws the same error code that a cancelled operation gives.
[[noreturn]] void throw_aborted() { throw boost::system::system_error(asio::error::operation_aborted); }

// The most of a message from the server that may be read now: what the account has room for,
// and never more than the transport accepts at all (at least one byte: zero means no limit to
// the WebSocket reader).
std::size_t incoming_limit(const HeldAccount& account) { return std::max<std::size_t>(1, std::min(kMaxIncoming, account.room())); }

// One keep-alive HTTP/1.1 connection; reopened when the server has closed it.
template <class S>
class HttpConnection {
public:
    // The stream is not opened here; the first request opens it. `tls` is used only when S is the
    // TLS stream.
    HttpConnection(IoStrand strand, ServerAddress address, asio::ssl::context* tls)
        : strand_(std::move(strand)), address_(std::move(address)), tls_(tls) {}

    // Sends one request and reads its answer, whose body may be at most `body_limit` bytes (then
    // OverLimit with `over_limit_text`). A reused connection that the server has closed in the
    // meantime is replaced once.
    awaitable<http::response<http::string_body>> request(http::verb verb, std::string target,
                                                         std::optional<std::string> body, Clock::time_point deadline,
                                                         std::size_t body_limit, const std::string& over_limit_text) {
        // There are at most two rounds. The second round runs only when the first failed with a
        // stale-connection error on a reused stream.
        for (int round = 0;; ++round) {
            // closed_ is checked again after every suspension, because close() may run on the
            // strand while this coroutine waits.
            if (closed_) throw_aborted();
            // Records whether this round uses a connection kept from an earlier request. Only such
            // a connection may be retried.
            bool reused = stream_ != nullptr;
            if (!stream_) {
                stream_ = make_stream<S>(strand_, tls_);
                try {
                    co_await establish(*stream_, resolver_, address_, deadline);
                } catch (...) {
                    // A half-opened stream is discarded so that the next request starts over from
                    // the resolve.
                    stream_.reset();
                    throw;
                }
                if (closed_) throw_aborted();
            }
            // 11 means HTTP/1.1, which keeps the connection alive by default.
            http::request<http::string_body> req{verb, target, 11};
            req.set(http::field::host, address_.host_header);
            if (body) {
                req.set(http::field::content_type, "text/plain;charset=UTF-8");
                req.body() = std::move(*body);
            }
            req.prepare_payload();
            // The deadline is applied again each round and covers both the write and the read.
            apply_deadline(beast::get_lowest_layer(*stream_), deadline);

            boost::system::error_code ec;
            co_await http::async_write(*stream_, req, asio::redirect_error(use_awaitable, ec));
            // Each round uses a fresh parser. Its body limit makes an oversized answer fail with
            // body_limit while it is being read.
            http::response_parser<http::string_body> parser;
            parser.body_limit(body_limit);
            if (!ec) co_await http::async_read(*stream_, buffer_, parser, asio::redirect_error(use_awaitable, ec));
            if (!ec) {
                auto response = parser.release();
                // When the server asks to close, the connection is dropped now, and the next
                // request reconnects.
                if (!response.keep_alive()) drop();
                co_return response;
            }
            // After any error the stream's state is unknown, so it is dropped before the error is
            // classified.
            drop();
            if (closed_) throw_aborted();
            // Only a limit that came from the account's room (below kMaxIncoming) counts as
            // OverLimit. Hitting the fixed cap is an ordinary transport error.
            if (ec == http::error::body_limit && body_limit < kMaxIncoming) throw OverLimit(over_limit_text);
            if (reused && round == 0 && is_stale_connection(ec)) continue;
            throw boost::system::system_error(ec);
        }
    }

    // Aborts the pending request and refuses every later one.
    void close() {
        // Closing the socket makes a pending write or read fail. The flag then makes the resumed
        // coroutine, and every later request, throw operation_aborted.
        closed_ = true;
        if (resolver_) resolver_->cancel();
        if (stream_) beast::get_lowest_layer(*stream_).close();
    }

private:
    // Only while no operation is pending on the stream.
    void drop() {
        // Clearing buffer_ keeps leftover bytes from the old connection from being parsed as the
        // next response.
        if (stream_) beast::get_lowest_layer(*stream_).close();
        stream_.reset();
        buffer_.clear();
    }

    IoStrand strand_;
    ServerAddress address_;
    asio::ssl::context* tls_;
    std::unique_ptr<S> stream_;
    std::shared_ptr<tcp::resolver> resolver_;
    beast::flat_buffer buffer_;
    bool closed_ = false;
};

// Example: "HTTP 400 Bad Request", or just "HTTP 400" when the server sends no reason phrase.
std::string http_status_text(const http::response<http::string_body>& response) {
    std::string text = "HTTP " + std::to_string(response.result_int());
    auto reason = response.reason();
    if (!reason.empty()) {
        text += ' ';
        text.append(reason.data(), reason.size());
    }
    return text;
}

// HTTP long-polling: GET receives, POST sends; each on a connection of its own so that a send
// never waits behind a pending poll.
template <class S>
class PollingTransport final : public Transport {
public:
    // receiver_ and sender_ are two independent HttpConnections to the same address, so each keeps
    // its own socket.
    PollingTransport(IoStrand strand, const ServerAddress& address, asio::ssl::context* tls,
                     std::shared_ptr<HeldAccount> account)
        : address_(address), receiver_(strand, address, tls), sender_(strand, address, tls), account_(std::move(account)) {}

    std::string_view name() const override { return "polling"; }
    bool sends_batches() const override { return true; }

    // The handshake request; the answer's open packet.
    awaitable<EnginePacket> handshake() {
        // A target without a sid asks the server for a new session.
        auto response = co_await fetch(receiver_, http::verb::get, address_.target("polling"), std::nullopt);
        if (response.result() != http::status::ok) throw Error("Engine.IO handshake failed: " + http_status_text(response));
        std::vector<EnginePacket> packets;
        {
            // The raw body is charged while it is decoded and given back when the scope ends.
            // decode charges the packets on top of it.
            HeldCharge body(*account_, response.body().size());
            packets = decode(response.body(), "Engine.IO handshake failed: the answer is not an open packet");
        }
        // The handshake keeps no packet charged, so all of them are given back at once, the
        // returned open packet included.
        account_->release(codec::held_size_of_all(packets));
        if (packets.empty() || packets[0].type != EngineType::Open)
            throw Error("Engine.IO handshake failed: the answer is not an open packet");
        co_return std::move(packets[0]);
    }
    // Must be called before receive or send, which put sid_ into their targets.
    void set_sid(std::string sid) { sid_ = std::move(sid); }

    awaitable<std::vector<EnginePacket>> receive() override {
        auto response = co_await fetch(receiver_, http::verb::get, address_.target("polling", sid_), std::nullopt);
        if (response.result() != http::status::ok) throw Error("polling request failed: " + http_status_text(response));
        // The body is charged only while it is decoded. The returned packets stay charged until
        // the caller gives the charge back.
        HeldCharge body(*account_, response.body().size());
        co_return decode(response.body(), "polling request failed: malformed payload");
    }

    awaitable<void> send(std::vector<EnginePacket> packets) override {
        std::string body = codec::encode_polling_body(packets);
        // The encoded body stays charged until the POST has finished or failed.
        HeldCharge encoded(*account_, body.size());
        auto response = co_await fetch(sender_, http::verb::post, address_.target("polling", sid_), std::move(body));
        if (response.result() != http::status::ok) throw Error("polling send failed: " + http_status_text(response));
    }

    // Polling has no closing handshake, so this returns at once.
    awaitable<void> close_gracefully(Clock::time_point) override { co_return; }

    void close() override {
        receiver_.close();
        sender_.close();
    }
    // Only requests started after this call see the new deadline. A request in flight keeps the
    // deadline it started with.
    void set_deadline(Clock::time_point deadline) override { deadline_ = deadline; }

private:
    // One request whose answer is read within the account's room (its body is not charged yet).
    awaitable<http::response<http::string_body>> fetch(HttpConnection<S>& connection, http::verb verb,
                                                       std::string target, std::optional<std::string> body) {
        // The body limit is the account's room at this moment, so the reader stops before it reads
        // more than could be charged.
        co_return co_await connection.request(verb, std::move(target), std::move(body), deadline_,
                                              incoming_limit(*account_), account_->over_limit_text());
    }

    // The packets of a body, charged to the account; `malformed` is the error when it does not decode.
    std::vector<EnginePacket> decode(std::string_view body, const char* malformed) {
        // A decoder OverLimit fault becomes OverLimit with the account's text. Any other fault
        // becomes an Error with the `malformed` text.
        auto decoded = codec::decode_polling_body_within(body, account_->room());
        if (auto* fault = std::get_if<codec::Fault>(&decoded)) {
            if (*fault == codec::Fault::OverLimit) throw OverLimit(account_->over_limit_text());
            throw Error(malformed);
        }
        auto& packets = std::get<std::vector<EnginePacket>>(decoded);
        // The decoder stayed within the room, which only grows while this strand charges nothing.
        if (!account_->charge(codec::held_size_of_all(packets))) throw OverLimit(account_->over_limit_text());
        return std::move(packets);
    }

    ServerAddress address_;
    HttpConnection<S> receiver_;
    HttpConnection<S> sender_;
    std::shared_ptr<HeldAccount> account_;
    std::string sid_;
    Clock::time_point deadline_ = kNoDeadline;
};

// WebSocket: one Engine.IO packet per frame, binary attachments as binary frames.
template <class S>
class WebSocketTransport final : public Transport, public std::enable_shared_from_this<WebSocketTransport<S>> {
public:
    // ws_ owns its next layer, which is built with the TLS context only when S is the TLS stream.
    WebSocketTransport(const IoStrand& strand, const ServerAddress& address, asio::ssl::context* tls,
                       std::shared_ptr<HeldAccount> account)
        : address_(address), ws_(make_next_layer(strand, tls)), account_(std::move(account)) {}

    std::string_view name() const override { return "websocket"; }
    bool sends_batches() const override { return false; }

    awaitable<void> open(const std::string& sid) {
        if (closed_) throw_aborted();
        // The connection comes from a fresh resolve and connect, separate from the polling
        // sockets.
        co_await establish(ws_.next_layer(), resolver_, address_, deadline_);
        if (closed_) throw_aborted();
        // Applied again because the connect already armed this timer. The WebSocket handshake runs
        // under the same deadline, and its target carries the polling sid.
        apply_deadline(beast::get_lowest_layer(ws_), deadline_);
        co_await ws_.async_handshake(address_.host_header, address_.target("websocket", sid), use_awaitable);
    }

    awaitable<std::vector<EnginePacket>> receive() override {
        if (closed_) throw_aborted();
        // The limit is set before every read, because the account's room changes between reads.
        const std::size_t limit = incoming_limit(*account_);
        ws_.read_message_max(limit);
        boost::system::error_code ec;
        co_await ws_.async_read(buffer_, asio::redirect_error(use_awaitable, ec));
        // As with polling, only a limit taken from the room below kMaxIncoming is reported as
        // OverLimit.
        if (ec == websocket::error::message_too_big && limit < kMaxIncoming) throw OverLimit(account_->over_limit_text());
        if (ec) throw boost::system::system_error(ec);
        std::vector<EnginePacket> packets;
        {
            // The message is held until its packet is made; then the buffer lets go of it.
            HeldCharge message(*account_, buffer_.size());
            std::string_view data(static_cast<const char*>(buffer_.data().data()), buffer_.size());
            // A binary frame becomes one bytes packet. A text frame is decoded, and one that does
            // not decode yields no packets at all.
            if (!ws_.got_text()) {
                packets.push_back(EnginePacket::bytes(std::string(data)));
            } else if (auto packet = codec::decode_engine_text(data)) {
                packets.push_back(std::move(*packet));
            }
            // Shrinking frees the message's memory, so once the message charge is given back at
            // the end of this scope the buffer no longer holds those bytes.
            buffer_.clear();
            buffer_.shrink_to_fit();
            // Only the packet's charge outlives this scope; the caller gives it back.
            if (!packets.empty() && !account_->charge(codec::held_size(packets[0])))
                throw OverLimit(account_->over_limit_text());
        }
        co_return packets;
    }

    awaitable<void> send(std::vector<EnginePacket> packets) override {
        for (auto& packet : packets) {
            if (closed_) throw_aborted();
            // The frame type follows the packet. Binary packets go out as their raw data in binary
            // frames; all others are encoded into text frames.
            ws_.text(!packet.binary);
            std::string frame = packet.binary ? std::move(packet.data) : codec::encode_engine_text(packet);
            // A binary frame takes the packet's data by move and adds no charge. A text frame is
            // charged while it is written.
            HeldCharge encoded(*account_, packet.binary ? 0 : frame.size());
            co_await ws_.async_write(asio::buffer(frame), use_awaitable);
        }
    }

    awaitable<void> close_gracefully(Clock::time_point deadline) override {
        // Nothing is done after close() or when the stream never opened.
        if (closed_ || !ws_.is_open()) co_return;
        // This timer forces close() at the deadline, so a peer that never answers the close frame
        // cannot stall this coroutine. The weak pointer lets the transport be destroyed first.
        // Errors from async_close are kept in ec and ignored, so this coroutine does not throw
        // them.
        asio::steady_timer limit(co_await asio::this_coro::executor);
        limit.expires_at(deadline);
        limit.async_wait([weak = this->weak_from_this()](boost::system::error_code ec) {
            if (ec) return;
            if (auto self = weak.lock()) self->close();
        });
        boost::system::error_code ec;
        co_await ws_.async_close(websocket::close_code::normal, asio::redirect_error(use_awaitable, ec));
    }

    void close() override {
        closed_ = true;
        if (resolver_) resolver_->cancel();
        // Closing the socket aborts any pending read, write or close handshake.
        beast::get_lowest_layer(ws_).close();
    }
    void set_deadline(Clock::time_point deadline) override {
        // The open socket's timer is also rearmed, so an operation already pending is bound by the
        // new deadline.
        deadline_ = deadline;
        if (ws_.is_open()) apply_deadline(beast::get_lowest_layer(ws_), deadline);
    }

private:
    static S make_next_layer(const IoStrand& strand, asio::ssl::context* tls) {
        if constexpr (kIsTls<S>)
            return S(strand, *tls);
        else
            return S(strand);
    }

    ServerAddress address_;
    websocket::stream<S> ws_;
    std::shared_ptr<HeldAccount> account_;
    std::shared_ptr<tcp::resolver> resolver_;
    beast::flat_buffer buffer_;
    Clock::time_point deadline_ = kNoDeadline;
    bool closed_ = false;
};

template <class S>
awaitable<EngineConnection> connect_with(IoStrand strand, const ServerAddress& address, asio::ssl::context* tls,
                                         Clock::time_point deadline, bool allow_upgrade,
                                         std::shared_ptr<AttemptGuard> guard, std::shared_ptr<HeldAccount> account) {
    // Each transport is registered with the guard before any I/O, so an abort during the handshake
    // reaches it.
    auto polling = std::make_shared<PollingTransport<S>>(strand, address, tls, account);
    guard->add(polling);
    polling->set_deadline(deadline);
    EnginePacket open_packet;
    // Transport errors and OverLimit become an Error with a readable handshake message. An Error
    // thrown by the transport passes through unchanged.
    try {
        open_packet = co_await polling->handshake();
    } catch (const boost::system::system_error& e) {
        throw Error("Engine.IO handshake failed: " + error_text(e.code()));
    } catch (const OverLimit& e) {
        throw Error(std::string("Engine.IO handshake failed: ") + e.what());
    }
    auto open = codec::decode_open(open_packet.data);
    if (!open) throw Error("Engine.IO handshake failed: malformed open packet");
    polling->set_sid(open->sid);
    EngineConnection connection{polling, *open};

    bool offers_websocket = false;
    // Any entry equal to "websocket" in the offered upgrades is enough.
    for (const auto& u : open->upgrades) offers_websocket = offers_websocket || u == "websocket";
    if (allow_upgrade && offers_websocket) {
        auto ws = std::make_shared<WebSocketTransport<S>>(strand, address, tls, account);
        guard->add(ws);
        ws->set_deadline(deadline);
        try {
            co_await ws->open(open->sid);
            // The probe step needs exactly one reply on the new socket: a pong whose data is
            // "probe".
            std::vector<EnginePacket> probe;
            probe.push_back(EnginePacket::text(EngineType::Ping, "probe"));
            co_await ws->send(std::move(probe));
            auto reply = co_await ws->receive();
            // The reply is not kept, so its charge is given back right away.
            account->release(codec::held_size_of_all(reply));
            if (reply.size() != 1 || reply[0].type != EngineType::Pong || reply[0].data != "probe")
                throw Error("WebSocket upgrade failed: the probe was not answered");
            std::vector<EnginePacket> upgrade;
            upgrade.push_back(EnginePacket::text(EngineType::Upgrade));
            co_await ws->send(std::move(upgrade));
        } catch (const boost::system::system_error& e) {
            throw Error("WebSocket upgrade failed: " + error_text(e.code()));
        } catch (const OverLimit& e) {
            throw Error(std::string("WebSocket upgrade failed: ") + e.what());
        }
        // Polling is closed only after the upgrade packet has gone out. A failed upgrade fails the
        // whole connect instead of staying on polling.
        polling->close();
        connection.transport = ws;
    }
    co_return connection;
}

}  // namespace

void AttemptGuard::add(const std::shared_ptr<Transport>& transport) {
    // A transport added after abort() is closed at once, so an abort that came before this step
    // still stops it.
    if (aborted_) {
        transport->close();
        return;
    }
    transports_.push_back(transport);
}

void AttemptGuard::abort() {
    aborted_ = true;
    // Only weak pointers are kept, so transports that are already destroyed are skipped.
    for (auto& weak : transports_)
        if (auto t = weak.lock()) t->close();
    transports_.clear();
}

awaitable<EngineConnection> engine_connect(IoStrand strand, const ServerAddress& address, asio::ssl::context* tls,
                                           Clock::time_point deadline, bool allow_upgrade,
                                           std::shared_ptr<AttemptGuard> guard, std::shared_ptr<HeldAccount> account) {
    // `tls` is passed on for plain addresses too; only the TLS stream type uses it.
    if (address.tls)
        co_return co_await connect_with<TlsStream>(std::move(strand), address, tls, deadline, allow_upgrade, std::move(guard),
                                                   std::move(account));
    co_return co_await connect_with<PlainStream>(std::move(strand), address, tls, deadline, allow_upgrade, std::move(guard),
                                                 std::move(account));
}

}  // namespace vantrel::socketio_client::detail
