#pragma once
// Outside programs run as child processes: found on PATH, started without a shell, standard
// input from /dev/null, standard output captured, standard error discarded, no other descriptor
// of ours inherited, in a process group of their own that is killed when the time limit passes.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::platform {

struct ChildRun {
    enum class End {
        Exited,      // the program ended and its output was read to the end
        NotStarted,  // not found on PATH, or it could not be started
        TimedOut,    // the limit passed first; its process group was killed
    };
    End end = End::NotStarted;
    int exit_code = -1;  // Exited only
    std::string out;     // standard output as far as it was read

    bool exited_with(int code) const { return end == End::Exited && exit_code == code; }
};

// The full path of the first executable regular file `program` in a folder of PATH; absent when
// there is none (or PATH is unset). A name holding "/" is never searched.
std::optional<std::string> find_on_path(std::string_view program);

// Runs `program` with `args` and waits for it to end and close its output, at most `limit`.
// Blocks the calling thread; never throws for anything the child does.
ChildRun run_child(std::string_view program, const std::vector<std::string>& args, std::chrono::milliseconds limit);

}  // namespace vantrel::platform
