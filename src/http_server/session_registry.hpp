#pragma once
// The registry of sessions that the status panel shows, and the events that announce its changes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

namespace vantrel::socketio_client {
class SocketClient;
}

namespace vantrel::http_server {

// One session of the registry: an HTTP-mode MCP client session or a registered agent session.
struct LocalAgentSession {
    std::optional<std::string> cloud_session_id;
    std::optional<std::string> effort_id;
    std::optional<std::string> effort_name;
    std::optional<std::string> stage_id;
    std::optional<std::string> stage_name;
    std::optional<std::int64_t> stage_index;
    std::optional<std::int64_t> stage_total;
    std::optional<std::string> expires_at;
    std::optional<std::string> tab_nonce;
    std::uint64_t event_counter = 0;
    std::shared_ptr<socketio_client::SocketClient> socket_client;
    bool connected = false;
    bool mcp_connected = false;
    bool has_socket_events = false;
    bool waiting_for_prompt = false;
};

using SessionRegistry = std::unordered_map<std::string, LocalAgentSession>;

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

}  // namespace vantrel::http_server
