#include "app/startup.hpp"

#include <unistd.h>

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <cstdio>
#include <exception>
#include <iostream>
#include <system_error>

#include "app/data_folder.hpp"
#include "app/options.hpp"
#include "app/transports.hpp"
#include "config/config.hpp"
#include "core/error.hpp"
#include "core/log.hpp"
#include "db/schema.hpp"
#include "otel/posthog.hpp"
#include "panel/local_secret.hpp"
#include "platform/app_data.hpp"
#include "platform/runtime.hpp"
#include "state/app_state.hpp"
#include "tools/routers.hpp"

namespace vantrel::app {

using config::Config;
using config::kVersion;
using config::load_config;
using state::AppState;
using state::ArtifactEventChannel;
using state::SessionEventChannel;
using state::UserContextCell;
using state::kEventChannelCapacity;

std::string generate_local_secret() {
    boost::uuids::random_generator generate;  // reads the system's random source
    return boost::uuids::to_string(generate());
}

void async_main(const std::vector<std::string>& args, platform::Runtime& runtime) {
    // 1-3: options and logging.
    Options options = read_options(args);
    log::init_logging();
    log::info(log::kTarget, "vantrel-tool starting", {{"transport", options.transport}});

    // 5-8: configuration and database. The folder is closed to others and the settings are read
    // from the very config file found to be the user's own; the database is the user's own too
    // before anything is written there.
    config::ConfigSources sources = config::ConfigSources::from_process();
    DataFolder data{platform::program_data_dir(sources.app_data), panel::local_secret_dir(),
                    config::config_file_path(sources.app_data), {}};
    sources.file_text = read_settings_file(data, ::geteuid());
    Config config = load_config(sources);
    log::info(log::kTarget, "config loaded", {{"api_base_url", config.api_base_url}, {"db_path", config.db_path}});
    data.database = config.db_path;
    secure_data_folder(data, ::geteuid());
    db::Connection connection = db::open_database(config.db_path);
    log::info(log::kTarget, "database opened and migrations applied");

    // 9-11: the stored login.
    std::optional<db::StoredAuthTokens> tokens = db::load_auth_tokens(connection);
    std::optional<std::string> workspace_id = db::read_active_workspace_id(connection);
    if (tokens) {
        log::info(log::kTarget, "existing auth token loaded from database");
    } else {
        log::info(log::kTarget, "no auth token found — user needs to run vantrel_login");
    }

    // 12: the backend client.
    api::ApiClient client = api::new_api_client(config.api_base_url, config.request_timeout_seconds, config.anon_id);

    // 13-14: every tool is live from the start.
    state::ToolTable router = tools::build_base_tool_router();
    state::ToolTable workspace_router = tools::build_workspace_tool_router();
    for (const state::ToolEntry* entry : workspace_router.entries()) state::insert_route(router, *entry);
    if (workspace_id) log::info(log::kTarget, "persisted workspace found — all tools available at startup");

    // 15-17: channels, secret, telemetry.
    auto session_events = std::make_shared<SessionEventChannel>(kEventChannelCapacity);
    auto artifact_events = std::make_shared<ArtifactEventChannel>(kEventChannelCapacity);
    std::string secret = generate_local_secret();
    auto telemetry =
        otel::init_posthog_egress(config.posthog_api_key, config.posthog_host, config.posthog_logs_enabled);

    // 18: the shared state.
    auto state = std::make_shared<AppState>(AppState{
        .config = std::move(config),
        .api_client = std::move(client),
        .local_secret = std::move(secret),
        .db = platform::MutexCell<db::Connection>(std::move(connection)),
        .auth_tokens = platform::FairRwCell<std::optional<db::StoredAuthTokens>>(std::move(tokens)),
        .active_workspace_id = platform::RwCell<std::optional<std::string>>(std::move(workspace_id)),
        .user_context = UserContextCell(),
        .tool_router = platform::RwCell<state::ToolTable>(std::move(router)),
        .peer = {},
        .pending_device_flow = {},
        .socket_client = {},
        .sessions = {},
        .session_events = std::move(session_events),
        .artifact_events = std::move(artifact_events),
        .session_contexts = {},
        .telemetry = std::move(telemetry),
        .runtime = &runtime,
    });
    // From the stop on, a database write waiting on a lock another process holds gives up at once
    // with the busy error it meets at the end of its time-out, and so does every write queued
    // behind it: the stop never waits on the database.
    state->db.lock([&](db::Connection& connection) { connection.give_up_waiting_when(state->stopping); });

    // 19: the transports take over from here; whichever way they end, the state lets go of the
    // realtime channel before the runtime ends.
    try {
        if (options.transport == "http") {
            run_http_mode(state, options.port, runtime);
        } else {
            serve_stdio(state, runtime);
        }
    } catch (...) {
        release_socket_at_exit(*state);
        throw;
    }
    release_socket_at_exit(*state);
    // The program stops: telemetry still queued is dropped, a send under way is cut short.
    if (state->telemetry) state->telemetry->stop();
}

int run_main(const std::vector<std::string>& args) {
    if (wants_version(args)) {
        std::fwrite(kVersion.data(), 1, kVersion.size(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        return 0;
    }
    std::unique_ptr<platform::Runtime> runtime;
    try {
        runtime = std::make_unique<platform::Runtime>();
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "Failed building the Runtime: %s\n", e.what());
        return 101;
    }
    try {
        async_main(args, *runtime);
    } catch (const Error& e) {
        runtime->shutdown();
        std::string text = "Error: " + e.report() + "\n";
        std::fwrite(text.data(), 1, text.size(), stderr);
        return 1;
    } catch (const std::exception& e) {
        runtime->shutdown();
        std::fprintf(stderr, "Error: %s\n", e.what());
        return 1;
    }
    runtime->shutdown();
    return 0;
}

}  // namespace vantrel::app
