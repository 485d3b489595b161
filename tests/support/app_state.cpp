/*
 * Builds a shared AppState for in-process tests whose database file lies inside the given
 * temporary folder, so each test gets a state and database of its own.
 */
#include "support/app_state.hpp"

#include "db/schema.hpp"

namespace vantrel::testing {

state::SharedState make_app_state(const TempDir& dir) {
    config::Config config;
    config.api_base_url = "http://127.0.0.1:9";
    config.db_path = dir.str() + "/vantrel-tool/state.db";
    // The database is opened before the state is built, so the connection exists when it is moved
    // into the MutexCell; the copied config keeps the same db_path.
    auto connection = db::open_database(config.db_path);
    // Designated initializers must follow AppState's member order; sign-in tokens, workspace,
    // peer, sessions and telemetry start empty or null.
    return std::make_shared<state::AppState>(state::AppState{
        .config = config,
        .api_client = api::new_api_client(config.api_base_url, 30, ""),
        .local_secret = "0b5d3c2e-1f4a-4e8b-9c7d-6a5b4c3d2e1f",
        .db = platform::MutexCell<db::Connection>(std::move(connection)),
        .auth_tokens = {},
        .active_workspace_id = {},
        .user_context = state::UserContextCell(),
        .tool_router = platform::RwCell<state::ToolTable>(state::ToolTable()),
        .peer = {},
        .pending_device_flow = {},
        .socket_client = {},
        .sessions = {},
        .session_events = std::make_shared<state::SessionEventChannel>(state::kEventChannelCapacity),
        .artifact_events = std::make_shared<state::ArtifactEventChannel>(state::kEventChannelCapacity),
        .session_contexts = {},
        .telemetry = nullptr,
    });
}

}  // namespace vantrel::testing
