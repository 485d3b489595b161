// In-process figures of the MCP path: tools/list over a full-size catalogue, and what the
// protocol layer and the server core add to one tool call, directly and over HTTP with 1 and
// 50 sessions.

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <future>

#include "db/schema.hpp"
#include "http_server/server.hpp"
#include "mcp/dispatcher.hpp"
#include "mcp/handler.hpp"
#include "mcp/jsonrpc.hpp"
#include "mcp/streamable_http.hpp"
#include "mcp_http_connection.hpp"
#include "platform/blocking_pool.hpp"
#include "platform/runtime.hpp"
#include "server/instances.hpp"
#include "state/app_state.hpp"
#include "state/tool_list.hpp"
#include "toolkit/tool_call.hpp"

namespace {

using nlohmann::json;
using namespace vantrel;

// A schema of the size the catalogue's tools have: a handful of described fields.
std::shared_ptr<const json> schema_for(int i) {
    // Even field indices get type "string" and are required; odd ones accept string or null and
    // are optional. For example, f=0 gives a required "string", f=1 gives an optional
    // ["string","null"], so field_0, field_2 and field_4 are required. The tool index in each
    // description makes every schema distinct.
    json properties = json::object();
    json required = json::array();
    for (int f = 0; f < 6; ++f) {
        std::string name = "field_" + std::to_string(f);
        properties[name] = {{"type", f % 2 ? json::array({"string", "null"}) : json("string")},
                            {"description", "The " + name + " of tool " + std::to_string(i) + ", as the backend names it; omit to use the active context."}};
        if (f % 2 == 0) required.push_back(name);
    }
    return std::make_shared<const json>(json{{"$schema", "https://json-schema.org/draft/2020-12/schema"},
                                             {"title", "Tool" + std::to_string(i) + "Input"},
                                             {"type", "object"},
                                             {"properties", properties},
                                             {"required", required}});
}

state::SharedState make_state(int tools) {
    // The static counter, together with the process id, gives each call its own directory and
    // database within one run.
    static int counter = 0;
    auto dir = std::filesystem::temp_directory_path() / ("vantrel-bench-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    config::Config config;
    config.db_path = (dir / "state.db").string();
    auto connection = db::open_database(config.db_path);
    state::ToolTable table;
    const char* hidden[] = {"list_effort_stages", "poll_session_events", "register_agent_session", "heartbeat_agent_session",
                            "deregister_agent_session", "create_effort_from_version", "promote_user_flow_to_workspace"};
    // With 99 tools, indices 0 to 6 take the seven names in hidden, index 7 becomes "noop", and 8
    // to 98 become 91 "tool_number_" tools. Every tool has a 400-character description and the
    // same handler returning {"ok": true}.
    for (int i = 0; i < tools; ++i) {
        std::string name = i < 7 ? hidden[i] : "tool_number_" + std::to_string(i);
        if (i == 7) name = "noop";
        table.add_entry(toolkit::raw_tool(name, std::string(400, 'd'), schema_for(i),
                                          [](toolkit::ToolCall&, const json&) { return state::ToolResult::text(R"({"ok": true})"); }));
    }
    // The designated initializers must follow the declaration order of AppState's members.
    return std::make_shared<state::AppState>(state::AppState{
        .config = config,
        .api_client = api::new_api_client("http://127.0.0.1:9", 30, ""),
        .local_secret = "s",
        .db = platform::MutexCell<db::Connection>(std::move(connection)),
        .auth_tokens = {},
        .active_workspace_id = {},
        .user_context = state::UserContextCell(),
        .tool_router = platform::RwCell<state::ToolTable>(std::move(table)),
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

void BM_ToolsList99(benchmark::State& bench) {
    auto state = make_state(99);
    std::size_t size = 0;
    for (auto _ : bench) {
        // The state is built once outside the loop, so only the building of the answer is timed.
        // The bytes counter keeps the size of the last answer.
        std::shared_ptr<const std::string> answer = state::tools_list_answer(*state);
        size = answer->size();
        benchmark::DoNotOptimize(answer);
    }
    bench.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_ToolsList99)->Unit(benchmark::kMicrosecond);

// One tools/call line in, one answer line out, on the calling thread: parsing, look-up, the
// call context, the result's JSON, the answer's framing.
void BM_ToolCallInline(benchmark::State& bench) {
    auto state = make_state(99);
    // The runner lambda calls each task at once on the calling thread, so no thread hop enters the
    // figure.
    auto dispatcher = std::make_shared<mcp::Dispatcher>(server::make_request_handler(server::make_stdio_server_instance(state)),
                                                        [](std::function<void()> f) { f(); });
    // The arguments fill field_0, field_2 and field_4, the required fields of noop's schema
    // (schema_for(7)).
    const std::string line = R"({"jsonrpc":"2.0","id":42,"method":"tools/call","params":{"name":"noop","arguments":{"field_0":"a","field_2":"b","field_4":"c"}}})";
    for (auto _ : bench) {
        // The message is parsed inside the loop because dispatch takes it by move. std::get throws
        // if the line parses to anything but a request.
        auto message = mcp::parse_message(line);
        std::string out;
        dispatcher->dispatch(std::get<mcp::IncomingRequest>(std::move(message)), nullptr, nullptr,
                             [&](mcp::JsonPieces answer) { out = mcp::joined(answer); }, {});
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ToolCallInline)->Unit(benchmark::kMicrosecond);

// The same with the hop to a worker thread that the standard-input transport makes.
void BM_ToolCallOnWorker(benchmark::State& bench) {
    auto state = make_state(99);
    // Work goes to a pool of four threads. Each iteration blocks on its own promise, which can be
    // set only once, so only one call is ever outstanding.
    boost::asio::thread_pool pool(4);
    auto dispatcher = std::make_shared<mcp::Dispatcher>(
        server::make_request_handler(server::make_stdio_server_instance(state)),
        [&](std::function<void()> f) { boost::asio::post(pool, std::move(f)); });
    const std::string line = R"({"jsonrpc":"2.0","id":42,"method":"tools/call","params":{"name":"noop","arguments":{}}})";
    for (auto _ : bench) {
        std::promise<std::string> done;
        auto message = mcp::parse_message(line);
        dispatcher->dispatch(std::get<mcp::IncomingRequest>(std::move(message)), nullptr, nullptr,
                             [&](mcp::JsonPieces answer) { done.set_value(mcp::joined(answer)); }, {});
        benchmark::DoNotOptimize(done.get_future().get());
    }
    // The join waits for any queued work before the pool and the state are destroyed.
    pool.join();
}
BENCHMARK(BM_ToolCallOnWorker)->Unit(benchmark::kMicrosecond);


void BM_HttpToolCall(benchmark::State& bench) {
    // range(0) is the session count, 1 or 50 from the Arg calls below.
    const int sessions = static_cast<int>(bench.range(0));
    auto state = make_state(99);
    platform::Runtime runtime;
    mcp::StreamableHttpService service([state] { return server::make_request_handler(server::make_server_instance(state)); });
    // The server handles sockets on the runtime's io context and posts request work to its
    // blocking pool. bind(0) takes a free port, which port() then reports.
    http_server::HttpServer http(runtime.io(), [&](std::function<void()> f) { boost::asio::post(runtime.blocking(), std::move(f)); });
    http.bind(0);
    http.start(service.handler());

    std::vector<std::unique_ptr<McpHttpConnection>> connections;
    std::vector<std::string> ids;
    for (int i = 0; i < sessions; ++i) {
        connections.push_back(std::make_unique<McpHttpConnection>(http.port()));
        auto [head, body] = connections.back()->post(R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{}})", "");
        // The session id is found by a case-sensitive search for the lower-case header followed by
        // one space, and then 36 characters are taken past the 16-character prefix. This depends
        // on the server writing the header in exactly that form.
        auto at = head.find("mcp-session-id: ");
        ids.push_back(head.substr(at + 16, 36));
    }
    const std::string call = R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"noop","arguments":{}}})";
    std::size_t i = 0;
    for (auto _ : bench) {
        // Sessions are used round robin: with 50, iteration 49 uses session 49 and iteration 50
        // returns to session 0. Calls stay sequential, so sessions never overlap on the client
        // side.
        std::size_t s = i++ % ids.size();
        auto answer = connections[s]->post(call, ids[s]);
        benchmark::DoNotOptimize(answer);
    }
    // Teardown order: the client sockets close first, then the service is cancelled, then the
    // server is stopped and waited on.
    connections.clear();
    service.cancel();
    http.stop();
    http.wait();
}
// Registers two runs, one with one session and one with 50.
BENCHMARK(BM_HttpToolCall)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond);

}  // namespace

// Defines main for the Google Benchmark runner.
BENCHMARK_MAIN();
