/*
 * Implements the operations on the local session registry. Each function does its registry work
 * inside one sessions.lock call. Where it must close a channel or publish a session event, it
 * carries the handle or snapshot out of the lock call and acts only after that call has returned.
 * Both buffering paths go through append_event, so a record's sequence numbers keep rising
 * whichever path adds the event.
 */
#include "state/local_sessions.hpp"

#include "core/log.hpp"
#include "state/session_socket.hpp"

namespace vantrel::state {
namespace {

// Log target of the channel warning written by mark_session_socket_closed.
constexpr std::string_view kChannelTarget = "vantrel_tool::socketio_client";
// The only event type that sets waiting_for_prompt; any other event passed to buffer_session_event
// clears it.
constexpr std::string_view kWaitingForPrompt = "session:waiting_for_prompt";
constexpr std::string_view kStageAdvanced = "stage:advanced";

// The one way an event enters a record's buffer: the next sequence number, appended at the back,
// the oldest dropped beyond the limit.
void append_event(LocalSession& record, std::string event_type, nlohmann::json payload) {
    // The event takes the counter's value before the increment: with the counter at 5 the event
    // gets 5 and the counter becomes 6. Dropping from the front keeps the buffer ascending, and
    // numbers are never reused after old events go.
    record.events.push_back(BufferedSessionEvent{std::move(event_type), std::move(payload), record.sequence_counter});
    ++record.sequence_counter;
    while (record.events.size() > kSessionEventBufferLimit) record.events.pop_front();
}

}  // namespace

void store_registration(AppState& state, const std::string& session_id, RegistrationValues values) {
    state.sessions.lock([&](SessionRegistry& registry) {
        // operator[] creates a default record when there is none; the assignments below then
        // overwrite only the registration fields, absent values included.
        LocalSession& record = registry[session_id];
        record.cloud_session_id = std::move(values.cloud_session_id);
        record.expires_at = std::move(values.expires_at);
        record.effort_id = std::move(values.effort_id);
        record.effort_name = std::move(values.effort_name);
        record.stage_id = std::move(values.stage_id);
        record.stage_name = std::move(values.stage_name);
        record.stage_index = values.stage_index;
        record.stage_total = values.stage_total;
        record.tab_nonce = std::move(values.tab_nonce);
    });
}

bool attach_session_socket(AppState& state, const std::string& session_id,
                           std::shared_ptr<socketio_client::SocketClient> socket) {
    // Receives whichever handle must be closed, so the close happens after the registry lock is
    // released rather than while it is held.
    std::shared_ptr<socketio_client::SocketClient> unkept;
    bool stored = state.sessions.lock([&](SessionRegistry& registry) {
        auto it = registry.find(session_id);
        if (it == registry.end()) {
            unkept = std::move(socket);
            return false;
        }
        // The displaced channel (the new one is stored either way) goes to the close after the
        // lock.
        unkept = std::exchange(it->second.socket, std::move(socket));
        it->second.connected = true;
        return true;
    });
    close_session_socket(std::move(unkept));
    return stored;
}

void publish_session_update(AppState& state, const std::string& session_id) {
    auto snapshot = state.sessions.lock([&](SessionRegistry& registry) -> std::optional<SessionSnapshot> {
        auto it = registry.find(session_id);
        if (it == registry.end()) return std::nullopt;
        return snapshot_of(session_id, it->second);
    });
    if (snapshot) state.session_events->send(SessionEvent{SessionUpdated{std::move(*snapshot)}});
}

void buffer_session_event(AppState& state, const std::string& session_id, std::string event_type,
                          nlohmann::json payload) {
    // Compared before the event type is moved into the buffer below.
    bool waiting = event_type == kWaitingForPrompt;
    state.sessions.lock([&](SessionRegistry& registry) {
        auto it = registry.find(session_id);
        if (it == registry.end()) return;
        append_event(it->second, std::move(event_type), std::move(payload));
        it->second.has_socket_events = true;
        // Overwritten on every event, so it reflects only the latest one: a waiting event followed
        // by any other event clears the flag.
        it->second.waiting_for_prompt = waiting;
    });
}

void mark_session_socket_closed(AppState& state, const std::string& session_id, std::string_view event) {
    state.sessions.lock([&](SessionRegistry& registry) {
        auto it = registry.find(session_id);
        if (it != registry.end()) it->second.connected = false;
    });
    // Logged after the lock is released, and also when no record exists.
    log::warn(kChannelTarget, "agent session socket closed or errored",
              {{"session_id", session_id}, {"event", std::string(event)}});
}

void mark_session_socket_reconnected(AppState& state, const std::string& session_id) {
    state.sessions.lock([&](SessionRegistry& registry) {
        auto it = registry.find(session_id);
        if (it != registry.end()) it->second.connected = true;
    });
}

void buffer_stage_advanced(AppState& state, const nlohmann::json& payload) {
    state.sessions.lock([&](SessionRegistry& registry) {
        // A fresh type string per record, since append_event takes its arguments by value and
        // moves them into the buffer.
        for (auto& [id, record] : registry) append_event(record, std::string(kStageAdvanced), payload);
    });
}

void set_session_expiry(AppState& state, const std::string& session_id, std::string expires_at) {
    state.sessions.lock([&](SessionRegistry& registry) {
        auto it = registry.find(session_id);
        if (it != registry.end()) it->second.expires_at = std::move(expires_at);
    });
}

std::optional<LocalSession> take_local_session(AppState& state, const std::string& session_id) {
    return state.sessions.lock([&](SessionRegistry& registry) -> std::optional<LocalSession> {
        // extract removes the entry and keeps the record in the node, so the record moves out
        // without copying its buffer.
        auto node = registry.extract(session_id);
        if (!node) return std::nullopt;
        return std::move(node.mapped());
    });
}

void end_local_session(AppState& state, const std::string& session_id) {
    // The record leaves the registry under the lock in take_local_session; its channel is closed
    // here, outside that lock.
    if (auto removed = take_local_session(state, session_id); removed && removed->socket) {
        close_session_socket(std::move(removed->socket));
    }
    state.session_events->send(SessionEvent{SessionDeregistered{session_id}});
}

std::optional<std::string> cloud_session_id_of(AppState& state, const std::string& session_id) {
    return state.sessions.lock([&](SessionRegistry& registry) -> std::optional<std::string> {
        auto it = registry.find(session_id);
        if (it == registry.end()) return std::nullopt;
        return it->second.cloud_session_id;
    });
}

std::optional<std::vector<BufferedSessionEvent>> copy_session_events(AppState& state,
                                                                     const std::string& session_id,
                                                                     std::uint64_t since, std::size_t max) {
    return state.sessions.lock([&](SessionRegistry& registry) -> std::optional<std::vector<BufferedSessionEvent>> {
        auto it = registry.find(session_id);
        if (it == registry.end()) return std::nullopt;
        std::vector<BufferedSessionEvent> out;
        // The buffer is oldest first with rising sequences, so this yields the earliest matches:
        // sequences 3 to 7 with since 5 and max 2 give 5 and 6, and max 0 gives an empty list.
        for (const auto& event : it->second.events) {
            if (out.size() >= max) break;
            if (event.sequence >= since) out.push_back(event);
        }
        return out;
    });
}

std::optional<bool> session_connected(AppState& state, const std::string& session_id) {
    return state.sessions.lock([&](SessionRegistry& registry) -> std::optional<bool> {
        auto it = registry.find(session_id);
        if (it == registry.end()) return std::nullopt;
        return it->second.connected;
    });
}

}  // namespace vantrel::state
