/*
 * Fills a BroadcastServices with lambdas that reach the backend. The token check goes to
 * server::ensure_valid_token with the app state. The stage listing calls the effort-stages API
 * with that token and workspace and converts each summary into a StageRow. The session notice is
 * accepted and dropped.
 */
#include "api/stages.hpp"
#include "app/state.hpp"
#include "server/token_freshness.hpp"
#include "socketio_client/artifact_events.hpp"

namespace vantrel::socketio_client {

BroadcastServices backend_broadcast_services() {
    BroadcastServices services;
    services.ensure_valid_token = [](app::AppState& state) { return server::ensure_valid_token(state); };
    services.list_effort_stages = [](app::AppState& state, const std::string& token, const std::string& effort_id,
                                     const std::optional<std::string>& workspace_id) {
        auto summaries = api::api_list_effort_stages(state.api_client, api::Auth{token, workspace_id}, effort_id);
        std::vector<StageRow> rows;
        rows.reserve(summaries.size());
        // The summaries are a local result, so their strings are moved into the rows rather than
        // copied, keeping the id, stage name and status order of StageRow.
        for (auto& s : summaries) rows.push_back(StageRow{std::move(s.id), std::move(s.stage_name), std::move(s.status)});
        return rows;
    };
    // The session records hold no event buffer yet, so there is nothing to append the notice to.
    services.notify_sessions = [](app::AppState&, const StageAdvancedNotice&) {};
    return services;
}

}  // namespace vantrel::socketio_client
