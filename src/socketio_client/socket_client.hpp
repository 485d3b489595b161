#pragma once
// Our Socket.IO client: one channel to a Socket.IO server (Engine.IO revision 4, Socket.IO
// protocol 5, namespace "/").
//
// A channel is configured completely before it connects: address, authentication payload and
// handlers. Connecting does the Engine.IO handshake by HTTP long-polling, upgrades to WebSocket
// when the server offers it (falling back once to a long-polling-only connection when the
// handshake or the upgrade fails), sends the Socket.IO connect packet with the payload and
// returns the channel handle; the server's answer to the connect packet is not awaited (a
// refusal arrives later as an error notification). The whole connect is bounded by
// ClientOptions::connect_timeout.
//
// Threads. All network work of a channel runs on the runtime's io_context, serialised on one
// strand per channel. Handlers run on the runtime's blocking pool, serialised on a second strand
// per channel: events are handed over in order of arrival, and the next event's handlers start
// only after the previous event's have returned, so a handler may block (backend calls) without
// holding up an io thread or the channel's heartbeats. Handlers of different channels run at the
// same time. `connect` and `disconnect` block their caller; call them from a blocking-pool or
// start-up thread, never from an io thread. A caller that must be able to stop waiting (its work
// was cancelled) gives `connect` a test of its own: the attempt in flight is then abandoned.
//
// Memory. What a channel holds at once stays within ClientOptions::held_limit whatever the server
// sends or fails to read: one account per channel counts the message being read and the packets
// decoded from it (each its object and its data: a payload of many tiny packets costs its
// objects), packets waiting to be sent (pongs included) and events waiting for their handler
// (with their JSON as it is held). A message is read only within the room left, a payload's
// packets are counted before they are made and decoding stops at the bound; each charge is given
// back as its packet is handled or sent and as its event is handed over (or dropped). A charge
// the account refuses drops the connection as a transport error does, with its close
// notification ("transport error: " and the reason) and a warning, the events still waiting
// dropped with it; the usual reconnection follows.
//
// Life. The channel's receive task holds a handle of its own: releasing every handle neither
// closes the connection nor stops its handlers or its reconnection. After an unexpected loss
// (transport error, heartbeat time-out, the transport closing) it reconnects with the same
// address, payload and handlers, first at once, then after back-off waits, without a limit on the
// attempts; each reconnection is announced to the any-event handler as a connect notification. It
// ends, without reconnecting, when the program calls `disconnect` or the server
// disconnects the Socket.IO session; its handlers are released then.

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "socketio_client/backoff.hpp"
#include "socketio_client/payload.hpp"

namespace vantrel::platform {
class Runtime;
}

namespace vantrel::socketio_client {

class SocketClient;
// What a successful connect yields; copies refer to the same connection.
using ChannelHandle = std::shared_ptr<SocketClient>;

// A handler of one event name: called with the event's payload and a copy of the channel handle.
using EventHandler = std::function<void(const Payload&, ChannelHandle)>;
// The any-event handler: every named event, the message event, the close and error
// notifications and the connect notification of each reconnection (not of the first connect),
// after the named handler of the same event (if any) has returned.
using AnyEventHandler = std::function<void(const Event&, const Payload&, ChannelHandle)>;

// The authentication payload: members with text values, sent in the connect packet as one compact
// JSON object with its members in ascending byte order of their names. Never logged.
using AuthPayload = std::map<std::string, std::string>;
// Gives the payload a reconnection presents. Runs on the blocking pool before each reconnection
// attempt, so it may block (a token refresh); when it throws, the attempt presents the payload
// the channel presented last.
using AuthRefresh = std::function<AuthPayload()>;
// Asked by a blocking connect, on the thread that called it, while it waits (every few
// milliseconds): true ends the wait.
using StopWaiting = std::function<bool()>;

struct ClientOptions {
    // Bound on connecting (handshake, upgrade and connect packet), the first connect and each
    // reconnection attempt alike.
    std::chrono::milliseconds connect_timeout{15000};
    ReconnectDelays reconnect{};
    // Most bytes the channel holds at once (Memory, above).
    std::size_t held_limit = 64u * 1024u * 1024u;
};

// What a channel holds, by its account: now, and the most at once since it was made.
struct HeldBytes {
    std::size_t now = 0;
    std::size_t peak = 0;
};

class ClientBuilder {
public:
    // `address` is taken as given; it is parsed only when connecting.
    ClientBuilder(platform::Runtime& runtime, std::string address);

    ClientBuilder& auth(AuthPayload payload);
    // Reconnections present the payload `refresh` gives instead of the first one.
    ClientBuilder& refresh_auth(AuthRefresh refresh);
    // A second handler under the same name replaces the first.
    ClientBuilder& on(std::string event_name, EventHandler handler);
    // Replaces the any-event handler.
    ClientBuilder& on_any(AnyEventHandler handler);
    ClientBuilder& options(ClientOptions options);

    // Connects and returns the channel handle; throws vantrel::Error with the client's message
    // when the address does not parse or the connect fails (nothing retries it). When
    // `stop_waiting` turns true before the connect is done, the attempt is abandoned (whatever it
    // had opened is closed, no channel is left behind) and the connect fails at once.
    ChannelHandle connect(const StopWaiting& stop_waiting = {});

private:
    platform::Runtime& runtime_;
    std::string address_;
    AuthPayload auth_;
    AuthRefresh refresh_auth_;
    std::map<std::string, EventHandler> handlers_;
    AnyEventHandler any_handler_;
    ClientOptions options_;
};

class SocketClient {
public:
    struct Impl;
    explicit SocketClient(std::shared_ptr<Impl> impl);
    ~SocketClient();
    SocketClient(const SocketClient&) = delete;
    SocketClient& operator=(const SocketClient&) = delete;

    // Ends the channel: sends the Socket.IO disconnect, closes the transport, stops any
    // reconnection and waits until the receive task has ended. Events not yet handed to the
    // handlers are dropped; a handler already running finishes. Returns false when the channel
    // had already ended (the outcome matters to no caller).
    bool disconnect();

    // What the channel holds (Memory, above); callable from any thread.
    HeldBytes held() const;

private:
    std::shared_ptr<Impl> impl_;
};

}  // namespace vantrel::socketio_client
