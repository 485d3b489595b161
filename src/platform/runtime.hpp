#pragma once
// The process runtime, four lanes: one io_context that every socket and timer runs on, driven by
// one thread per logical processor, for work that never waits; a pool for tool bodies that may
// wait (on the backend, the database, a child process), growing with the work up to 512 threads;
// a pool for the panel routes that call the backend, wait for an access token or write the
// database; and a small pool of its own for what keeps the server in control and never waits on
// the backend beyond a bounded disconnect, nor on a database lock another process holds (the stop,
// session releases and clean-ups, the sweep, the panel routes answered from local state), which
// neither tool bodies nor those other panel routes fill.
// A spare thread, started with the runtime, takes the control work that the control lane can
// start no thread for.

#include <cstddef>
#include <functional>
#include <memory>
#include <thread>

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace vantrel::platform {
class BlockingPool;
}

namespace vantrel::platform {

// The bounds of the pools.
struct RuntimeSettings {
    std::size_t blocking_threads = 512;
    std::size_t control_threads = 64;
    // A panel route over the backend holds its thread for up to the request time-out: the bound
    // leaves room for a few panels reading at once while the backend hangs, and keeps those
    // threads apart from the tool bodies'. Beyond it, routes wait for the first thread that
    // finishes.
    std::size_t panel_threads = 64;
    // Starts a thread of the control lane, or throws std::system_error when the system gives
    // none. Empty: std::thread. A test gives one that fails.
    std::function<std::thread(std::function<void()> body)> start_control_thread = {};
};

class Runtime {
public:
    // Throws std::system_error when its threads cannot be started.
    explicit Runtime(RuntimeSettings settings = {});
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    boost::asio::io_context& io();
    // Tool bodies and the work they start.
    platform::BlockingPool& blocking();
    // The panel routes that call the backend, wait for an access token or write the database.
    platform::BlockingPool& panel();
    // The stop, session releases and clean-ups, the sweep, the panel routes answered from local
    // state: nothing that waits on the backend beyond a bounded disconnect, nor on the database.
    platform::BlockingPool& control();

    // Runs `work` on the control lane; when the lane has no thread and the system gives none, on
    // the spare thread, after the work handed to it before. Never on the calling thread, which
    // may be an event-loop thread: for work that may wait, such as a session's release.
    void post_control(std::function<void()> work);

    // Stops the io_context and the pools and joins every thread; work not finished is dropped,
    // and what it holds released, while all of them still exist. The destructor does the same
    // first.
    void shutdown();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel::platform
