// Whole-process figures of vantrel-tool: start to the initialize answer over standard input,
// a tools/list round trip over standard input, resident memory idle and with 50 HTTP sessions,
// and 1,000 tool calls spread over 50 concurrent HTTP sessions (no error, memory before and
// after). Run from the build folder: bench/bench_mcp_process [program] [test program].

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "bench_process.hpp"
#include "mcp_http_connection.hpp"

// The first argument overrides the program to run and the second the test program; any other
// argument is ignored. The exit status is 0 only when the concurrent HTTP phase counted no errors.
int main(int argc, char** argv) {
    std::string program = argc > 1 ? argv[1] : sibling("../vantrel-tool");
    std::string test_program = argc > 2 ? argv[2] : sibling("../tests/vantrel-tool-test");
    // The process id in the folder name keeps two benchmark runs from sharing one data folder.
    // Every spawned process gets this folder, and it is removed at the end with an error_code
    // overload, so a failed removal does not throw.
    auto app_data = std::filesystem::temp_directory_path() / ("vantrel-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(app_data);

    // 1. Start to the initialize answer, with the database already there.
    {
        // This untimed start runs once so that each of the 30 timed starts finds what a first
        // start leaves in the data folder.
        Spawned warm(program, {}, app_data.string());
        warm.write(kInitialize + "\n");
        warm.line();
    }
    std::vector<double> starts;
    for (int run = 0; run < 30; ++run) {
        // The clock starts before the process is spawned and stops after its first answer line, so
        // the figure covers process start, the write and the reply. The process's destruction
        // comes after the sample is stored, so shutdown is not counted.
        auto t0 = Clock::now();
        Spawned p(program, {}, app_data.string());
        p.write(kInitialize + "\n");
        p.line();
        starts.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    // The 0.0 percentile is the one printed as the minimum.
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
            // Each request waits for its answer line before the next is written, so only one
            // request is ever in flight and each sample is one full round trip.
            p.write(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})" "\n");
            p.line();
            lists.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
        }
        std::printf("tools/list round trip over stdio: median %.1f us, p90 %.1f us\n", percentile(lists, 0.5),
                    percentile(lists, 0.9));
    }

    // 3 and 4. HTTP mode: memory idle, with 50 sessions, and after 1,000 calls over them.
    std::string http_program = std::filesystem::exists(test_program) ? test_program : program;
    // With port 0 the server takes any free port, and the port is then read back from its standard
    // error. If the regex finds no match, m[1] is empty and std::stoi throws.
    Spawned server(http_program, {"--transport", "http", "--port", "0"}, app_data.string());
    std::smatch m;
    std::string err = server.wait_err(" port=");
    std::regex_search(err, m, std::regex("listening on 127\\.0\\.0\\.1:(\\d+)"));
    auto port = static_cast<std::uint16_t>(std::stoi(m[1]));
    // The server gets 300 ms after its listening line before its VmRSS is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::printf("resident memory, HTTP mode idle: %ld KiB\n", status_number(server.child.id(), "VmRSS"));

    // The connections are held through unique_ptr so that objects closing their socket in the
    // destructor are never copied or moved as the vector grows.
    std::vector<std::unique_ptr<McpHttpConnection>> connections;
    std::vector<std::string> sessions;
    for (int i = 0; i < 50; ++i) {
        connections.push_back(std::make_unique<McpHttpConnection>(port));
        // initialize is sent without a session, and session_of throws if the answer names none.
        // Each post returns only once a whole answer is read, so the 50 sessions open one after
        // another.
        sessions.push_back(session_of(connections.back()->post(kInitialize, "").first));
        connections.back()->post(R"({"jsonrpc":"2.0","method":"notifications/initialized"})", sessions.back());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::printf("resident memory with 50 HTTP sessions: %ld KiB\n", status_number(server.child.id(), "VmRSS"));

    // The echo tool call is sent only when the HTTP server is the test program; otherwise
    // tools/list stands in as the request.
    bool with_tools = http_program == test_program;
    std::string call = with_tools ? R"({"jsonrpc":"2.0","id":3,"method":"tools/call","params":{"name":"echo","arguments":{"text":"x"}}})"
                                  : R"({"jsonrpc":"2.0","id":3,"method":"tools/list"})";
    std::atomic<int> errors{0};
    // Each thread writes only its own vector and uses only its own connection, so neither needs a
    // lock; only the shared error count is atomic. 50 threads making 20 calls each gives 1,000
    // calls.
    std::vector<std::vector<double>> times(50);
    auto t0 = Clock::now();
    std::vector<std::thread> threads;
    for (int s = 0; s < 50; ++s) {
        threads.emplace_back([&, s] {
            for (int i = 0; i < 20; ++i) {
                auto c0 = Clock::now();
                auto [head, body] = connections[s]->post(call, sessions[s]);
                times[s].push_back(std::chrono::duration<double, std::micro>(Clock::now() - c0).count());
                // rfind at position 0 tests for a prefix. Any body text containing "error" in
                // quotes counts as an error, even inside a successful result.
                if (head.rfind("HTTP/1.1 200", 0) != 0 || body.find("\"error\"") != std::string::npos) ++errors;
            }
        });
    }
    for (auto& t : threads) t.join();
    // The total runs from before the threads are created to after the last join, so thread
    // start-up is included.
    double total = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    std::vector<double> all;
    // The samples of all threads are merged first, so the median is taken over all 1,000 calls.
    for (auto& v : times) all.insert(all.end(), v.begin(), v.end());
    std::printf("1,000 %s over 50 concurrent HTTP sessions: %d errors, %.1f ms in all, per call median %.1f us, p90 %.1f us\n",
                with_tools ? "tool calls" : "tools/list requests", errors.load(), total, percentile(all, 0.5),
                percentile(all, 0.9));
    std::printf("resident memory after them: %ld KiB\n", status_number(server.child.id(), "VmRSS"));

    // One session, one call at a time: the round trip of one tool call.
    std::vector<double> single;
    // This reuses session 0 after the concurrent phase. Answers are not checked here.
    for (int i = 0; i < 500; ++i) {
        auto c0 = Clock::now();
        connections[0]->post(call, sessions[0]);
        single.push_back(std::chrono::duration<double, std::micro>(Clock::now() - c0).count());
    }
    std::printf("one HTTP session, one call at a time: median %.1f us, p90 %.1f us\n", percentile(single, 0.5),
                percentile(single, 0.9));

    // All client sockets are closed before the server gets SIGINT.
    connections.clear();
    ::kill(server.child.id(), SIGINT);
    std::error_code ec;
    // The error_code overload of wait does not throw, so the exit status is printed even if the
    // wait fails.
    server.child.wait(ec);
    std::printf("exit status after SIGINT: %d\n", server.child.exit_code());
    std::filesystem::remove_all(app_data, ec);
    return errors.load() == 0 ? 0 : 1;
}
