#pragma once
// Operations on the registry of local sessions (AppState::sessions) for agent sessions: what
// registration stores, the agent session's channel, its event buffer, its expiry and its removal.
// Each operation takes the registry's lock for its own in-memory work only and releases it before
// it publishes a session event or disconnects a channel. An id without a record is never an
// error here: the operation then changes nothing (the callers decide what that means).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "state/app_state.hpp"

namespace vantrel::socketio_client {
class SocketClient;
}

namespace vantrel::state {

// The registration fields of a session's record; absent values replace present ones.
struct RegistrationValues {
    std::optional<std::string> cloud_session_id;
    std::optional<std::string> expires_at;
    std::optional<std::string> effort_id;
    std::optional<std::string> effort_name;
    std::optional<std::string> stage_id;
    std::optional<std::string> stage_name;
    std::optional<std::int64_t> stage_index;
    std::optional<std::int64_t> stage_total;
    std::optional<std::string> tab_nonce;
};

// Writes the registration fields into the record under `session_id`, creating the record
// (mcp_connected false, empty buffer) when there is none. The buffer, its counter, the channel
// and the flags of an existing record stay as they are.
void store_registration(AppState& state, const std::string& session_id, RegistrationValues values);

// Keeps `socket` as the record's channel and marks it connected; returns false when there is no
// record (the handle is not kept). A channel that is not kept, or that the new one displaces, is
// disconnected after the lock is released, so no channel runs without a record naming it.
bool attach_session_socket(AppState& state, const std::string& session_id,
                           std::shared_ptr<socketio_client::SocketClient> socket);

// Publishes SessionUpdated with the record's snapshot; nothing when there is no record.
void publish_session_update(AppState& state, const std::string& session_id);

// Appends one event to the record's buffer under the next sequence number, dropping the oldest
// beyond kSessionEventBufferLimit; marks that the channel delivered events and whether the
// session now waits for a prompt. An event for an id without a record is dropped.
void buffer_session_event(AppState& state, const std::string& session_id, std::string event_type,
                          nlohmann::json payload);

// The session's channel closed or failed: `connected` becomes false (when the record exists) and
// the warning "agent session socket closed or errored" is logged with the event's kind.
void mark_session_socket_closed(AppState& state, const std::string& session_id, std::string_view event);

// The session's channel connected again after a loss: `connected` becomes true (when the record
// exists).
void mark_session_socket_reconnected(AppState& state, const std::string& session_id);

// Appends a "stage:advanced" event with `payload` to every record's buffer, under one hold of
// the lock; the records' flags stay as they are.
void buffer_stage_advanced(AppState& state, const nlohmann::json& payload);

// Replaces the record's expires_at; publishes nothing.
void set_session_expiry(AppState& state, const std::string& session_id, std::string expires_at);

// Removes the record under `session_id` and hands it over.
std::optional<LocalSession> take_local_session(AppState& state, const std::string& session_id);

// Removes the record (when there is one), disconnects its channel and waits for that, then
// publishes SessionDeregistered for the id whether or not a record was removed. Blocks on the
// disconnect: call it from a worker thread.
void end_local_session(AppState& state, const std::string& session_id);

// The record's cloud session id; absent when there is no record or it is not registered yet.
std::optional<std::string> cloud_session_id_of(AppState& state, const std::string& session_id);

// A window of a record's buffer, copied out: the events whose sequence is at least `since`, at
// most `max` of them, oldest first. Absent when there is no record.
std::optional<std::vector<BufferedSessionEvent>> copy_session_events(AppState& state,
                                                                                   const std::string& session_id,
                                                                                   std::uint64_t since, std::size_t max);

// Whether the record's channel is connected; absent when there is no record.
std::optional<bool> session_connected(AppState& state, const std::string& session_id);

}  // namespace vantrel::state
