// Load and faults through the backend, over HTTP: 50 concurrent MCP sessions call a tool that asks
// the backend, against a fake backend that is healthy, slower than the request time-out,
// refusing connections, answering garbage, or dying in the middle of the run; each condition
// also runs with one session and one call at a time (no load) for comparison. Before them, the
// healthy load side by side with a server on the official TypeScript MCP SDK doing the same read
// (bench/ts_sdk_server.mjs, when node and tests/e2e/node_modules are there), and tools/list of
// the full list under the same load. Then a hung backend (it takes each request and never
// answers): 200 calls hang while a second group of sessions asks for ping, tools/list and
// get_context and the panel's /health is asked. A long healthy run shows whether memory stays
// flat, and a last run kills the program with SIGKILL in the middle of sign-ins and reads
// state.db afterwards.
//
// Prints per condition: calls per second, p50/p99/max latency, answers by kind (a result, or the
// tool's error text by its kind of error), peak resident memory, the server's CPU time per call
// and the backend connections it opened. Fails (exit 1) when a call is not answered within the
// time-out of each backend request the tool makes in a row plus one second, when a local answer
// does not come while the hung calls are held, when resident memory grows over the long run,
// when the program dies, or when state.db does not hold the last committed sign-in after the
// kill.
//
//   bench/bench_load_faults [program] [calls in the long run, default 50000] [part ...]
//
// The parts, all by default: side-by-side, tools-list, hung, faults, long-run, kill.

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_process.hpp"
#include "db/auth_store.hpp"
#include "db/schema.hpp"
#include "mcp_http_connection.hpp"
#include "support/fake_backend.hpp"

namespace {

using vantrel::testing::FakeBackend;
using vantrel::testing::FakeReply;
using vantrel::testing::RecordedRequest;

// The tool called under load with its arguments, the program's backend time-out for the run, and
// how many backend requests the tool makes one after another: each may take the whole time-out.
// get_effort reads the one effort.
const std::string kTool = "get_effort";
const nlohmann::json kArguments = {{"effort_id", "e-bench"}};
constexpr int kTimeoutSeconds = 5;
constexpr int kSequentialRequests = 1;
constexpr auto kAnswerLimit = std::chrono::seconds(kSequentialRequests * kTimeoutSeconds + 1);
constexpr int kSessions = 50;
// Calls per session in the side-by-side run and the tools/list run.
constexpr int kSideBySideCalls = 300;
constexpr int kListCalls = 100;
// The hung backend: calls hung on it, and the sessions that ask for local answers meanwhile.
constexpr int kHung = 200;
constexpr int kProbeSessions = 10;
constexpr int kProbeRounds = 10;
// The parts of the run, in their order.
const std::string kParts[] = {"side-by-side", "tools-list", "hung", "faults", "long-run", "kill"};

std::string call_body(const std::string& tool, const nlohmann::json& arguments, long id) {
    return nlohmann::json{{"jsonrpc", "2.0"},
                          {"id", id},
                          {"method", "tools/call"},
                          {"params", {{"name", tool}, {"arguments", arguments}}}}
        .dump();
}

// The CPU time the process has used so far, user and system, in seconds.
double cpu_seconds(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t name_end = text.rfind(')');
    if (name_end == std::string::npos) return 0;  // the process has gone
    std::istringstream fields(text.substr(name_end + 1));
    std::string field;
    double ticks = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int n = 3; n <= 15 && fields >> field; ++n)
        if (n >= 14) ticks += std::stod(field);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// How a server under test is started.
struct Launch {
    std::string program;
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
};

// vantrel-tool in HTTP mode against `backend_url`.
Launch ours(const std::string& program, const std::string& backend_url) {
    return {program,
            {"--transport", "http", "--port", "0"},
            {{"VANTREL_API_BASE_URL", backend_url},
             {"VANTREL_REQUEST_TIMEOUT_SECONDS", std::to_string(kTimeoutSeconds)},
             {"VANTREL_LOG", "warn,vantrel_tool::http_server=info"}}};
}

// The TypeScript SDK server beside this benchmark's sources, when node and its modules are there.
std::optional<Launch> typescript_sdk(const std::string& backend_url) {
    std::string script = std::string(VANTREL_SOURCE_DIR) + "/bench/ts_sdk_server.mjs";
    if (!std::filesystem::exists(std::string(VANTREL_SOURCE_DIR) + "/tests/e2e/node_modules/@modelcontextprotocol/sdk") ||
        std::system("node --version >/dev/null 2>&1") != 0) {
        return std::nullopt;
    }
    return Launch{"/usr/bin/env",
                  {"node", script},
                  {{"BACKEND_URL", backend_url},
                   {"TIMEOUT_SECONDS", std::to_string(kTimeoutSeconds)},
                   {"ACCESS_TOKEN", "bench-access-token"}}};
}

// A server started with `launch` (it names its port on standard error as "listening on
// 127.0.0.1:<port>"), its standard error read all along (a full pipe would stall its log writes).
class Server {
public:
    Server(const Launch& launch, const std::string& app_data) : process_(launch.program, launch.args, app_data, launch.env) {
        std::smatch m;
        const std::regex listening("listening on 127\\.0\\.0\\.1:(\\d+)\\s");
        while (!std::regex_search(process_.err_buffer, m, listening))
            if (!Spawned::fill(process_.err, process_.err_buffer, 20000)) throw std::runtime_error("no port");
        port_ = static_cast<std::uint16_t>(std::stoi(m[1]));
        drain_ = std::thread([this] {
            while (!stop_) Spawned::fill(process_.err, process_.err_buffer, 100), trim();
        });
    }
    ~Server() {
        stop_ = true;
        drain_.join();
    }
    std::uint16_t port() const { return port_; }
    int pid() { return process_.child.id(); }
    bool alive() { return ::kill(pid(), 0) == 0 && process_.child.running(); }
    void kill_now() {
        ::kill(pid(), SIGKILL);
        std::error_code ec;
        process_.child.wait(ec);
    }
    void stop() {
        ::kill(pid(), SIGTERM);
        std::error_code ec;
        process_.child.wait(ec);
    }

private:
    void trim() {
        if (process_.err_buffer.size() > (1 << 20)) process_.err_buffer.erase(0, process_.err_buffer.size() - 4096);
    }
    Spawned process_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread drain_;
};

// "result", or for the tool's error text ({"error": "<kind>: <detail>"}) "error: <kind>".
std::string result_kind(const nlohmann::json& result) {
    const nlohmann::json* content = result.contains("content") ? &result["content"] : nullptr;
    if (!content || !content->is_array() || content->empty() || !(*content)[0].contains("text")) return "result";
    auto text = nlohmann::json::parse((*content)[0].value("text", ""), nullptr, false);
    if (!text.is_object() || !text.contains("error") || !text["error"].is_string()) return "result";
    std::string error = text["error"].get<std::string>();
    return "error: " + error.substr(0, error.find(':'));
}

// One MCP session on a connection of its own.
class Session {
public:
    explicit Session(std::uint16_t port) : port_(port) { reconnect(); }

    // Posts `body` (to /mcp), or GETs `path`; the answer's kind, or the failure's.
    std::string call(const std::string& body, const std::string& path = {}) {
        try {
            if (!connection_) reconnect();
            auto [head, payload] = path.empty() ? connection_->post(body, id_) : connection_->get(path);
            if (head.rfind("HTTP/1.1 200", 0) != 0) return "HTTP " + head.substr(9, 3);
            if (!path.empty()) return "result";
            auto answer = nlohmann::json::parse(payload, nullptr, false);
            if (!answer.is_object()) return "answer not JSON";
            if (answer.contains("error")) return "JSON-RPC error";
            if (answer["result"].value("isError", false)) return "tool error";
            return result_kind(answer["result"]);
        } catch (const McpHttpConnection::NoAnswer&) {
            connection_.reset();
            return "no answer";
        } catch (const std::exception&) {
            connection_.reset();
            return "connection lost";
        }
    }

private:
    void reconnect() {
        connection_ = std::make_unique<McpHttpConnection>(port_, std::chrono::seconds(30));
        if (id_.empty()) {
            id_ = session_of(connection_->post(kInitialize, "").first);
            connection_->post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})", id_);
        }
    }

    std::uint16_t port_;
    std::string id_;
    std::unique_ptr<McpHttpConnection> connection_;
};

struct Figures {
    long calls = 0;
    double seconds = 0;
    std::vector<double> latencies_ms;
    std::map<std::string, long> kinds;
    long late = 0;
    long peak_kib = 0;
    double cpu_seconds = 0;   // the server's, over the run
    long connections = -1;    // opened at the backend since the server started; -1: not counted

    double cpu_us_per_call() const { return calls > 0 ? cpu_seconds * 1e6 / static_cast<double>(calls) : 0; }

    void add(const Figures& other) {
        calls += other.calls;
        latencies_ms.insert(latencies_ms.end(), other.latencies_ms.begin(), other.latencies_ms.end());
        for (const auto& [kind, n] : other.kinds) kinds[kind] += n;
        late += other.late;
    }
    std::string kinds_text() const {
        std::string text;
        for (const auto& [kind, n] : kinds) text += (text.empty() ? "" : ", ") + kind + " " + std::to_string(n);
        return text;
    }
};

// The JSON-RPC request of call `id`.
using CallBody = std::function<std::string(long id)>;
const CallBody kReadEffort = [](long id) { return call_body(kTool, kArguments, id); };
std::string request_body(const std::string& method, long id) {
    return nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", nlohmann::json::object()}}.dump();
}

// `sessions` sessions, each making `per_session` calls one after another (fewer once `stop` is
// set); `after_each` runs after every call with the number of calls done so far.
Figures run_calls(Server& server, int sessions, int per_session, const std::function<void(long)>& after_each = {},
                  const std::atomic<bool>* stop = nullptr, const CallBody& body = kReadEffort) {
    std::vector<std::unique_ptr<Session>> opened;
    for (int s = 0; s < sessions; ++s) opened.push_back(std::make_unique<Session>(server.port()));
    std::vector<Figures> each(static_cast<std::size_t>(sessions));
    std::atomic<long> done{0};
    const double cpu0 = cpu_seconds(server.pid());
    auto t0 = Clock::now();
    std::vector<std::thread> threads;
    for (int s = 0; s < sessions; ++s) {
        threads.emplace_back([&, s] {
            Figures& mine = each[static_cast<std::size_t>(s)];
            for (int i = 0; i < per_session && !(stop && *stop); ++i) {
                auto c0 = Clock::now();
                std::string kind = opened[static_cast<std::size_t>(s)]->call(body(10 + i));
                auto took = Clock::now() - c0;
                mine.latencies_ms.push_back(std::chrono::duration<double, std::milli>(took).count());
                ++mine.kinds[kind];
                if (took > kAnswerLimit) ++mine.late;
                ++mine.calls;
                long total = ++done;
                if (after_each) after_each(total);
            }
        });
    }
    for (auto& t : threads) t.join();
    Figures all;
    for (const auto& f : each) all.add(f);
    all.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    all.cpu_seconds = cpu_seconds(server.pid()) - cpu0;
    all.peak_kib = status_number(server.pid(), "VmHWM");
    return all;
}

// The same, with the connections `backend` (started with the server) has accepted by the end.
Figures run_counted(Server& server, const FakeBackend& backend, int sessions, int per_session,
                    const CallBody& body = kReadEffort) {
    Figures figures = run_calls(server, sessions, per_session, {}, nullptr, body);
    figures.connections = static_cast<long>(backend.connection_count());
    return figures;
}

void healthy_routes(FakeBackend& backend) {
    backend.on("GET", "/health", FakeReply::json("{}"));
    backend.on("GET", "/api/efforts", FakeReply::json("[]"));
    backend.on("GET", "/api/efforts/e-bench",
               FakeReply::json(R"({"id":"e-bench","name":"Bench","status":"active","is_done":false})"));
    backend.on("GET", "/auth/me", FakeReply::json(R"({"email":"bench@example.com"})"));
}

// A port with nothing listening on it.
int closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    return ntohs(addr.sin_port);
}

void print_row(const char* condition, const Figures& load, const Figures& alone) {
    std::printf("%-22s | %6ld calls %8.1f calls/s  p50 %8.1f ms  p99 %8.1f ms  max %8.1f ms  late %ld  peak %6ld KiB"
                "  cpu %6.0f us/call  conns %5ld | no load: p50 %8.1f ms  p99 %8.1f ms  max %8.1f ms | %s\n",
                condition, load.calls, static_cast<double>(load.calls) / load.seconds, percentile(load.latencies_ms, 0.5),
                percentile(load.latencies_ms, 0.99), percentile(load.latencies_ms, 1.0), load.late, load.peak_kib,
                load.cpu_us_per_call(), load.connections, percentile(alone.latencies_ms, 0.5),
                percentile(alone.latencies_ms, 0.99), percentile(alone.latencies_ms, 1.0), load.kinds_text().c_str());
    std::fflush(stdout);
}

// The figures of a run under load alone.
void print_load(const char* what, const Figures& load) {
    std::printf("%-22s | %6ld calls %8.1f calls/s  p50 %8.1f ms  p99 %8.1f ms  max %8.1f ms  late %ld  peak %6ld KiB"
                "  cpu %6.0f us/call  conns %5ld | %s\n",
                what, load.calls, static_cast<double>(load.calls) / load.seconds, percentile(load.latencies_ms, 0.5),
                percentile(load.latencies_ms, 0.99), percentile(load.latencies_ms, 1.0), load.late, load.peak_kib,
                load.cpu_us_per_call(), load.connections, load.kinds_text().c_str());
    std::fflush(stdout);
}

std::string latency_text(std::vector<double> ms) {
    if (ms.empty()) return "none";
    char text[96];
    std::snprintf(text, sizeof text, "p50 %.1f ms  p99 %.1f ms  max %.1f ms", percentile(ms, 0.5), percentile(ms, 0.99),
                  percentile(ms, 1.0));
    return text;
}

void store_sign_in(const std::string& db_path) {
    auto connection = vantrel::db::open_database(db_path);
    vantrel::db::StoredAuthTokens tokens;
    tokens.access_token = "bench-access-token";
    tokens.refresh_token = "bench-refresh-token";
    tokens.expires_at = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count() + 86400;
    tokens.user_email = "bench@example.com";
    vantrel::db::save_auth_tokens(connection, tokens, std::string("w-bench"));
}

}  // namespace

int main(int argc, char** argv) {
    std::string program = argc > 1 ? argv[1] : sibling("../vantrel-tool");
    long long_run = argc > 2 ? std::stol(argv[2]) : 50000;
    const std::vector<std::string> parts(argv + std::min(argc, 3), argv + argc);
    for (const auto& part : parts) {
        if (std::find(std::begin(kParts), std::end(kParts), part) == std::end(kParts)) {
            std::fprintf(stderr, "unknown part \"%s\"; the parts: side-by-side tools-list hung faults long-run kill\n",
                         part.c_str());
            return 2;
        }
    }
    const auto runs = [&](const std::string& part) {
        return parts.empty() || std::find(parts.begin(), parts.end(), part) != parts.end();
    };
    auto app_data = std::filesystem::temp_directory_path() / ("vantrel-load-" + std::to_string(::getpid()));
    std::filesystem::create_directories(app_data);
    std::string db_path = (app_data / "vantrel-tool" / "state.db").string();
    store_sign_in(db_path);
    bool failed = false;
    auto check = [&](bool ok, const std::string& what) {
        if (!ok) {
            std::printf("FAILED: %s\n", what.c_str());
            failed = true;
        }
    };

    std::printf("%d sessions calling %s; backend time-out %d s, %d requests in a row, every answer due within %lld s\n",
                kSessions, kTool.c_str(), kTimeoutSeconds, kSequentialRequests,
                static_cast<long long>(kAnswerLimit.count()));

    // Side by side: the healthy load on this program and on the TypeScript SDK server, each
    // against a backend of its own, after a short warm-up of other sessions.
    if (runs("side-by-side")) {
        using LaunchFor = std::function<std::optional<Launch>(const std::string&)>;
        const std::pair<const char*, LaunchFor> servers[] = {
            {"vantrel-tool", [&](const std::string& url) { return std::optional<Launch>(ours(program, url)); }},
            {"TypeScript SDK server", typescript_sdk},
        };
        for (const auto& [name, launch_for] : servers) {
            FakeBackend backend;
            healthy_routes(backend);
            std::optional<Launch> launch = launch_for(backend.base_url());
            if (!launch) {
                std::printf("%-22s | not run: node or tests/e2e/node_modules is missing (scripts/setup installs them)\n", name);
                continue;
            }
            Server server(*launch, app_data.string());
            run_calls(server, kSessions, 10);
            Figures load = run_counted(server, backend, kSessions, kSideBySideCalls);
            print_load(name, load);
            check(load.late == 0 && load.kinds.count("no answer") == 0, std::string(name) + ": a call was answered late or not at all");
            server.stop();
        }
    }

    // tools/list of the full list (signed in, in a workspace) under the same load.
    if (runs("tools-list")) {
        FakeBackend backend;
        healthy_routes(backend);
        Server server(ours(program, backend.base_url()), app_data.string());
        const CallBody list = [](long id) { return request_body("tools/list", id); };
        run_calls(server, kSessions, 5, {}, nullptr, list);
        Figures load = run_counted(server, backend, kSessions, kListCalls, list);
        print_load("tools/list", load);
        check(load.kinds.size() == 1 && load.kinds.count("result") == 1, "tools/list: an answer was not a result");
        server.stop();
    }

    // A hung backend: it takes every read of the effort and never answers. kHung calls hang, each
    // in a session of its own, while a second group of sessions asks for ping, tools/list and
    // get_context and the panel's /health, each answer timed. The hung calls end at the time-out.
    if (runs("hung")) {
        FakeBackend backend;
        healthy_routes(backend);
        FakeReply hung = FakeReply::json(R"({"id":"e-bench"})");
        hung.held = true;
        backend.on("GET", "/api/efforts/e-bench", hung);
        Server server(ours(program, backend.base_url()), app_data.string());
        std::vector<std::unique_ptr<Session>> probes;
        for (int s = 0; s < kProbeSessions; ++s) probes.push_back(std::make_unique<Session>(server.port()));
        std::vector<std::unique_ptr<Session>> hanging;
        for (int s = 0; s < kHung; ++s) hanging.push_back(std::make_unique<Session>(server.port()));

        std::vector<Figures> each(kHung);
        std::atomic<long> hung_answered{0};
        std::vector<std::thread> hung_threads;
        for (int s = 0; s < kHung; ++s) {
            hung_threads.emplace_back([&, s] {
                Figures& mine = each[static_cast<std::size_t>(s)];
                auto c0 = Clock::now();
                ++mine.kinds[hanging[static_cast<std::size_t>(s)]->call(call_body(kTool, kArguments, 2))];
                auto took = Clock::now() - c0;
                mine.latencies_ms.push_back(std::chrono::duration<double, std::milli>(took).count());
                if (took > kAnswerLimit) ++mine.late;
                ++mine.calls;
                ++hung_answered;
            });
        }
        backend.wait_for_held(kHung, std::chrono::seconds(kTimeoutSeconds));
        const std::size_t reached = backend.held_count();

        const std::pair<const char*, std::function<std::string(Session&, long)>> asks[] = {
            {"ping", [](Session& s, long id) { return s.call(request_body("ping", id)); }},
            {"tools/list", [](Session& s, long id) { return s.call(request_body("tools/list", id)); }},
            {"get_context", [](Session& s, long id) { return s.call(call_body("get_context", nlohmann::json::object(), id)); }},
            {"/health", [](Session& s, long) { return s.call("", "/health"); }},
        };
        std::mutex probe_mutex;
        std::map<std::string, std::vector<double>> probe_ms;
        std::map<std::string, long> probe_kinds;
        std::vector<std::thread> probe_threads;
        for (int s = 0; s < kProbeSessions; ++s) {
            probe_threads.emplace_back([&, s] {
                for (int round = 0; round < kProbeRounds; ++round) {
                    for (const auto& [what, ask] : asks) {
                        auto c0 = Clock::now();
                        std::string kind = ask(*probes[static_cast<std::size_t>(s)], 100 + round);
                        double ms = std::chrono::duration<double, std::milli>(Clock::now() - c0).count();
                        std::lock_guard lock(probe_mutex);
                        probe_ms[what].push_back(ms);
                        ++probe_kinds[std::string(what) + " " + kind];
                    }
                }
            });
        }
        for (auto& t : probe_threads) t.join();
        const long answered_meanwhile = hung_answered.load();
        for (auto& t : hung_threads) t.join();
        Figures hung_calls;
        for (const auto& f : each) hung_calls.add(f);

        std::printf("hung backend: %d calls, %zu of them held at the backend; meanwhile %d sessions asked %d times each:\n",
                    kHung, reached, kProbeSessions, kProbeRounds);
        for (const auto& [what, ask] : asks) std::printf("  %-12s %s\n", what, latency_text(probe_ms[what]).c_str());
        std::string kinds;
        for (const auto& [kind, n] : probe_kinds) kinds += (kinds.empty() ? "" : ", ") + kind + " " + std::to_string(n);
        std::printf("  answers: %s\n  the hung calls: answered after %s, late %ld | %s\n", kinds.c_str(),
                    latency_text(hung_calls.latencies_ms).c_str(), hung_calls.late, hung_calls.kinds_text().c_str());
        std::fflush(stdout);
        check(answered_meanwhile == 0, "hung backend: the local answers came only after hung calls ended");
        check(probe_kinds.size() == std::size(asks), "hung backend: a local answer was not a result");
        check(hung_calls.late == 0 && hung_calls.kinds.count("no answer") == 0,
              "hung backend: a hung call was not ended by the time-out");
        check(server.alive(), "hung backend: the program died");
        server.stop();
    }

    struct Condition {
        const char* name;
        std::function<void(FakeBackend&)> routes;  // empty: nothing listens
        int per_session;
        int alone_calls;
        bool dies = false;
    };
    auto slow = [](FakeBackend& b) {
        FakeReply reply = FakeReply::json("[]");
        reply.delay = std::chrono::seconds(kTimeoutSeconds + 2);
        b.on("GET", ".*", reply);
    };
    auto garbage = [](FakeBackend& b) {
        b.on("GET", ".*", FakeReply::text(std::string("<html>\x01\xff not json", 20), 200, "application/json"));
    };
    std::vector<Condition> conditions = {
        {"healthy", healthy_routes, 20, 200},
        {"slow past the time-out", slow, 2, 3},
        {"refusing connections", {}, 20, 200},
        {"answering garbage", garbage, 20, 200},
        {"dies mid-run", healthy_routes, 40, 200, true},
    };
    for (const auto& condition : conditions) {
        if (!runs("faults")) break;
        std::unique_ptr<FakeBackend> backend;
        std::string url = "http://127.0.0.1:" + std::to_string(closed_port());
        if (condition.routes) {
            backend = std::make_unique<FakeBackend>();
            condition.routes(*backend);
            url = backend->base_url();
        }
        Server server(ours(program, url), app_data.string());
        // Without load first; a dying backend dies half-way through the calls under load.
        Figures alone = run_calls(server, 1, condition.alone_calls);
        long half = static_cast<long>(kSessions) * condition.per_session / 2;
        std::size_t connections_at_death = 0;
        Figures load = run_calls(server, kSessions, condition.per_session, [&](long done) {
            if (condition.dies && done == half) {
                connections_at_death = backend->connection_count();
                backend.reset();
            }
        });
        if (condition.routes) load.connections = static_cast<long>(backend ? backend->connection_count() : connections_at_death);
        print_row(condition.name, load, alone);
        check(load.late == 0 && alone.late == 0, std::string(condition.name) + ": a call was answered late");
        check(load.kinds.count("no answer") == 0, std::string(condition.name) + ": a call was not answered");
        check(server.alive(), std::string(condition.name) + ": the program died");
        server.stop();
    }

    // The long healthy run: memory after the first tenth of the calls and at the end.
    if (runs("long-run")) {
        FakeBackend backend;
        healthy_routes(backend);
        Server server(ours(program, backend.base_url()), app_data.string());
        long warm_kib = 0;
        long warm_threads = 0;
        long tenth = long_run / 10;
        int per_session = static_cast<int>(long_run / kSessions);
        Figures load = run_calls(server, kSessions, per_session, [&](long done) {
            if (done == tenth) {
                warm_kib = status_number(server.pid(), "VmRSS");
                warm_threads = status_number(server.pid(), "Threads");
            }
            if (done % 5000 == 0) backend.clear_requests();
        });
        long end_kib = status_number(server.pid(), "VmRSS");
        long end_threads = status_number(server.pid(), "Threads");
        print_load("healthy, long run", load);
        std::printf("resident memory over %ld calls: %ld KiB after %ld, %ld KiB at the end, peak %ld KiB; threads %ld and %ld\n",
                    load.calls, warm_kib, tenth, end_kib, load.peak_kib, warm_threads, end_threads);
        check(end_kib <= warm_kib + std::max(warm_kib / 10, 2048L), "resident memory grew over the long run");
        check(load.late == 0 && load.kinds.count("no answer") == 0, "long run: a call was answered late or not at all");
        check(server.alive(), "long run: the program died");
        server.stop();
    }

    // SIGKILL in the middle of sign-ins: one session signs in again and again as user-N while
    // the other sessions keep calling; state.db must open and hold the last sign-in answered, or
    // the one under way.
    if (runs("kill")) {
        FakeBackend backend;
        healthy_routes(backend);
        backend.on("POST", "/auth/login", [](const RecordedRequest& request) {
            std::smatch m;
            std::regex_search(request.body, m, std::regex("user-(\\d+)"));
            return FakeReply::json(R"({"access_token":"token-)" + m[1].str() + R"(","refresh_token":"r","expires_in":3600})");
        });
        backend.on("GET", "/api/workspaces", FakeReply::json("[]"));
        Server server(ours(program, backend.base_url()), app_data.string());
        std::atomic<long> acknowledged{-1};
        std::atomic<bool> killed{false};
        std::thread signer([&] {
            Session session(server.port());
            for (long n = 0; !killed; ++n) {
                auto arguments = nlohmann::json{{"username", "user-" + std::to_string(n) + "@example.com"}, {"password", "pw"}};
                // An answer read even after the kill was sent before it: that sign-in was stored.
                if (session.call(call_body("vantrel_login", arguments, n)) == "result") acknowledged = n;
            }
        });
        std::thread load([&] { run_calls(server, kSessions - 1, 1000000, {}, &killed); });
        while (acknowledged < 200) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::microseconds(::getpid() % 5000));
        server.kill_now();
        killed = true;
        signer.join();
        load.join();
        long before_kill = acknowledged;
        try {
            auto connection = vantrel::db::open_database(db_path);
            auto integrity = connection.prepare("PRAGMA integrity_check");
            integrity.step();
            std::string verdict = integrity.column_text(0);
            auto row = vantrel::db::load_auth_tokens(connection);
            std::string email = row && row->user_email ? *row->user_email : "(none)";
            std::printf("SIGKILL after %ld sign-ins answered: integrity %s, stored sign-in %s\n", before_kill + 1,
                        verdict.c_str(), email.c_str());
            bool last = email == "user-" + std::to_string(before_kill) + "@example.com" ||
                        email == "user-" + std::to_string(before_kill + 1) + "@example.com";
            check(verdict == "ok" && last, "state.db after SIGKILL does not hold the last committed sign-in");
        } catch (const std::exception& e) {
            check(false, std::string("state.db after SIGKILL cannot be read: ") + e.what());
        }
    }

    std::error_code ec;
    std::filesystem::remove_all(app_data, ec);
    std::printf(failed ? "load and fault run: FAILED\n" : "load and fault run: every check passed\n");
    return failed ? 1 : 0;
}
