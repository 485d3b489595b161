#include "app/transports.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <cstdint>
#include <cstdio>

#include "app/shutdown.hpp"
#include "core/error.hpp"
#include "core/log.hpp"
#include "http_server/origin_check.hpp"
#include "http_server/server.hpp"
#include "mcp/handler.hpp"
#include "mcp/peer.hpp"
#include "mcp/stdio_transport.hpp"
#include "mcp/streamable_http.hpp"
#include "panel/local_secret.hpp"
#include "panel/panel_router.hpp"
#include "panel/session_not_found.hpp"
#include "panel/session_sweep.hpp"
#include "platform/blocking_pool.hpp"
#include "platform/runtime.hpp"
#include "realtime/workspace_channel.hpp"
#include "server/instances.hpp"
#include "server/vantrel_server.hpp"
#include "socketio_client/socket_client.hpp"
#include "state/workspace_socket.hpp"

namespace vantrel::app {

using state::AppState;
using state::SharedState;

namespace {

constexpr std::string_view kHttpTarget = "vantrel_tool::http_server";

mcp::Executor pool_executor(platform::Runtime& runtime) {
    // The pool is made by the first piece of work, not before: start-up does not wait for it.
    return [&runtime](std::function<void()> work) { boost::asio::post(runtime.blocking(), std::move(work)); };
}

// The event loop: requests that never wait are answered there, whatever the pool's threads are
// waiting on.
mcp::Executor loop_executor(platform::Runtime& runtime) {
    return [&runtime](std::function<void()> work) { boost::asio::post(runtime.io(), std::move(work)); };
}

// The lane of what keeps the server in control: a session's handler is let go of there (its
// clean-up closes the session's realtime connection, a bounded wait), never behind tool bodies
// or panel routes, and never on the thread that lets go of it, which may be an event-loop thread:
// when the lane can start no thread, the runtime's spare thread takes it.
mcp::Executor control_executor(platform::Runtime& runtime) {
    return [&runtime](std::function<void()> work) { runtime.post_control(std::move(work)); };
}

// The stop starts at once on a thread of the control lane; when the lane has none to give, on
// the thread that saw the signal (nothing in the stop waits).
void run_stop(platform::Runtime& runtime, std::function<void()> stop) {
    platform::BlockingPool::Work work(std::move(stop));
    if (!runtime.control().try_start(work)) work();
}

// Adds the tools registered with state::set_extra_tools to the live router.
void add_extra_tools(const SharedState& state) {
    state->tool_router.write([](state::ToolTable& table) { state::add_extra_tools(table); });
}

void write_secret_line(const std::string& secret) {
    std::string line = "VANTREL_LOCAL_SECRET=" + secret + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

}  // namespace

void connect_socket_at_startup(const SharedState& state, platform::Runtime& runtime) {
    connect_socket_at_startup(state, [&](const std::string& workspace_id) {
        return realtime::connect_workspace_socket(runtime, state, workspace_id);
    });
}

void connect_socket_at_startup(const SharedState& state, const WorkspaceConnect& connect) {
    // The turn first, then the workspace: an activation sets the workspace before it begins its
    // turn, so a channel for a workspace read before an activation always yields to it.
    const std::uint64_t turn = state::current_workspace_socket_turn(*state);
    std::optional<std::string> workspace_id = state->active_workspace_id.get();
    if (!workspace_id) return;
    try {
        std::shared_ptr<socketio_client::SocketClient> client = connect(*workspace_id);
        // Tool calls are served during this connect: a workspace activation (or a logout) begun
        // meanwhile decides the slot, and this channel is closed, never merely let go.
        if (auto left_over = state::store_workspace_socket(*state, turn, client, state::WhenOccupied::yield))
            left_over->disconnect();
        log::info(log::kTarget, "Socket.IO client connected at startup");
    } catch (const std::exception& e) {
        log::warn(log::kTarget, std::string("Socket.IO client failed to connect at startup (non-fatal): ") + e.what());
    }
}

void release_socket_at_exit(AppState& state) {
    // A new turn: an activation still connecting disconnects its channel instead of storing it.
    std::shared_ptr<socketio_client::SocketClient> channel = state::begin_workspace_socket_turn(state).previous;
    // Released outside the lock: a channel's last handle takes its handlers with it.
    channel.reset();
}

void serve_stdio(const SharedState& state, platform::Runtime& runtime) {
    add_extra_tools(state);
    state::VantrelServer server = server::make_stdio_server_instance(state);
    mcp::StdioService service(server::make_request_handler(std::move(server)), pool_executor(runtime), {},
                              loop_executor(runtime), control_executor(runtime));
    service.start(
        [&] {
            log::info(log::kTarget, "MCP handshake complete — server is running");
            state->peer.set(service.peer());
        },
        // The end of the input is the stop of this mode.
        [stopping = state->stopping] { stopping->store(true); });
    service.wait_for_handshake();
    connect_socket_at_startup(state, runtime);
    mcp::QuitReason reason = service.wait();
    log::info(log::kTarget, "MCP connection closed",
              {{"reason", reason == mcp::QuitReason::Closed ? "Closed" : "Cancelled"}});
}

mcp::StreamableHttpService make_mcp_service(const SharedState& state, platform::Runtime* runtime) {
    return mcp::StreamableHttpService(
        [state] { return server::make_request_handler(server::make_server_instance(state)); }, {},
        runtime ? pool_executor(*runtime) : mcp::Executor(), runtime ? control_executor(*runtime) : mcp::Executor());
}

http_server::Handler http_application(const SharedState& state, mcp::StreamableHttpService& service,
                                      std::uint16_t port) {
    http_server::Handler mcp_service = [inner = service.handler(), rewrite = panel::rewrite_session_not_found()](
                                           http_server::Request request, http_server::Responder respond) {
        rewrite(std::move(request), std::move(respond), inner);
    };
    http_server::Router router = panel::build_panel_router(state);
    router.nest("/mcp", std::move(mcp_service));
    return http_server::with_host_and_origin_check(std::move(router).into_handler(), port);
}

void serve_http(const SharedState& state, std::uint16_t port, platform::Runtime& runtime) {
    panel::spawn_session_sweep(state, runtime);

    mcp::StreamableHttpService service = make_mcp_service(state, &runtime);

    // Requests are read, routed and, when they never wait, answered on the event-loop thread
    // that read them, without a hop to another thread; the MCP service hands tool calls that may
    // wait to the pool, the panel routes over the backend go to the panel lane, the others to
    // the control lane.
    http_server::HttpServer server(runtime.io(), [](std::function<void()> work) { work(); });
    server.bind(port);
    std::uint16_t bound = server.port();
    log::info(kHttpTarget, "HTTP MCP server listening on 127.0.0.1:" + std::to_string(bound),
              {{"port", std::to_string(bound)}});

    // The signals are watched before the secret file exists. The stop cancels what the panel
    // routes wait on (their backend requests and token waits) and the database waits as it
    // cancels the MCP sessions.
    ShutdownSignal shutdown(
        runtime.io(), [&runtime](std::function<void()> stop) { run_stop(runtime, std::move(stop)); }, bound,
        [&service, &state] {
            state->stopping->store(true);
            service.cancel();
        },
        [&server] { server.stop(); });
    http_server::Handler application = http_application(state, service, bound);
    // Serving starts once the file is written, and neither happens once the stop has begun.
    shutdown.open_unless_stopped([&] {
        try {
            panel::write_local_secret_file(bound, state->local_secret);
        } catch (const Error& e) {
            log::warn(kHttpTarget, "failed to persist local secret file (non-fatal): " + e.message());
        }
        server.start(std::move(application));
    });
    shutdown.wait();
    server.wait();
}

void run_http_mode(const SharedState& state, std::uint16_t port, platform::Runtime& runtime) {
    write_secret_line(state->local_secret);
    connect_socket_at_startup(state, runtime);
    add_extra_tools(state);
    serve_http(state, port, runtime);
}

}  // namespace vantrel::app
