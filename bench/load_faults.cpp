// Load and faults through the backend, over HTTP: 50 concurrent MCP sessions call a tool that asks
// the backend, against a fake backend that is healthy, slower than the request time-out,
// refusing connections, answering garbage, or dying in the middle of the run; each condition
// also runs with one session and one call at a time (no load) for comparison. A long healthy run
// shows whether memory stays flat, and a last run kills the program with SIGKILL in the middle
// of sign-ins and reads state.db afterwards.
//
// Prints per condition: calls per second, p50/p99/max latency, answers by kind (a result, or the
// tool's error text by its kind of error) and peak resident memory. Fails (exit 1) when a call
// is not answered within the time-out of each backend request the tool makes in a row plus one
// second, when resident memory grows over the long run, when the program dies, or when state.db
// does not hold the last committed sign-in after the kill.
//
//   bench/bench_load_faults [program] [calls in the long run, default 50000]

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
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

std::string call_body(const std::string& tool, const nlohmann::json& arguments, long id) {
    return nlohmann::json{{"jsonrpc", "2.0"},
                          {"id", id},
                          {"method", "tools/call"},
                          {"params", {{"name", tool}, {"arguments", arguments}}}}
        .dump();
}

long status_kib(int pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

// The program in HTTP mode against `backend_url`, its standard error read all along (a full
// pipe would stall its log writes).
class Server {
public:
    Server(const std::string& program, const std::string& app_data, const std::string& backend_url)
        : process_(program, {"--transport", "http", "--port", "0"}, app_data,
                   {{"VANTREL_API_BASE_URL", backend_url},
                    {"VANTREL_REQUEST_TIMEOUT_SECONDS", std::to_string(kTimeoutSeconds)},
                    {"VANTREL_LOG", "warn,vantrel_tool::http_server=info"}}) {
        std::smatch m;
        std::string err = process_.wait_err(" port=");
        if (!std::regex_search(err, m, std::regex("listening on 127\\.0\\.0\\.1:(\\d+)"))) throw std::runtime_error("no port");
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

    // Posts `body`; the answer's kind, or the failure's.
    std::string call(const std::string& body) {
        try {
            if (!connection_) reconnect();
            auto [head, payload] = connection_->post(body, id_);
            if (head.rfind("HTTP/1.1 200", 0) != 0) return "HTTP " + head.substr(9, 3);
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

// `sessions` sessions, each making `per_session` calls one after another (fewer once `stop` is
// set); `after_each` runs after every call with the number of calls done so far.
Figures run_calls(Server& server, int sessions, int per_session, const std::function<void(long)>& after_each = {},
                  const std::atomic<bool>* stop = nullptr) {
    std::vector<std::unique_ptr<Session>> opened;
    for (int s = 0; s < sessions; ++s) opened.push_back(std::make_unique<Session>(server.port()));
    std::vector<Figures> each(static_cast<std::size_t>(sessions));
    std::atomic<long> done{0};
    auto t0 = Clock::now();
    std::vector<std::thread> threads;
    for (int s = 0; s < sessions; ++s) {
        threads.emplace_back([&, s] {
            Figures& mine = each[static_cast<std::size_t>(s)];
            for (int i = 0; i < per_session && !(stop && *stop); ++i) {
                auto c0 = Clock::now();
                std::string kind = opened[static_cast<std::size_t>(s)]->call(call_body(kTool, kArguments, 10 + i));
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
    all.peak_kib = status_kib(server.pid(), "VmHWM");
    return all;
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
                " | no load: p50 %8.1f ms  p99 %8.1f ms  max %8.1f ms | %s\n",
                condition, load.calls, static_cast<double>(load.calls) / load.seconds, percentile(load.latencies_ms, 0.5),
                percentile(load.latencies_ms, 0.99), percentile(load.latencies_ms, 1.0), load.late, load.peak_kib,
                percentile(alone.latencies_ms, 0.5), percentile(alone.latencies_ms, 0.99),
                percentile(alone.latencies_ms, 1.0), load.kinds_text().c_str());
    std::fflush(stdout);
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
        std::unique_ptr<FakeBackend> backend;
        std::string url = "http://127.0.0.1:" + std::to_string(closed_port());
        if (condition.routes) {
            backend = std::make_unique<FakeBackend>();
            condition.routes(*backend);
            url = backend->base_url();
        }
        Server server(program, app_data.string(), url);
        // Without load first; a dying backend dies half-way through the calls under load.
        Figures alone = run_calls(server, 1, condition.alone_calls);
        long half = static_cast<long>(kSessions) * condition.per_session / 2;
        Figures load = run_calls(server, kSessions, condition.per_session, [&](long done) {
            if (condition.dies && done == half) backend.reset();
        });
        print_row(condition.name, load, alone);
        check(load.late == 0 && alone.late == 0, std::string(condition.name) + ": a call was answered late");
        check(load.kinds.count("no answer") == 0, std::string(condition.name) + ": a call was not answered");
        check(server.alive(), std::string(condition.name) + ": the program died");
        server.stop();
    }

    // The long healthy run: memory after the first tenth of the calls and at the end.
    {
        FakeBackend backend;
        healthy_routes(backend);
        Server server(program, app_data.string(), backend.base_url());
        long warm_kib = 0;
        long tenth = long_run / 10;
        int per_session = static_cast<int>(long_run / kSessions);
        Figures load = run_calls(server, kSessions, per_session, [&](long done) {
            if (done == tenth) warm_kib = status_kib(server.pid(), "VmRSS");
            if (done % 5000 == 0) backend.clear_requests();
        });
        long end_kib = status_kib(server.pid(), "VmRSS");
        print_row("healthy, long run", load, Figures{.latencies_ms = {0}});
        std::printf("resident memory over %ld calls: %ld KiB after %ld, %ld KiB at the end, peak %ld KiB\n", load.calls,
                    warm_kib, tenth, end_kib, load.peak_kib);
        check(end_kib <= warm_kib + std::max(warm_kib / 10, 2048L), "resident memory grew over the long run");
        check(load.late == 0 && load.kinds.count("no answer") == 0, "long run: a call was answered late or not at all");
        check(server.alive(), "long run: the program died");
        server.stop();
    }

    // SIGKILL in the middle of sign-ins: one session signs in again and again as user-N while
    // the other sessions keep calling; state.db must open and hold the last sign-in answered, or
    // the one under way.
    {
        FakeBackend backend;
        healthy_routes(backend);
        backend.on("POST", "/auth/login", [](const RecordedRequest& request) {
            std::smatch m;
            std::regex_search(request.body, m, std::regex("user-(\\d+)"));
            return FakeReply::json(R"({"access_token":"token-)" + m[1].str() + R"(","refresh_token":"r","expires_in":3600})");
        });
        backend.on("GET", "/api/workspaces", FakeReply::json("[]"));
        Server server(program, app_data.string(), backend.base_url());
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
