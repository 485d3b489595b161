#pragma once
// A child process that keeps running while a test talks to it: its standard input can be
// written and closed, its standard output read line by line with a time limit, its standard
// error is collected, and it can be signalled and waited for.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::testing {

class Child {
public:
    // Starts `program` with `args` in child_environment(env) (see process.hpp). It runs in
    // `working_dir` when one is given, else in the test's own working folder.
    Child(const std::string& program, const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
          const std::string& working_dir = {});
    ~Child();  // kills the process when it still runs
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    int pid() const;

    // Writes to standard input; false when the pipe is closed.
    bool write(const std::string& bytes);
    void close_stdin();

    // The next line of standard output (without the newline); nullopt at its end or when
    // nothing complete arrives within `limit`.
    std::optional<std::string> read_line(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Everything left on standard output up to its end (waits at most `limit`).
    std::string read_rest(std::chrono::milliseconds limit = std::chrono::seconds(20));

    // What standard error has received so far.
    std::string err() const;
    // Waits until standard error holds `text`; false when it did not arrive within `limit`.
    bool wait_for_err(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

    void signal(int signal_number);
    // Waits for the exit; the exit status, or nullopt when it did not end within `limit`.
    std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(20));

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The path of the test build of vantrel-tool: the shipped program plus the test tools
// (tests/support/test_tools.hpp).
std::string test_tool_binary();

}  // namespace vantrel::testing
