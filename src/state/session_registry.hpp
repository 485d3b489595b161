#pragma once
// The registry of sessions that the status panel shows, and the events that announce its changes.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace vantrel::socketio_client {
class SocketClient;
}

namespace vantrel::state {

// One event buffered for an agent session, waiting to be polled.
struct BufferedSessionEvent {
    std::string event_type;  // the event's name; "message" for the channel's default event
    nlohmann::json payload;  // its first argument; null when it carried none, or binary data
    std::uint64_t sequence = 0;
};

// At most this many events stay buffered per session; the oldest go first.
inline constexpr std::size_t kSessionEventBufferLimit = 1000;

// One session of the registry: an HTTP-mode MCP client session or a registered agent session,
// under the local session id of its MCP connection.
struct LocalSession {
    std::optional<std::string> cloud_session_id;
    std::optional<std::string> effort_id;
    std::optional<std::string> effort_name;
    std::optional<std::string> stage_id;
    std::optional<std::string> stage_name;
    std::optional<std::int64_t> stage_index;
    std::optional<std::int64_t> stage_total;
    std::optional<std::string> expires_at;
    std::optional<std::string> tab_nonce;
    std::deque<BufferedSessionEvent> events;  // oldest first, consecutive sequences
    std::uint64_t sequence_counter = 0;       // the sequence the next buffered event gets
    std::shared_ptr<socketio_client::SocketClient> socket;  // the agent session's own channel
    bool connected = false;
    bool mcp_connected = false;
    bool has_socket_events = false;
    bool waiting_for_prompt = false;
};

using SessionRegistry = std::unordered_map<std::string, LocalSession>;

// A copy of one registry entry as the panel's session stream shows it.
struct SessionSnapshot {
    std::string session_id;
    bool mcp_connected = false;
    std::optional<std::string> cloud_session_id;
    std::optional<std::string> effort_id;
    std::optional<std::string> effort_name;
    std::optional<std::string> stage_id;
    std::optional<std::string> stage_name;
    std::optional<std::int64_t> stage_index;
    std::optional<std::int64_t> stage_total;
    bool connected = false;
    std::optional<std::string> expires_at;
    std::optional<std::string> tab_nonce;
    bool has_socket_events = false;
    bool waiting_for_prompt = false;
};

struct SessionRegistered {
    SessionSnapshot snapshot;
};
struct SessionUpdated {
    SessionSnapshot snapshot;
};
struct SessionDeregistered {
    std::string session_id;
};
using SessionEvent = std::variant<SessionRegistered, SessionUpdated, SessionDeregistered>;

// The snapshot of one registry entry (every text copied).
SessionSnapshot snapshot_of(const std::string& session_id, const LocalSession& record);
// One snapshot per entry, in the registry's iteration order; call with the registry's lock held.
std::vector<SessionSnapshot> collect_session_snapshots(const SessionRegistry& registry);

// JSON forms, compact, keys in declared order, an absent value written as null. They throw
// std::exception when a text cannot be written (ill-formed UTF-8).
std::string serialize_session_snapshot(const SessionSnapshot& snapshot);
// "[" the snapshots separated by "," "]".
std::string write_session_snapshot_list(const std::vector<SessionSnapshot>& snapshots);
// Registered and Updated: "type" first, then the fourteen snapshot keys (not nested);
// Deregistered: {"type":"session_deregistered","session_id":…}.
std::string serialize_session_event(const SessionEvent& event);
// "session_registered", "session_updated" or "session_deregistered".
std::string_view session_event_type(const SessionEvent& event);

// An instant with nanosecond precision: seconds since 1970-01-01T00:00:00Z and the fraction.
struct Instant {
    std::int64_t seconds = 0;
    std::uint32_t nanos = 0;
    auto operator<=>(const Instant&) const = default;
};
Instant instant_of(std::chrono::system_clock::time_point time);
// Reads RFC 3339 date-time text with any offset ("2030-01-01T00:00:00+02:00",
// "2029-12-31T22:00:00.5Z"); nullopt when the text is not such a date-time.
std::optional<Instant> parse_rfc3339(std::string_view text);
// Writes `time` in UTC as RFC 3339: seconds always, a fraction only when it is not zero (3
// digits for whole milliseconds, 6 for whole microseconds, else 9), and the offset "+00:00".
std::string format_rfc3339_utc(std::chrono::system_clock::time_point time);

// A session has expired when its expires_at is present, reads as RFC 3339 and names an instant
// at or before `now`. A record without expires_at, or with one that does not read, never expires.
bool is_session_expired(Instant now, const LocalSession& record);

}  // namespace vantrel::state
