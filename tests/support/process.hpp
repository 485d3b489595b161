#pragma once
// Runs the built vantrel-tool (or another program) as a child process with a chosen environment
// and standard input, and collects what it wrote and how it ended.

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::testing {

struct RunResult {
    int exit_status = -1;  // -1 when killed after the time limit
    std::string out;
    std::string err;
};

struct RunOptions {
    // Variables set for the child; the child's environment holds only these and what
    // child_environment() keeps, so nothing else from the developer's shell leaks in.
    std::map<std::string, std::string> env;
    std::string stdin_text;
    std::chrono::milliseconds time_limit{20000};
};

// The environment a program under test starts with: PATH, HOME and the sanitizers' options of
// the test run (so a report in the child ends it as one in the test would), then `extra`, whose
// variables win.
std::map<std::string, std::string> child_environment(const std::map<std::string, std::string>& extra);

RunResult run_program(const std::string& program, const std::vector<std::string>& args, const RunOptions& options);
RunResult run_tool(const std::vector<std::string>& args, const RunOptions& options);

// The log lines of `err` (split on newlines), without the final empty piece.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace vantrel::testing
