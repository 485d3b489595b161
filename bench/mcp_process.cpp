// Whole-process figures of vantrel-tool: start to the initialize answer over standard input,
// a tools/list round trip over standard input, resident memory idle and with 50 HTTP sessions,
// and 1,000 tool calls spread over 50 concurrent HTTP sessions (no error, memory before and
// after). Run from the build folder: bench/bench_mcp_process [program] [test program].

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/process.hpp>
#include <boost/process/posix.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mcp_http_connection.hpp"

namespace bp = boost::process;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})";

struct Spawned {
    bp::child child;
    int in = -1, out = -1, err = -1;
    std::string out_buffer, err_buffer;

    Spawned(const std::string& program, const std::vector<std::string>& args, const std::string& app_data) {
        int i[2], o[2], e[2];
        if (::pipe2(i, O_CLOEXEC) || ::pipe2(o, O_CLOEXEC) || ::pipe2(e, O_CLOEXEC)) throw std::runtime_error("pipe");
        bp::environment env;
        env["PATH"] = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
        env["APPDATA"] = app_data;
        env["NO_COLOR"] = "1";
        env["VANTREL_POSTHOG_API_KEY"] = "";
        child = bp::child(program, bp::args(args), env, bp::posix::fd.bind(0, i[0]), bp::posix::fd.bind(1, o[1]),
                          bp::posix::fd.bind(2, e[1]));
        ::close(i[0]);
        ::close(o[1]);
        ::close(e[1]);
        in = i[1];
        out = o[0];
        err = e[0];
    }
    ~Spawned() {
        if (child.running()) ::kill(child.id(), SIGKILL);
        std::error_code ec;
        child.wait(ec);
        for (int fd : {in, out, err})
            if (fd >= 0) ::close(fd);
    }
    void write(const std::string& text) { [[maybe_unused]] auto n = ::write(in, text.data(), text.size()); }
    static bool fill(int fd, std::string& buffer, int ms) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return false;
        char chunk[65536];
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    std::string line() {
        for (;;) {
            auto nl = out_buffer.find('\n');
            if (nl != std::string::npos) {
                std::string l = out_buffer.substr(0, nl);
                out_buffer.erase(0, nl + 1);
                return l;
            }
            if (!fill(out, out_buffer, 20000)) throw std::runtime_error("no output line");
        }
    }
    std::string wait_err(const std::string& text) {
        while (err_buffer.find(text) == std::string::npos)
            if (!fill(err, err_buffer, 20000)) throw std::runtime_error("not in standard error: " + text);
        return err_buffer;
    }
};

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

long rss_kib(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}


std::string session_of(const std::string& head) {
    std::smatch m;
    if (!std::regex_search(head, m, std::regex("[Mm]cp-[Ss]ession-[Ii]d: ([^\r\n]+)"))) throw std::runtime_error("no session");
    return m[1];
}

std::string sibling(const std::string& relative) {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / relative).lexically_normal().string();
}

}  // namespace

int main(int argc, char** argv) {
    std::string program = argc > 1 ? argv[1] : sibling("../vantrel-tool");
    std::string test_program = argc > 2 ? argv[2] : sibling("../tests/vantrel-tool-test");
    auto app_data = std::filesystem::temp_directory_path() / ("vantrel-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(app_data);

    // 1. Start to the initialize answer, with the database already there.
    {
        Spawned warm(program, {}, app_data.string());
        warm.write(kInitialize + "\n");
        warm.line();
    }
    std::vector<double> starts;
    for (int run = 0; run < 30; ++run) {
        auto t0 = Clock::now();
        Spawned p(program, {}, app_data.string());
        p.write(kInitialize + "\n");
        p.line();
        starts.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::printf("start to initialize answer (stdio): median %.2f ms, min %.2f ms, p90 %.2f ms (30 runs)\n",
                percentile(starts, 0.5), percentile(starts, 0.0), percentile(starts, 0.9));

    // 2. tools/list round trip over standard input.
    {
        Spawned p(std::filesystem::exists(test_program) ? test_program : program, {}, app_data.string());
        p.write(kInitialize + "\n");
        p.line();
        std::vector<double> lists;
        for (int i = 0; i < 500; ++i) {
            auto t0 = Clock::now();
            p.write(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})" "\n");
            p.line();
            lists.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        std::printf("tools/list round trip over stdio: median %.1f us, p90 %.1f us\n", percentile(lists, 0.5),
                    percentile(lists, 0.9));
    }

    // 3 and 4. HTTP mode: memory idle, with 50 sessions, and after 1,000 calls over them.
    std::string http_program = std::filesystem::exists(test_program) ? test_program : program;
    Spawned server(http_program, {"--transport", "http", "--port", "0"}, app_data.string());
    std::smatch m;
    std::string err = server.wait_err(" port=");
    std::regex_search(err, m, std::regex("listening on 127\\.0\\.0\\.1:(\\d+)"));
    auto port = static_cast<std::uint16_t>(std::stoi(m[1]));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::printf("resident memory, HTTP mode idle: %ld KiB\n", rss_kib(server.child.id()));

    std::vector<std::unique_ptr<McpHttpConnection>> connections;
    std::vector<std::string> sessions;
    for (int i = 0; i < 50; ++i) {
        connections.push_back(std::make_unique<McpHttpConnection>(port));
        sessions.push_back(session_of(connections.back()->post(kInitialize, "").first));
        connections.back()->post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})", sessions.back());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::printf("resident memory with 50 HTTP sessions: %ld KiB\n", rss_kib(server.child.id()));

    bool with_tools = http_program == test_program;
    std::string call = with_tools ? R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"echo","arguments":{"text":"x"}}})"
                                  : R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})";
    std::atomic<int> errors{0};
    std::vector<std::vector<double>> times(50);
    auto t0 = Clock::now();
    std::vector<std::thread> threads;
    for (int s = 0; s < 50; ++s) {
        threads.emplace_back([&, s] {
            for (int i = 0; i < 20; ++i) {
                auto c0 = Clock::now();
                auto [head, body] = connections[s]->post(call, sessions[s]);
                times[s].push_back(std::chrono::duration<double, std::micro>(Clock::now() - c0).count());
                if (head.rfind("HTTP/1.1 200", 0) != 0 || body.find("\"error\"") != std::string::npos) ++errors;
            }
        });
    }
    for (auto& t : threads) t.join();
    double total = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::vector<double> all;
    for (auto& v : times) all.insert(all.end(), v.begin(), v.end());
    std::printf("1,000 %s over 50 concurrent HTTP sessions: %d errors, %.1f ms in all, per call median %.1f us, p90 %.1f us\n",
                with_tools ? "tool calls" : "tools/list requests", errors.load(), total, percentile(all, 0.5),
                percentile(all, 0.9));
    std::printf("resident memory after them: %ld KiB\n", rss_kib(server.child.id()));

    // One session, one call at a time: the round trip of one tool call.
    std::vector<double> single;
    for (int i = 0; i < 500; ++i) {
        auto c0 = Clock::now();
        connections[0]->post(call, sessions[0]);
        single.push_back(std::chrono::duration<double, std::micro>(Clock::now() - c0).count());
    }
    std::printf("one HTTP session, one call at a time: median %.1f us, p90 %.1f us\n", percentile(single, 0.5),
                percentile(single, 0.9));

    connections.clear();
    ::kill(server.child.id(), SIGINT);
    std::error_code ec;
    server.child.wait(ec);
    std::printf("exit status after SIGINT: %d\n", server.child.exit_code());
    std::filesystem::remove_all(app_data, ec);
    return errors.load() == 0 ? 0 : 1;
}
