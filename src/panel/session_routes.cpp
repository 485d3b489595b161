/*
 * Serves the session routes over the registry of local sessions, reading and writing it only
 * inside state.sessions's lock. Backend calls go through relay, which supplies the panel's auth,
 * and they run with the registry lock released. The list route first reaps expired sessions and
 * then lists the rest. The artifacts route copies the session's effort and stage out under the
 * lock, then asks the backend. Linking a session to an effort has these steps: check the link,
 * fetch the effort, check again and write under the lock, announce the change, then update the
 * session's working context.
 */
#include "panel/session_routes.hpp"

#include <chrono>
#include <variant>

#include "api/artifacts.hpp"
#include "api/efforts.hpp"
#include "http_server/json_body.hpp"
#include "panel/panel_answers.hpp"
#include "panel/session_sweep.hpp"

namespace vantrel::panel {

using http_server::Request;
using http_server::Response;
using http_server::read_json_record;
using state::LocalSession;
using state::SessionEvent;
using state::SessionRegistry;
using state::SessionSnapshot;
using state::SessionUpdated;
using state::instant_of;
using state::snapshot_of;

namespace {

constexpr std::string_view kSessionNotFound = "session not found";
constexpr std::string_view kNoStageContext = "session has no stage context";
constexpr std::string_view kLinkedElsewhere = "session already linked to a different effort";

// What the link route finds under the registry's lock.
enum class Link { Missing, Same, Other, Unlinked };

// Classifies the session for a requested effort. With a session linked to "e1", a request for "e1"
// gives Same and one for "e2" gives Other. A session with no effort gives Unlinked, and an unknown
// id gives Missing.
Link link_of(const SessionRegistry& registry, const std::string& id, const std::string& effort_id) {
    auto it = registry.find(id);
    if (it == registry.end()) return Link::Missing;
    if (!it->second.effort_id) return Link::Unlinked;
    return *it->second.effort_id == effort_id ? Link::Same : Link::Other;
}

// A nullopt result means go on and link. Same answers ok, so repeating a set-effort for the effort
// already linked succeeds without a backend call.
std::optional<Response> answer_for(Link link) {
    switch (link) {
        case Link::Missing: return error_answer(404, kSessionNotFound);
        case Link::Same: return ok_answer();
        case Link::Other: return error_answer(409, kLinkedElsewhere);
        case Link::Unlinked: return std::nullopt;
    }
    // Reached only by a value outside the four enumerators.
    return std::nullopt;
}

}  // namespace

std::vector<SessionListEntry> collect_session_list_entries(const SessionRegistry& registry) {
    // Each record gives exactly one entry; buffered_events is the count of events the record
    // holds.
    std::vector<SessionListEntry> entries;
    entries.reserve(registry.size());
    for (const auto& [id, r] : registry) {
        entries.push_back(SessionListEntry{id, r.mcp_connected, r.cloud_session_id, r.effort_id, r.effort_name,
                                           r.stage_id, r.stage_name, r.stage_index, r.stage_total, r.connected,
                                           r.expires_at, r.events.size(), r.tab_nonce});
    }
    return entries;
}

Response list_sessions(state::AppState& state) {
    // warn_unparseable is false, so listing does not repeat the sweep's warning about unreadable
    // expiries. This call blocks on the closes of expired sessions' connections.
    remove_expired_sessions(state, instant_of(std::chrono::system_clock::now()), false);
    std::vector<SessionListEntry> entries =
        state.sessions.lock([](const SessionRegistry& registry) { return collect_session_list_entries(registry); });
    return json_answer(200, entries);
}

Response get_session_artifacts(state::AppState& state, const std::string& id) {
    std::optional<std::pair<std::string, std::string>> place;
    // Only the effort and stage ids leave the lock, so the backend call below runs without holding
    // the registry. The found flag and place tell two 404s apart: an unknown session, and a
    // session without both an effort and a stage.
    bool found = state.sessions.lock([&](const SessionRegistry& registry) {
        auto it = registry.find(id);
        if (it == registry.end()) return false;
        if (it->second.effort_id && it->second.stage_id) place.emplace(*it->second.effort_id, *it->second.stage_id);
        return true;
    });
    if (!found) return error_answer(404, kSessionNotFound);
    if (!place) return error_answer(404, kNoStageContext);
    return relay(state, [&](const PanelAuth& panel) {
        return json_answer(200, api::api_list_stage_artifacts(state.api_client, panel.auth, place->first, place->second));
    });
}

Response set_session_effort(state::AppState& state, const std::string& id, const Request& request) {
    // A body that cannot be read as SetEffortBody is answered with the refusal that
    // read_json_record built.
    auto body = read_json_record<SetEffortBody>(request);
    if (auto* refusal = std::get_if<Response>(&body)) return std::move(*refusal);
    const std::string effort_id = std::get<SetEffortBody>(body).effort_id;

    return relay(state, [&](const PanelAuth& panel) -> Response {
        // The first check answers a missing, already linked or elsewhere-linked session before any
        // backend call.
        Link first = state.sessions.lock([&](const SessionRegistry& r) { return link_of(r, id, effort_id); });
        if (auto answer = answer_for(first)) return std::move(*answer);

        // The effort is fetched outside the lock. Its name is what gets stored on the session and
        // in its context.
        api::Effort effort = api::api_get_effort(state.api_client, panel.auth, effort_id);

        // The link is checked again under the lock that writes it: a request for another effort
        // that got there first wins, and this one answers as the first check would have.
        std::optional<SessionSnapshot> snapshot;
        Link second = state.sessions.lock([&](SessionRegistry& registry) {
            Link link = link_of(registry, id, effort_id);
            if (link != Link::Unlinked) return link;
            // at() cannot miss here: link_of found the id under this same lock.
            LocalSession& record = registry.at(id);
            record.effort_id = effort_id;
            record.effort_name = effort.name;
            // The stage fields are cleared, so no stage from before the link is listed with the
            // new effort.
            record.stage_id.reset();
            record.stage_name.reset();
            record.stage_index.reset();
            record.stage_total.reset();
            // The snapshot is taken under the lock, so the event carries exactly what was written.
            snapshot = snapshot_of(id, record);
            return link;
        });
        if (auto answer = answer_for(second)) return std::move(*answer);

        // snapshot is set here: the second check returned Unlinked, the only path that fills it.
        state.session_events->send(SessionEvent{SessionUpdated{std::move(*snapshot)}});

        // The context cell is looked up under the map's lock and written after that lock is
        // released. A session with no context entry gets no update, and the answer is still ok.
        std::optional<state::UserContextCell> context =
            state.session_contexts.lock([&](std::unordered_map<std::string, state::UserContextCell>& contexts) {
                auto it = contexts.find(id);
                return it == contexts.end() ? std::nullopt : std::optional<state::UserContextCell>(it->second);
            });
        if (context) {
            context->write([&](state::UserContext& c) {
                c.active_effort_id = effort_id;
                c.active_effort_name = effort.name;
            });
        }
        return ok_answer();
    });
}

}  // namespace vantrel::panel
