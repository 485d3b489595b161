#pragma once
// AppState: the one shared state of the process, built at start-up and shared by every tool
// body, panel route and background task. Every mutable field is a cell of its own.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/client.hpp"
#include "api/shared_records.hpp"
#include "config/config.hpp"
#include "db/auth_store.hpp"
#include "db/sqlite.hpp"
#include "platform/broadcast.hpp"
#include "platform/cell.hpp"
#include "state/artifact_event.hpp"
#include "state/session_registry.hpp"
#include "state/tool_table.hpp"

namespace vantrel::mcp {
class Peer;
}
namespace vantrel::socketio_client {
class SocketClient;
}
namespace vantrel::otel {
class PosthogEgress;
}

namespace vantrel::platform {
class Runtime;
}

namespace vantrel::state {

// The working context of one MCP session.
struct UserContext {
    std::vector<api::CandidateSummary> selection_candidates;
    std::optional<std::string> active_effort_id;
    std::optional<std::string> active_effort_name;
    std::optional<std::string> active_stage_id;
    std::optional<std::string> active_stage_name;
    std::optional<std::string> active_artifact_id;
    std::optional<std::string> active_artifact_name;
    std::optional<std::string> active_session_id;
    std::optional<std::string> installation_id;
    std::optional<std::string> client_session_id;
    std::optional<float> selection_confidence;

    bool operator==(const UserContext&) const = default;
};

// The device sign-in under way.
struct PendingDeviceFlow {
    std::string device_code;
    std::string user_code;
    std::string verification_uri;
    std::optional<std::string> verification_uri_complete;
    std::int64_t expires_at = 0;
    std::uint64_t interval = 0;
};

// The slot of the workspace event channel. Its lock is held only to look at or change the slot,
// never across a connect or a disconnect: every change that replaces or empties the channel
// (workspace activation, logout, the end of the program) starts a new turn, and a channel
// connected for a turn that is no longer the latest is disconnected instead of stored.
struct WorkspaceSocketSlot {
    std::shared_ptr<socketio_client::SocketClient> channel;
    std::uint64_t turn = 0;
};

inline constexpr std::size_t kEventChannelCapacity = 256;

using SessionEventChannel = platform::Broadcast<SessionEvent>;
using ArtifactEventChannel = platform::Broadcast<ArtifactEvent>;
using UserContextCell = platform::RwCell<UserContext>;

struct AppState {
    config::Config config;
    api::ApiClient api_client;
    std::string local_secret;
    platform::MutexCell<db::Connection> db;
    // The stored sign-in: waiters are let in in the order they came, and a refresh holds the write
    // side across its request (state/token_freshness.hpp).
    platform::FairRwCell<std::optional<db::StoredAuthTokens>> auth_tokens;
    platform::RwCell<std::optional<std::string>> active_workspace_id;
    UserContextCell user_context;
    platform::RwCell<ToolTable> tool_router;
    platform::RwCell<std::shared_ptr<mcp::Peer>> peer;
    platform::RwCell<std::optional<PendingDeviceFlow>> pending_device_flow;
    platform::MutexCell<WorkspaceSocketSlot> socket_client;
    platform::MutexCell<SessionRegistry> sessions;
    std::shared_ptr<SessionEventChannel> session_events;
    std::shared_ptr<ArtifactEventChannel> artifact_events;
    platform::MutexCell<std::unordered_map<std::string, UserContextCell>> session_contexts;
    std::shared_ptr<otel::PosthogEgress> telemetry;
    // The process runtime, for work started from tool bodies (realtime channels); set at start-up.
    platform::Runtime* runtime = nullptr;
    // Turns true when the stop begins (SIGINT or SIGTERM in the HTTP mode, the end of the input in
    // the standard-input mode). Every panel route runs under it (a cancel scope), so their backend
    // requests and token waits end at once; a database write waiting on a lock another process
    // holds gives up then, and so does every write after it.
    std::shared_ptr<std::atomic<bool>> stopping = std::make_shared<std::atomic<bool>>(false);
};

using SharedState = std::shared_ptr<AppState>;

}  // namespace vantrel::state
