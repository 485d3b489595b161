#include "socketio_client/socket_client.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/system/system_error.hpp>

#include <nlohmann/json.hpp>

#include <atomic>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <random>

#include "core/error.hpp"
#include "core/log.hpp"
#include "platform/blocking_pool.hpp"
#include "platform/runtime.hpp"
#include "socketio_client/address.hpp"
#include "socketio_client/codec.hpp"
#include "socketio_client/engine_transport.hpp"
#include "socketio_client/held_account.hpp"

namespace vantrel::socketio_client {

namespace {

namespace asio = boost::asio;
using asio::awaitable;
using asio::use_awaitable;
using codec::EnginePacket;
using codec::EngineType;
using detail::Clock;
using detail::kNoDeadline;
using namespace std::chrono_literals;

constexpr std::string_view kLogTarget = "vantrel_tool::socketio_client";

// How long a program disconnect waits for its disconnect packet to go out, for the WebSocket
// closing handshake, and for the receive task to end.
constexpr auto kDisconnectFlush = 2s;
constexpr auto kCloseHandshake = 1s;
constexpr auto kDisconnectWait = 5s;
// Extra time a blocking connect waits beyond the connect bound before it gives up on the attempt.
constexpr auto kConnectGrace = 2s;
// How often a blocking connect asks its caller's StopWaiting while it waits.
constexpr auto kStopWaitingPoll = 5ms;

std::string describe(const std::exception& e) {
    if (auto* se = dynamic_cast<const boost::system::system_error*>(&e)) return se->code().message();
    return e.what();
}

std::string timeout_message(const ClientOptions& options, const ServerAddress& address) {
    return "timed out after " + std::to_string(options.connect_timeout.count()) +
           " ms connecting to the Socket.IO server at " + address.host_header;
}

std::string given_up_message(const ServerAddress& address) {
    return "stopped waiting for the Socket.IO server at " + address.host_header + ": the connect was cancelled";
}

std::string connect_packet_text(const std::optional<AuthPayload>& auth) {
    codec::SioPacket packet;
    packet.type = codec::SioType::Connect;
    if (auth) {
        nlohmann::json object = nlohmann::json::object();
        for (const auto& [key, value] : *auth) object[key] = value;
        packet.data = std::move(object);
    }
    return codec::encode_sio(packet);
}

// What a payload holds in memory.
std::size_t held_size(const Payload& payload) {
    std::size_t held = sizeof(Payload) + payload.text().size();
    if (const auto* list = payload.list()) held += codec::held_size(*list);
    for (const auto& attachment : payload.attachments()) held += sizeof(std::string) + attachment.size();
    return held;
}

// How a connection ended.
struct ConnectionEnd {
    bool by_server = false;  // the server disconnected the Socket.IO session
    std::string reason;
};

}  // namespace

struct SocketClient::Impl : std::enable_shared_from_this<SocketClient::Impl> {
    using DispatchStrand = asio::strand<platform::BlockingPool::executor_type>;

    Impl(platform::Runtime& runtime, ServerAddress server, std::optional<AuthPayload> auth, AuthRefresh refresh,
         std::map<std::string, EventHandler> named, AnyEventHandler any_handler, ClientOptions opts)
        : strand(asio::make_strand(runtime.io())),
          dispatch_strand(asio::make_strand(runtime.blocking())),
          blocking(runtime.blocking().get_executor()),
          address(std::move(server)),
          refresh_auth(std::move(refresh)),
          connect_packet(connect_packet_text(auth)),
          options(opts),
          account(std::make_shared<detail::HeldAccount>(opts.held_limit)),
          rng(std::random_device{}()),
          heartbeat(strand),
          backoff_timer(strand),
          flushed(strand),
          finished_future(finished.get_future().share()),
          handlers(std::move(named)),
          any(std::move(any_handler)) {
        if (address.tls) {
            tls = std::make_unique<asio::ssl::context>(asio::ssl::context::tls_client);
            tls->set_default_verify_paths();
            tls->set_verify_mode(asio::ssl::verify_peer);
        }
    }

    // ---- on the io strand --------------------------------------------------------------------

    // One whole connect: handshake and upgrade, once more by polling only when that fails, then
    // the connect packet. On success the new transport becomes the channel's.
    awaitable<void> connect_attempt() {
        auto deadline = Clock::now() + options.connect_timeout;
        auto guard = std::make_shared<detail::AttemptGuard>();
        attempt = guard;
        std::optional<detail::EngineConnection> connection;
        std::string failure;
        for (int round = 0; round < 2 && !guard->aborted(); ++round) {
            bool allow_upgrade = round == 0;  // the second round: long-polling only
            try {
                connection = co_await detail::engine_connect(strand, address, tls.get(), deadline, allow_upgrade, guard, account);
            } catch (const std::exception& e) {
                failure = describe(e);
            }
            if (connection) break;
        }
        if (connection) {
            try {
                connection->transport->set_deadline(deadline);
                std::vector<EnginePacket> connect;
                connect.push_back(EnginePacket::text(EngineType::Message, connect_packet));
                co_await connection->transport->send(std::move(connect));
                connection->transport->set_deadline(kNoDeadline);
            } catch (const std::exception& e) {
                failure = "sending the connect packet failed: " + describe(e);
                connection->transport->close();
                connection.reset();
            }
        }
        if (attempt == guard) attempt.reset();
        if (connection && stopping) {
            connection->transport->close();
            connection.reset();
        }
        if (!connection) {
            if (guard->aborted() || stopping) throw Error("the channel was disconnected while connecting");
            if (Clock::now() >= deadline) throw Error(timeout_message(options, address));
            throw Error(failure);
        }
        install(std::move(*connection));
    }

    // The first connect, run for a blocking caller that may stop waiting and let go of the
    // channel while the attempt still runs: the attempt keeps the channel alive until it ends.
    static awaitable<void> first_connect(std::shared_ptr<Impl> self) { co_await self->connect_attempt(); }

    void install(detail::EngineConnection connection) {
        transport = std::move(connection.transport);
        heartbeat_expired = false;
        over_limit = false;
        heartbeat_span = std::chrono::milliseconds(connection.open.ping_interval_ms + connection.open.ping_timeout_ms);
        if (heartbeat_span > 0ms) {
            heartbeat.expires_after(heartbeat_span);
            asio::co_spawn(strand, watch_heartbeat(shared_from_this(), transport), asio::detached);
        }
    }

    // The receive task: runs the connection, reconnects after an unexpected loss, ends after a
    // program disconnect or a server disconnect. Holds a channel handle of its own.
    awaitable<void> run(ChannelHandle keep) {
        for (;;) {
            ConnectionEnd end = co_await pump();
            end_connection();
            if (stopping) break;
            // Past the bound, the events still waiting go with the connection, so that the
            // channel starts again from nothing held.
            if (over_limit) drop_waiting();
            notify(Event::of(Event::Kind::Close), Payload::text(end.reason));
            if (end.by_server) break;
            if (over_limit)
                log::warn(kLogTarget, "socketio: connection lost; reconnecting", {{"reason", end.reason}});
            else
                log::debug(kLogTarget, "socketio: connection lost; reconnecting", {{"reason", end.reason}});
            if (!co_await reconnect()) break;
            log::debug(kLogTarget, "socketio: reconnected");
            notify(Event::of(Event::Kind::Connect), Payload::text(""));
        }
        finish();
        keep.reset();
    }

    awaitable<ConnectionEnd> pump() {
        auto current = transport;
        for (;;) {
            std::vector<EnginePacket> packets;
            std::optional<std::string> failure;
            try {
                packets = co_await current->receive();
            } catch (const detail::OverLimit&) {
                co_return over_limit_end();
            } catch (const std::exception& e) {
                failure = describe(e);
            }
            if (failure) {
                if (over_limit) co_return over_limit_end();
                co_return ConnectionEnd{false, heartbeat_expired ? "ping timeout" : "transport error: " + *failure};
            }
            // The packets came charged: each one's data is given back once it is handled (what an
            // attachment hands to the binary event being assembled stays charged there), their
            // places once the list is gone.
            std::optional<ConnectionEnd> end;
            const std::size_t places = packets.size() * sizeof(EnginePacket);
            for (auto& packet : packets) {
                if (!end) end = handle_packet(packet);
                account->release(packet.data.size());
                std::string().swap(packet.data);
            }
            std::vector<EnginePacket>().swap(packets);
            account->release(places);
            if (end) co_return *end;
        }
    }

    // The end of a connection whose charge the account refused: the connection is dropped as on a
    // transport error.
    ConnectionEnd over_limit_end() {
        over_limit = true;
        return ConnectionEnd{false, "transport error: " + account->over_limit_text()};
    }

    // The payload of the next reconnection, when the channel renews it; made on the blocking pool.
    awaitable<void> renew_connect_packet() {
        if (!refresh_auth) co_return;
        auto fresh = co_await asio::co_spawn(blocking, renewed_packet(refresh_auth), use_awaitable);
        if (fresh) connect_packet = std::move(*fresh);
    }

    // A coroutine of its own (not a capturing lambda), so its frame owns the function it calls.
    static awaitable<std::optional<std::string>> renewed_packet(AuthRefresh refresh) {
        try {
            co_return connect_packet_text(refresh());
        } catch (const std::exception& e) {
            log::debug(kLogTarget, "socketio: authentication payload not renewed", {{"error", e.what()}});
            co_return std::nullopt;
        }
    }

    awaitable<bool> reconnect() {
        Backoff backoff(options.reconnect, [this] { return std::uniform_real_distribution<double>(0.0, 1.0)(rng); });
        for (;;) {
            if (stopping) co_return false;
            co_await renew_connect_packet();
            if (stopping) co_return false;
            std::optional<std::string> failure;
            try {
                co_await connect_attempt();
            } catch (const std::exception& e) {
                failure = describe(e);
            }
            if (!failure) co_return true;
            if (stopping) co_return false;
            auto wait = std::chrono::duration_cast<Clock::duration>(backoff.next_wait());
            log::debug(kLogTarget, "socketio: reconnection attempt failed",
                       {{"error", *failure},
                        {"retry_in_ms", std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count())}});
            backoff_timer.expires_after(wait);
            boost::system::error_code ec;
            co_await backoff_timer.async_wait(asio::redirect_error(use_awaitable, ec));
        }
    }

    static awaitable<void> watch_heartbeat(std::shared_ptr<Impl> self, std::shared_ptr<detail::Transport> watched) {
        for (;;) {
            boost::system::error_code ec;
            co_await self->heartbeat.async_wait(asio::redirect_error(use_awaitable, ec));
            if (self->transport != watched) co_return;
            if (self->heartbeat.expiry() <= Clock::now()) {
                self->heartbeat_expired = true;
                watched->close();
                co_return;
            }
        }
    }

    // Handles one Engine.IO packet; a value when the connection ends with it.
    std::optional<ConnectionEnd> handle_packet(EnginePacket& packet) {
        if (packet.binary) {
            if (!assembly) return std::nullopt;
            assembly_held += packet.data.size();
            bool complete = assembly->add(std::move(packet.data));
            packet.data.clear();
            if (complete) return complete_assembly();
            return std::nullopt;
        }
        switch (packet.type) {
            case EngineType::Ping:
                if (heartbeat_span > 0ms) heartbeat.expires_after(heartbeat_span);
                if (!enqueue(EnginePacket::text(EngineType::Pong, packet.data))) return over_limit_end();
                return std::nullopt;
            case EngineType::Close:
                return ConnectionEnd{false, "transport close"};
            case EngineType::Message:
                return handle_sio(packet.data);
            default:
                return std::nullopt;
        }
    }

    std::optional<ConnectionEnd> handle_sio(const std::string& text) {
        // Text in place of an expected attachment: the binary packet is given up.
        drop_assembly();
        auto decoded = codec::decode_sio(text, account->room());
        if (auto* error = std::get_if<codec::DecodeError>(&decoded)) {
            if (error->over_limit) return over_limit_end();
            log::debug(kLogTarget, "socketio: malformed packet ignored", {{"error", error->message}});
            return std::nullopt;
        }
        auto& packet = std::get<codec::SioPacket>(decoded);
        if (packet.nsp != "/") return std::nullopt;
        switch (packet.type) {
            case codec::SioType::Disconnect:
                return ConnectionEnd{true, "io server disconnect"};
            case codec::SioType::ConnectError: {
                std::string message;
                if (packet.data->is_string()) {
                    message = packet.data->get<std::string>();
                } else if (auto m = packet.data->find("message"); m != packet.data->end() && m->is_string()) {
                    message = m->get<std::string>();
                } else {
                    message = codec::dump_json(*packet.data);
                }
                if (!dispatch(Event::of(Event::Kind::Error), Payload::text(std::move(message)))) return over_limit_end();
                return std::nullopt;
            }
            case codec::SioType::Event:
                if (!deliver_event(std::move(*packet.data))) return over_limit_end();
                return std::nullopt;
            case codec::SioType::BinaryEvent:
            case codec::SioType::BinaryAck: {
                std::size_t header = codec::held_size(*packet.data);
                if (!account->charge(header)) return over_limit_end();
                assembly.emplace(std::move(packet));
                assembly_held = header;
                return std::nullopt;
            }
            case codec::SioType::Connect:
            case codec::SioType::Ack:
                return std::nullopt;
        }
        return std::nullopt;
    }

    // False when the account refuses the event.
    bool deliver_event(nlohmann::json list) {
        if (!list[0].is_string()) return true;
        Event event = Event::from_name(list[0].get<std::string>());
        if (event.kind == Event::Kind::Connect) return true;
        list.erase(list.begin());
        return dispatch(std::move(event), Payload::arguments(std::make_shared<const nlohmann::json>(std::move(list))));
    }

    std::optional<ConnectionEnd> complete_assembly() {
        auto done = std::move(*assembly);
        drop_assembly();
        const auto& header = done.header();
        if (header.type != codec::SioType::BinaryEvent || !done.placeholders_valid()) return std::nullopt;
        const auto& list = *header.data;
        if (!list[0].is_string()) return std::nullopt;
        Event event = Event::from_name(list[0].get<std::string>());
        if (event.kind == Event::Kind::Connect) return std::nullopt;
        if (!dispatch(std::move(event), Payload::binary(std::move(done.attachments())))) return over_limit_end();
        return std::nullopt;
    }

    void drop_assembly() {
        assembly.reset();
        account->release(assembly_held);
        assembly_held = 0;
    }

    // False when the account refuses the packet.
    bool enqueue(EnginePacket packet) {
        if (!transport) return true;
        if (!account->charge(codec::held_size(packet))) return false;
        outbox.push_back(std::move(packet));
        start_writer();
        return true;
    }

    void start_writer() {
        if (writing || !transport || outbox.empty()) return;
        writing = true;
        asio::co_spawn(strand, write_loop(shared_from_this(), transport), asio::detached);
    }

    static awaitable<void> write_loop(std::shared_ptr<Impl> self, std::shared_ptr<detail::Transport> target) {
        while (self->transport == target && !self->outbox.empty()) {
            std::vector<EnginePacket> batch;
            if (target->sends_batches()) {
                batch.assign(std::make_move_iterator(self->outbox.begin()), std::make_move_iterator(self->outbox.end()));
                self->outbox.clear();
            } else {
                batch.push_back(std::move(self->outbox.front()));
                self->outbox.pop_front();
            }
            const std::size_t held = codec::held_size_of_all(batch);
            bool failed = false;
            try {
                co_await target->send(std::move(batch));
            } catch (const detail::OverLimit&) {
                failed = true;
                if (self->transport == target) self->over_limit = true;
            } catch (const std::exception&) {
                failed = true;
            }
            self->account->release(held);
            if (failed) {
                target->close();
                break;
            }
        }
        self->writing = false;
        self->flushed.cancel();
        self->start_writer();
    }

    void end_connection() {
        if (transport) transport->close();
        transport.reset();
        heartbeat.cancel();
        account->release(codec::held_size_of_all(outbox));
        outbox.clear();
        drop_assembly();
    }

    void finish() {
        ended = true;
        // Handlers are released after the events already handed over, the last close included.
        asio::post(dispatch_strand, [self = shared_from_this()] {
            self->handlers.clear();
            self->any = nullptr;
        });
        finished.set_value();
    }

    awaitable<bool> do_disconnect() {
        if (ended || stopping) co_return false;
        stopping = true;
        dropped.store(true);
        backoff_timer.cancel();
        if (attempt) attempt->abort();
        if (auto current = transport) {
            codec::SioPacket disconnect;
            disconnect.type = codec::SioType::Disconnect;
            enqueue(EnginePacket::text(EngineType::Message, codec::encode_sio(disconnect)));
            co_await written();
            // Over polling the Engine.IO close goes in a request of its own, after the disconnect
            // packet: a server handles a close at once but the namespace's packets only later, so
            // one batch with both would end the session as a lost transport.
            if (current->sends_batches()) {
                enqueue(EnginePacket::text(EngineType::Close));
                co_await written();
            }
            co_await current->close_gracefully(Clock::now() + kCloseHandshake);
            current->close();
        }
        co_return true;
    }

    // Waits (at most kDisconnectFlush) until the writer has sent everything queued.
    awaitable<void> written() {
        if (!writing) co_return;
        flushed.expires_after(kDisconnectFlush);
        boost::system::error_code ec;
        co_await flushed.async_wait(asio::redirect_error(use_awaitable, ec));
    }

    // A blocking connect that gave up: whatever the attempt still holds is closed.
    void abandon() {
        stopping = true;
        if (attempt) attempt->abort();
        end_connection();
    }

    // ---- handing events to the handlers ------------------------------------------------------

    // Queues an event for the handlers, charged to the account until it is handed over; false
    // (nothing queued) when the account refuses it.
    bool dispatch(Event event, Payload payload) {
        auto handle = self.lock();
        if (!handle) return true;
        std::size_t held = sizeof(Waiting) + event.name.size() + held_size(payload);
        if (!account->charge(held)) return false;
        bool post = false;
        {
            std::lock_guard lock(waiting_mutex);
            waiting.push_back(Waiting{std::move(event), std::move(payload), held});
            post = !handing_over;
            handing_over = true;
        }
        if (post) post_hand_over(std::move(handle));
        return true;
    }

    void post_hand_over(ChannelHandle handle) {
        asio::post(dispatch_strand, [impl = shared_from_this(), handle = std::move(handle)] { impl->hand_over(handle); });
    }

    // The client's own notifications get through: when the account refuses one, the events
    // waiting before it are dropped to make room.
    void notify(Event event, Payload payload) {
        if (dispatch(event, payload)) return;
        drop_waiting();
        dispatch(std::move(event), std::move(payload));
    }

    void drop_waiting() {
        std::deque<Waiting> dropped_events;
        {
            std::lock_guard lock(waiting_mutex);
            dropped_events.swap(waiting);
        }
        for (const auto& w : dropped_events) account->release(w.held);
    }

    // On the dispatch strand: the oldest waiting event (if any is left) to the handlers, then the
    // next hand-over is posted if more are waiting. One hand-over is pending at a time, however
    // many events wait, so that what the strand holds is bounded with them.
    void hand_over(const ChannelHandle& handle) {
        std::optional<Waiting> next;
        bool more = false;
        {
            std::lock_guard lock(waiting_mutex);
            if (!waiting.empty()) {
                next.emplace(std::move(waiting.front()));
                waiting.pop_front();
            }
            more = !waiting.empty();
            handing_over = more;
        }
        if (!next) return;
        account->release(next->held);
        deliver(next->event, next->payload, handle);
        if (more) post_hand_over(handle);
    }

    // On the dispatch strand: the named handler, then the any-event handler, each to completion.
    void deliver(const Event& event, const Payload& payload, const ChannelHandle& handle) {
        if (dropped.load()) return;
        if (event.kind == Event::Kind::Named) {
            auto it = handlers.find(event.name);
            if (it != handlers.end() && it->second) guarded([&] { it->second(payload, handle); });
        }
        if (any) guarded([&] { any(event, payload, handle); });
    }

    template <class F>
    static void guarded(F&& f) {
        try {
            f();
        } catch (const std::exception& e) {
            log::debug(kLogTarget, "socketio: event handler failed", {{"error", e.what()}});
        } catch (...) {
            log::debug(kLogTarget, "socketio: event handler failed");
        }
    }

    detail::IoStrand strand;
    DispatchStrand dispatch_strand;
    platform::BlockingPool::executor_type blocking;
    const ServerAddress address;
    const AuthRefresh refresh_auth;
    std::string connect_packet;  // io strand only
    const ClientOptions options;
    std::unique_ptr<asio::ssl::context> tls;
    std::weak_ptr<SocketClient> self;
    // What the channel holds; charged on the io strand, given back there and on the dispatch strand.
    const std::shared_ptr<detail::HeldAccount> account;

    // Io strand only.
    std::mt19937_64 rng;
    std::shared_ptr<detail::Transport> transport;
    std::shared_ptr<detail::AttemptGuard> attempt;
    std::deque<EnginePacket> outbox;
    bool writing = false;
    std::optional<codec::BinaryAssembly> assembly;
    std::size_t assembly_held = 0;  // charged for the assembly: its header and attachments
    bool over_limit = false;        // the account refused a charge of the current connection
    asio::steady_timer heartbeat;
    std::chrono::milliseconds heartbeat_span{0};
    bool heartbeat_expired = false;
    asio::steady_timer backoff_timer;
    asio::steady_timer flushed;
    bool stopping = false;
    bool ended = false;
    std::promise<void> finished;
    std::shared_future<void> finished_future;

    // Events waiting to be handed over: queued on the io strand, taken on the dispatch strand (by
    // one posted hand-over at a time), dropped from either.
    struct Waiting {
        Event event;
        Payload payload;
        std::size_t held;
    };
    std::mutex waiting_mutex;
    std::deque<Waiting> waiting;  // under waiting_mutex
    bool handing_over = false;    // under waiting_mutex: a hand-over is posted and has not ended

    // Dispatch strand only (set before the first event).
    std::map<std::string, EventHandler> handlers;
    AnyEventHandler any;
    std::atomic<bool> dropped{false};
};

// ---- ClientBuilder ---------------------------------------------------------------------------

ClientBuilder::ClientBuilder(platform::Runtime& runtime, std::string address)
    : runtime_(runtime), address_(std::move(address)) {}

ClientBuilder& ClientBuilder::auth(AuthPayload payload) {
    auth_ = std::move(payload);
    return *this;
}

ClientBuilder& ClientBuilder::refresh_auth(AuthRefresh refresh) {
    refresh_auth_ = std::move(refresh);
    return *this;
}

ClientBuilder& ClientBuilder::on(std::string event_name, EventHandler handler) {
    handlers_[std::move(event_name)] = std::move(handler);
    return *this;
}

ClientBuilder& ClientBuilder::on_any(AnyEventHandler handler) {
    any_handler_ = std::move(handler);
    return *this;
}

ClientBuilder& ClientBuilder::options(ClientOptions options) {
    options_ = options;
    return *this;
}

ChannelHandle ClientBuilder::connect(const StopWaiting& stop_waiting) {
    auto address = parse_server_address(address_);
    if (stop_waiting && stop_waiting()) throw Error(given_up_message(address));
    auto impl = std::make_shared<SocketClient::Impl>(runtime_, address, auth_, refresh_auth_, handlers_,
                                                     any_handler_, options_);
    auto client = std::make_shared<SocketClient>(impl);
    impl->self = client;
    auto future = asio::co_spawn(impl->strand, SocketClient::Impl::first_connect(impl), asio::use_future);
    // Whatever ends the wait early, the attempt is abandoned on its strand: a connect that
    // completes meanwhile is closed there too, so no channel goes on without a caller.
    const auto bound = std::chrono::steady_clock::now() + options_.connect_timeout + kConnectGrace;
    for (;;) {
        auto left = bound - std::chrono::steady_clock::now();
        if (stop_waiting && left > kStopWaitingPoll) left = kStopWaitingPoll;
        if (future.wait_for(left) == std::future_status::ready) break;
        if (std::chrono::steady_clock::now() >= bound) {
            asio::post(impl->strand, [impl] { impl->abandon(); });
            throw Error(timeout_message(options_, address));
        }
        if (stop_waiting && stop_waiting()) {
            asio::post(impl->strand, [impl] { impl->abandon(); });
            throw Error(given_up_message(address));
        }
    }
    future.get();
    asio::co_spawn(impl->strand, impl->run(client), asio::detached);
    return client;
}

// ---- SocketClient ----------------------------------------------------------------------------

SocketClient::SocketClient(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
SocketClient::~SocketClient() = default;

HeldBytes SocketClient::held() const { return HeldBytes{impl_->account->held(), impl_->account->peak()}; }

bool SocketClient::disconnect() {
    auto future = asio::co_spawn(impl_->strand, impl_->do_disconnect(), asio::use_future);
    if (future.wait_for(kDisconnectWait) != std::future_status::ready) return false;
    bool ended_now = false;
    try {
        ended_now = future.get();
    } catch (const std::exception&) {
        return false;
    }
    if (ended_now) impl_->finished_future.wait_for(kDisconnectWait);
    return ended_now;
}

}  // namespace vantrel::socketio_client
