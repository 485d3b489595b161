/*
 * Wires the workspace channel together. The full connect_workspace_socket builds a client at the
 * backend base URL, authenticates with only the workspace id and registers five handlers that
 * route events to the artifact and stage-input code. The shorter overloads fill in defaults:
 * backend services and empty options, then the runtime the state holds. Each handler captures the
 * shared state by value, so the state stays alive as long as the channel keeps its handlers.
 */
#include "realtime/workspace_channel.hpp"

#include "core/error.hpp"
#include "realtime/artifact_events.hpp"
#include "realtime/connect_wait.hpp"
#include "realtime/stage_input_events.hpp"
#include "socketio_client/socket_client.hpp"
#include "state/app_state.hpp"

namespace vantrel::realtime {

using socketio_client::ChannelHandle;
using socketio_client::ClientBuilder;
using socketio_client::ClientOptions;
using socketio_client::Payload;
using socketio_client::SocketClient;

// Uses the backend-bound services and default ClientOptions.
std::shared_ptr<SocketClient> connect_workspace_socket(platform::Runtime& runtime, const std::shared_ptr<state::AppState>& state,
                                                       std::string workspace_id) {
    return connect_workspace_socket(runtime, state, std::move(workspace_id), backend_broadcast_services(),
                                    ClientOptions{});
}

std::shared_ptr<SocketClient> connect_workspace_socket(const std::shared_ptr<state::AppState>& state,
                                                       std::string workspace_id) {
    // Without a runtime nothing could run the channel, so this fails before building a client.
    if (state->runtime == nullptr) throw Error("no runtime to run the workspace channel on");
    return connect_workspace_socket(*state->runtime, state, std::move(workspace_id));
}

std::shared_ptr<SocketClient> connect_workspace_socket(platform::Runtime& runtime, const std::shared_ptr<state::AppState>& state,
                                                       std::string workspace_id, BroadcastServices services,
                                                       const ClientOptions& options) {
    // Each handler holds one counted reference to the state; the channel releases its handlers
    // when it ends.
    ClientBuilder builder(runtime, state->api_client.base_url);
    builder.options(options);
    builder.auth({{"workspace_id", std::move(workspace_id)}});
    // The services are moved into the broadcast handler only, because no other handler needs them.
    builder.on("artifact:broadcasted", [state, services = std::move(services)](const Payload& payload, ChannelHandle) {
        on_artifact_broadcasted(payload, state, services);
    });
    // Created and updated events share one forwarder and differ only in the kind string they pass.
    builder.on("artifact:created", [state](const Payload& payload, ChannelHandle) {
        forward_artifact_event(payload, state, "artifact_created");
    });
    builder.on("artifact:updated", [state](const Payload& payload, ChannelHandle) {
        forward_artifact_event(payload, state, "artifact_updated");
    });
    builder.on("stage:input:seeded",
               [state](const Payload& payload, ChannelHandle) { on_stage_input_seeded(payload, state); });
    builder.on("stage:input:updated",
               [state](const Payload& payload, ChannelHandle) { on_stage_input_updated(payload, state); });
    // The connect blocks until the connect packet is sent, until its bound runs out or until the
    // caller's cancel flag turns true, whichever comes first.
    return builder.connect(stop_with_the_caller());
}

}  // namespace vantrel::realtime
