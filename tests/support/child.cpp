/*
 * Runs a child process through Boost.Process with three pipes of its own and keeps the parent's
 * ends in Impl. A background thread drains standard error into a string guarded by a mutex and
 * condition variable, so err() and wait_for_err() see it while the child runs, and the child is
 * not blocked on a full stderr pipe. Standard output is read on demand by read_line, which keeps
 * partial data in a buffer between calls. wait() caches the exit status, and the destructor kills,
 * reaps and joins before closing the descriptors.
 */
#include "support/child.hpp"
#include "support/process.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <boost/process.hpp>
#include <boost/process/posix.hpp>

#include <condition_variable>
#include <stdexcept>
#include <mutex>
#include <thread>

namespace vantrel::testing {
namespace bp = boost::process;

struct Child::Impl {
    int in = -1;   // our end of the child's standard input
    int out = -1;  // our end of its standard output
    int err = -1;  // our end of its standard error
    bp::child child;
    // Bytes read from standard output but not yet returned as a whole line.
    std::string out_buffer;
    // Set once a read hits end of file; after that read_line only drains out_buffer.
    bool out_ended = false;

    mutable std::mutex err_mutex;
    mutable std::condition_variable err_changed;
    std::string err_text;
    std::thread err_reader;

    // The exit status once wait() saw the exit; when set, the destructor skips the kill.
    std::optional<int> status;
};

Child::Child(const std::string& program, const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
             const std::string& working_dir)
    : impl_(std::make_unique<Impl>()) {
    ::signal(SIGPIPE, SIG_IGN);  // a child that is gone must not end the test on the next write
    bp::environment environment;
    for (const auto& [k, v] : child_environment(env)) environment[k] = v;
    int in[2], out[2], err[2];
    // O_CLOEXEC keeps these pipe ends from being inherited by the child, except where fd.bind
    // places them on 0, 1 and 2.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe2 failed");
    }
    impl_->child = bp::child(program, bp::args(args), environment, bp::start_dir(working_dir.empty() ? "." : working_dir),
                             bp::posix::fd.bind(0, in[0]), bp::posix::fd.bind(1, out[1]), bp::posix::fd.bind(2, err[1]));
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    impl_->in = in[1];
    impl_->out = out[0];
    impl_->err = err[0];
    // The thread holds the raw Impl pointer, which stays valid because the destructor joins the
    // thread before impl_ is freed.
    impl_->err_reader = std::thread([impl = impl_.get()] {
        char buffer[4096];
        for (;;) {
            ssize_t n = ::read(impl->err, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            // Zero means the write end was closed; any error other than EINTR also ends the
            // thread.
            if (n <= 0) break;
            std::lock_guard lock(impl->err_mutex);
            impl->err_text.append(buffer, static_cast<std::size_t>(n));
            impl->err_changed.notify_all();
        }
    });
}

Child::~Child() {
    if (!impl_->status && impl_->child.running()) {
        ::kill(impl_->child.id(), SIGKILL);
    }
    std::error_code ec;
    // Waiting reaps the process whether it was killed or had already exited; its error is ignored.
    impl_->child.wait(ec);
    // Joined after the wait, since the reader only stops at end of file on stderr.
    if (impl_->err_reader.joinable()) impl_->err_reader.join();
    for (int fd : {impl_->in, impl_->out, impl_->err})
        if (fd >= 0) ::close(fd);
}

int Child::pid() const { return impl_->child.id(); }

bool Child::write(const std::string& bytes) {
    if (impl_->in < 0) return false;
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        ssize_t n = ::write(impl_->in, bytes.data() + offset, bytes.size() - offset);
        if (n < 0 && errno == EINTR) continue;
        // Zero or an error such as EPIPE means the child no longer reads; SIGPIPE is ignored, so
        // this returns false instead of ending the test.
        if (n <= 0) return false;
        offset += static_cast<std::size_t>(n);
    }
    return true;
}

void Child::close_stdin() {
    if (impl_->in >= 0) ::close(impl_->in);
    impl_->in = -1;
}

std::optional<std::string> Child::read_line(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        auto nl = impl_->out_buffer.find('\n');
        if (nl != std::string::npos) {
            std::string line = impl_->out_buffer.substr(0, nl);
            impl_->out_buffer.erase(0, nl + 1);
            return line;
        }
        if (impl_->out_ended) return std::nullopt;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd fd{impl_->out, POLLIN, 0};
        int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
        // A timeout or poll error loops back, and the deadline check above then ends the call.
        if (ready <= 0) continue;
        char buffer[65536];
        ssize_t n = ::read(impl_->out, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // End of file or a read error sets out_ended; the loop still returns any complete line
        // left in the buffer before giving nullopt.
        if (n <= 0) {
            impl_->out_ended = true;
            continue;
        }
        impl_->out_buffer.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string Child::read_rest(std::chrono::milliseconds limit) {
    std::string all;
    while (auto line = read_line(limit)) all += *line + "\n";
    all += impl_->out_buffer;
    impl_->out_buffer.clear();
    return all;
}

std::string Child::err() const {
    std::lock_guard lock(impl_->err_mutex);
    return impl_->err_text;
}

bool Child::wait_for_err(const std::string& text, std::chrono::milliseconds limit) const {
    std::unique_lock lock(impl_->err_mutex);
    // The predicate is checked first and again on each notify from the reader thread, so text that
    // arrived before the call counts at once.
    return impl_->err_changed.wait_for(lock, limit, [&] { return impl_->err_text.find(text) != std::string::npos; });
}

void Child::signal(int signal_number) { ::kill(impl_->child.id(), signal_number); }

std::optional<int> Child::wait(std::chrono::milliseconds limit) {
    if (impl_->status) return impl_->status;
    std::error_code ec;
    if (!impl_->child.wait_for(limit, ec)) return std::nullopt;
    impl_->status = impl_->child.exit_code();
    // Joining here means err() after a finished wait holds everything the reader received.
    if (impl_->err_reader.joinable()) impl_->err_reader.join();
    return impl_->status;
}

// VANTREL_TEST_TOOL_BINARY is a macro the build must define.
std::string test_tool_binary() { return VANTREL_TEST_TOOL_BINARY; }

}  // namespace vantrel::testing
