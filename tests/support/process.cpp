/*
 * Runs child programs for tests. child_environment builds a small environment, and run_program
 * starts the program with it, writes the given standard input, collects standard output and error,
 * and enforces a time limit. lines_of splits the output into lines.
 */
#include "support/process.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/process.hpp>

#include <cstdlib>
#include <future>

namespace vantrel::testing {
namespace bp = boost::process;

std::map<std::string, std::string> child_environment(const std::map<std::string, std::string>& extra) {
    std::map<std::string, std::string> env;
    // Only these variables pass from the test's environment, so the child sees no others; entries
    // in `extra` override them.
    for (const char* name : {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
        if (const char* value = std::getenv(name)) env[name] = value;
    }
    for (const auto& [k, v] : extra) env[k] = v;
    return env;
}

RunResult run_program(const std::string& program, const std::vector<std::string>& args, const RunOptions& options) {
    boost::asio::io_context io;
    bp::environment env;
    for (const auto& [k, v] : child_environment(options.env)) env[k] = v;

    std::future<std::string> out;
    std::future<std::string> err;
    bp::async_pipe in(io);
    bp::child child(program, bp::args(args), env, bp::std_out > out, bp::std_err > err, bp::std_in < in, io);
    // The input pipe is closed once the text is written, or once writing fails, so the child sees
    // end of input.
    boost::asio::async_write(in, boost::asio::buffer(options.stdin_text), [&](const boost::system::error_code&, std::size_t) {
        in.close();
    });
    // io.run drives the standard input write and the output futures on its own thread while this
    // thread waits for the child.
    std::thread runner([&] { io.run(); });
    RunResult result;
    // A child still running at the time limit is terminated and reported with exit status -1.
    if (!child.wait_for(options.time_limit)) {
        child.terminate();
        result.exit_status = -1;
    } else {
        result.exit_status = child.exit_code();
    }
    runner.join();
    result.out = out.get();
    result.err = err.get();
    return result;
}

RunResult run_tool(const std::vector<std::string>& args, const RunOptions& options) {
    return run_program(VANTREL_TOOL_BINARY, args, options);
}

// A final newline adds no empty line: "a\n\nb\n" gives "a", "", "b", and empty text gives no
// lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto nl = text.find('\n', start);
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

}  // namespace vantrel::testing
