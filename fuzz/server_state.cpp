#include "server_state.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/log.hpp"
#include "db/auth_store.hpp"
#include "support/app_state.hpp"
#include "support/stdio_session.hpp"
#include "support/temp_dir.hpp"
#include "unit/tools/live_router.hpp"

namespace vantrel::fuzz {

namespace {

// Every request gives up after this long; a refused connection fails long before.
constexpr std::uint64_t kRequestTimeoutSeconds = 1;

// The folder of the process's own files, inside the run's temporary folder. It is the
// application-data folder too, so that nothing a tool looks at there lies outside the run.
const testing::TempDir& process_dir() {
    // Lives as long as the process: the fuzzer ends it with exit(), never by returning.
    static const testing::TempDir* dir = [] {
        log::install_for_testing(*log::Filter::parse("trace"), false, [](std::string_view, void*) {}, nullptr);
        auto* made = new testing::TempDir();
        ::setenv("APPDATA", made->str().c_str(), 1);
        return made;
    }();
    return *dir;
}

// The files of a signed-in program (a sign-in that does not expire, an active workspace), made
// once and copied for each state: a new database takes far longer to make than to copy.
const testing::TempDir& signed_in_files() {
    static const testing::TempDir* dir = [] {
        process_dir();
        auto* made = new testing::TempDir();
        testing::store_sign_in(*made, "fuzz-token", "ws-fuzz");
        return made;
    }();
    return *dir;
}

// A state and the folder of its files, which goes after the state does.
struct StateInFolder {
    testing::TempDir dir;
    state::SharedState state;
};

}  // namespace

const state::SharedState& server_state() {
    static const state::SharedState state = testing::make_app_state(process_dir());
    return state;
}

state::SharedState signed_in_state() {
    static const state::ToolTable* every_tool = new state::ToolTable(tools::live_router());
    const testing::TempDir& files = signed_in_files();

    auto held = std::make_shared<StateInFolder>();
    std::filesystem::copy(files.path() / "vantrel-tool", held->dir.path() / "vantrel-tool",
                          std::filesystem::copy_options::recursive);
    held->state = testing::make_app_state(held->dir);
    state::AppState& app = *held->state;
    // One client for every state: the same refusing address, the short time-out.
    static const api::ApiClient* client =
        new api::ApiClient(api::new_api_client(app.config.api_base_url, kRequestTimeoutSeconds, ""));
    app.api_client = *client;
    // What start-up reads from the database.
    app.db.lock([&](db::Connection& connection) {
        app.auth_tokens.set(db::load_auth_tokens(connection));
        app.active_workspace_id.set(db::read_active_workspace_id(connection));
    });
    app.tool_router.set(*every_tool);
    app.user_context.set(state::UserContext{
        .active_effort_id = "effort-fuzz",
        .active_effort_name = "Fuzz effort",
        .active_stage_id = "stage-fuzz",
        .active_stage_name = "Fuzz stage",
        .active_artifact_id = "artifact-fuzz",
        .active_artifact_name = "Fuzz artifact",
    });
    return state::SharedState(held, held->state.get());
}

mcp::Executor worker_pool() {
    static boost::asio::thread_pool* pool = new boost::asio::thread_pool(4);
    return [](std::function<void()> work) { boost::asio::post(*pool, std::move(work)); };
}

}  // namespace vantrel::fuzz
