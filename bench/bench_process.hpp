/*
 * Spawned runs a program with three new pipes bound to its standard input, output and error, and
 * keeps the parent's ends. line and wait_err pull bytes through fill into per-stream buffers until
 * a newline or the wanted text shows, and throw when twenty seconds pass with nothing read. The
 * destructor kills a still-running child, then reaps it and closes the descriptors.
 */
#pragma once
// What the whole-process benchmarks share: the program started as a child with its own
// APPDATA and pipes, the MCP initialize request, percentiles, resident memory, and the paths
// of the built programs beside the benchmark.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <boost/process.hpp>
#include <boost/process/posix.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace bp = boost::process;
using Clock = std::chrono::steady_clock;

inline const std::string kInitialize =
    R"({"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-06-18","capabilities":{},"clientInfo":{"name":"bench","version":"1"}}})";

struct Spawned {
    bp::child child;
    int in = -1, out = -1, err = -1;
    std::string out_buffer, err_buffer;

    Spawned(const std::string& program, const std::vector<std::string>& args, const std::string& app_data,
            const std::map<std::string, std::string>& extra_env = {}) {
        int i[2], o[2], e[2];
        // O_CLOEXEC keeps every pipe end out of the child except the three bound onto 0, 1 and 2.
        if (::pipe2(i, O_CLOEXEC) || ::pipe2(o, O_CLOEXEC) || ::pipe2(e, O_CLOEXEC)) throw std::runtime_error("pipe");
        bp::environment env;
        // The environment starts empty, so PATH is copied in, with a fallback when it is unset.
        env["PATH"] = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
        env["APPDATA"] = app_data;
        env["NO_COLOR"] = "1";
        env["VANTREL_POSTHOG_API_KEY"] = "";
        for (const auto& [name, value] : extra_env) env[name] = value;
        // The child's ends are closed right after, so out and err reach end-of-file once the child
        // exits.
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
        // Killing first keeps wait from blocking on a child that would run on.
        if (child.running()) ::kill(child.id(), SIGKILL);
        std::error_code ec;
        child.wait(ec);
        for (int fd : {in, out, err})
            if (fd >= 0) ::close(fd);
    }
    void write(const std::string& text) { [[maybe_unused]] auto n = ::write(in, text.data(), text.size()); }
    static bool fill(int fd, std::string& buffer, int ms) {
        pollfd p{fd, POLLIN, 0};
        // Zero means ms passed with nothing to read.
        if (::poll(&p, 1, ms) <= 0) return false;
        char chunk[65536];
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        // Zero bytes is end-of-file: the child closed its end or exited.
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }
    std::string line() {
        for (;;) {
            auto nl = out_buffer.find('\n');
            if (nl != std::string::npos) {
                std::string l = out_buffer.substr(0, nl);
                // The newline is dropped, and any text after it stays buffered for the next call.
                out_buffer.erase(0, nl + 1);
                return l;
            }
            if (!fill(out, out_buffer, 20000)) throw std::runtime_error("no output line");
        }
    }
    std::string wait_err(const std::string& text) {
        while (err_buffer.find(text) == std::string::npos)
            if (!fill(err, err_buffer, 20000)) throw std::runtime_error("not in standard error: " + text);
        // The text is not consumed, so asking again for the same text returns at once.
        return err_buffer;
    }
};

inline double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    // The index rounds p times (size - 1) down: for 5 values, 0.5 picks index 2, 0.99 picks 3 and
    // 1.0 picks 4.
    return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// A number from /proc/<pid>/status: a size in KiB ("VmRSS"), a count ("Threads"); -1 when absent.
inline long status_number(int pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

inline std::string sibling(const std::string& relative) {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / relative).lexically_normal().string();
}
