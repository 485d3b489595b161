#include "platform/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <boost/process/args.hpp>
#include <boost/process/child.hpp>
#include <boost/process/exe.hpp>
#include <boost/process/extend.hpp>
#include <boost/process/group.hpp>
#include <boost/process/io.hpp>
#include <boost/process/posix.hpp>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>

namespace vantrel::platform {
namespace bp = boost::process;

namespace {

// Closes a descriptor once, when its owner goes.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// In the child, between fork and exec: every descriptor above the standard three is marked
// close-on-exec, so the program inherits none of ours (sockets, the database, the MCP stream's
// duplicates). Marking rather than closing keeps the launcher's own error pipe working until the
// exec itself. Only async-signal-safe calls here.
struct CloseOnExecAboveStandard : bp::extend::handler {
    template <class Executor>
    void on_exec_setup(Executor&) const {
        if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
        rlimit limit{};
        int highest = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536
                          ? static_cast<int>(limit.rlim_cur)
                          : 65536;
        for (int fd = 3; fd < highest; ++fd) {
            int flags = ::fcntl(fd, F_GETFD);
            if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
        }
    }
};

using Clock = std::chrono::steady_clock;

int millis_until(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return 0;
    return left > 60'000 ? 60'000 : static_cast<int>(left);
}

}  // namespace

std::optional<std::string> find_on_path(std::string_view program) {
    if (program.empty() || program.find('/') != std::string_view::npos) return std::nullopt;
    const char* path = std::getenv("PATH");
    if (path == nullptr) return std::nullopt;
    std::string_view rest(path);
    for (;;) {
        auto colon = rest.find(':');
        std::string_view folder = rest.substr(0, colon);
        if (!folder.empty()) {
            std::filesystem::path candidate = std::filesystem::path(std::string(folder)) / std::string(program);
            std::error_code ec;
            if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) {
                return candidate.string();
            }
        }
        if (colon == std::string_view::npos) return std::nullopt;
        rest.remove_prefix(colon + 1);
    }
}

ChildRun run_child(std::string_view program, const std::vector<std::string>& args, std::chrono::milliseconds limit) {
    ChildRun run;
    std::optional<std::string> executable = find_on_path(program);
    if (!executable) return run;

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return run;
    Fd read_end(ends[0]);
    Fd write_end(ends[1]);

    const auto deadline = Clock::now() + limit;
    bp::group group;
    std::error_code ec;
    bp::child child(bp::exe = *executable, bp::args = args, bp::std_in<bp::null, bp::std_err> bp::null,
                    bp::posix::fd.bind(STDOUT_FILENO, write_end.get()), CloseOnExecAboveStandard{}, group, ec);
    write_end.reset();  // the child holds the only write end now: its end of output is our EOF
    if (ec || !child.valid()) return run;

    bool output_ended = false;
    char buffer[8192];
    while (!output_ended) {
        int wait_ms = millis_until(deadline);
        if (wait_ms == 0) break;
        pollfd ready{read_end.get(), POLLIN, 0};
        int n = ::poll(&ready, 1, wait_ms);
        if (n < 0 && errno != EINTR) break;
        if (n <= 0) continue;
        ssize_t got = ::read(read_end.get(), buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) {
            output_ended = true;
            break;
        }
        run.out.append(buffer, static_cast<std::size_t>(got));
    }

    bool ended = false;
    if (output_ended) {
        for (;;) {
            std::error_code running_ec;
            if (!child.running(running_ec)) {
                ended = true;
                break;
            }
            if (millis_until(deadline) == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    if (!ended) {
        // Kill the whole group while the child still holds it (not yet reaped), then reap it.
        std::error_code kill_ec;
        group.terminate(kill_ec);
        std::error_code wait_ec;
        child.wait(wait_ec);
        run.end = ChildRun::End::TimedOut;
        return run;
    }
    // Whatever the program left behind (with its output closed) is not ours to stop.
    group.detach();
    run.end = ChildRun::End::Exited;
    run.exit_code = child.exit_code();
    return run;
}

}  // namespace vantrel::platform
