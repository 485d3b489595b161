/*
 * Builds the BroadcastServices that the workspace channel uses by default, binding each of the
 * three calls to the backend client, token freshness and the local session table. The stage call
 * converts the API's stage summaries into StageRow values in the order the API returned them. The
 * notify call turns a StageAdvancedNotice into the JSON payload buffered for sessions.
 */
#include "api/stages.hpp"
#include "realtime/artifact_events.hpp"
#include "state/app_state.hpp"
#include "state/local_sessions.hpp"
#include "state/token_freshness.hpp"

namespace vantrel::realtime {

BroadcastServices backend_broadcast_services() {
    BroadcastServices services;
    services.ensure_valid_token = [](state::AppState& state) { return state::ensure_valid_token(state); };
    services.list_effort_stages = [](state::AppState& state, const std::string& token, const std::string& effort_id,
                                     const std::optional<std::string>& workspace_id) {
        // The token and the optional workspace id travel together as the request's Auth.
        auto summaries = api::api_list_effort_stages(state.api_client, api::Auth{token, workspace_id}, effort_id);
        std::vector<StageRow> rows;
        rows.reserve(summaries.size());
        // Fields are moved out of the summaries, which are discarded once the rows are built.
        for (auto& s : summaries) rows.push_back(StageRow{std::move(s.id), std::move(s.stage_name), std::move(s.status)});
        return rows;
    };
    services.notify_sessions = [](state::AppState& state, const StageAdvancedNotice& notice) {
        nlohmann::json payload = {{"effort_id", notice.effort_id},
                                  {"stage_id", notice.stage_id},
                                  {"stage_name", notice.stage_name ? nlohmann::json(*notice.stage_name) : nlohmann::json()}};
        state::buffer_stage_advanced(state, payload);
    };
    return services;
}

}  // namespace vantrel::realtime
