/*
 * Builds the agent-session channel's authentication, routes each event it delivers into the
 * session's record, and opens the socket. connect_agent_session_socket gives the client builder
 * the first payload, a refresher that fetches a currently valid token for every later connection,
 * and one handler for all events, which hands each to on_agent_session_event; both callbacks reach
 * the state only through a weak reference.
 */
#include "realtime/agent_session_channel.hpp"

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "realtime/connect_wait.hpp"
#include "state/app_state.hpp"
#include "state/local_sessions.hpp"
#include "state/token_freshness.hpp"

namespace vantrel::realtime {

using socketio_client::AuthPayload;
using socketio_client::ChannelHandle;
using socketio_client::ClientBuilder;
using socketio_client::ClientOptions;
using socketio_client::Event;
using socketio_client::Payload;
using socketio_client::SocketClient;

AuthPayload agent_session_auth(const std::string& cloud_session_id, const std::string& token,
                               const std::optional<std::string>& workspace_id) {
    AuthPayload auth{{"session_id", cloud_session_id}, {"token", token}};
    // The workspace_id key is left out entirely, not sent as null, when no workspace is active.
    if (workspace_id) auth.emplace("workspace_id", *workspace_id);
    return auth;
}

void on_agent_session_event(state::AppState& state, const std::string& local_session_id, const Event& event,
                            const Payload& payload) {
    switch (event.kind) {
        case Event::Kind::Named:
        case Event::Kind::Message: {
            // Only an argument list has a first argument; any other payload kind, binary data
            // among them, is buffered as JSON null.
            const nlohmann::json* first = payload.kind() == Payload::Kind::Arguments ? payload.first_argument() : nullptr;
            state::buffer_session_event(state, local_session_id,
                                        event.kind == Event::Kind::Message ? std::string("message") : event.name,
                                        first ? *first : nlohmann::json());
            return;
        }
        // Close and error differ only in the reason recorded; a later Connect event marks the
        // session connected again.
        case Event::Kind::Close: state::mark_session_socket_closed(state, local_session_id, "close"); return;
        case Event::Kind::Error: state::mark_session_socket_closed(state, local_session_id, "error"); return;
        case Event::Kind::Connect: state::mark_session_socket_reconnected(state, local_session_id); return;
    }
}

std::shared_ptr<SocketClient> connect_agent_session_socket(const std::shared_ptr<state::AppState>& state,
                                                           const std::string& local_session_id,
                                                           const std::string& cloud_session_id, const std::string& token,
                                                           const std::optional<std::string>& workspace_id,
                                                           const ClientOptions& options) {
    // Checked before anything is built, since the builder is given the runtime itself.
    if (state->runtime == nullptr) throw Error("no runtime to run the agent-session channel on");
    // The handlers hold a weak reference: a channel left running never keeps the state alive.
    std::weak_ptr<state::AppState> weak = state;
    ClientBuilder builder(*state->runtime, state->api_client.base_url);
    builder.options(options);
    builder.auth(agent_session_auth(cloud_session_id, token, workspace_id));
    builder.refresh_auth([weak, cloud_session_id, workspace_id] {
        auto live = weak.lock();
        // With the state gone there is no token to fetch, so the refresh throws instead of
        // returning a payload.
        if (!live) throw Error("the program is stopping");
        return agent_session_auth(cloud_session_id, state::ensure_valid_token(*live), workspace_id);
    });
    builder.on_any([weak, local_session_id](const Event& event, const Payload& payload, ChannelHandle) {
        // Events arriving after the state is gone are dropped.
        if (auto live = weak.lock()) on_agent_session_event(*live, local_session_id, event, payload);
    });
    return builder.connect(stop_with_the_caller());
}

}  // namespace vantrel::realtime
