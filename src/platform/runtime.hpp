#pragma once
// The process runtime, three lanes: one io_context that every socket and timer runs on, driven
// by one thread per logical processor, for work that never waits; a pool for tool bodies that may
// wait (on the backend, the database, a child process), growing with the work up to 512 threads;
// and a small pool of its own for what keeps the server in control (the stop, session releases
// and clean-ups, the panel routes), which tool bodies never fill.

#include <cstddef>
#include <functional>
#include <memory>

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace vantrel::platform {
class BlockingPool;
}

namespace vantrel::platform {

// The bounds of the two pools.
struct RuntimeSettings {
    std::size_t blocking_threads = 512;
    std::size_t control_threads = 64;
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
    // The stop, session releases and clean-ups, the panel routes: never tool bodies.
    platform::BlockingPool& control();

    // Stops the io_context and the pools and joins every thread; work not finished is dropped,
    // and what it holds released, while all of them still exist. The destructor does the same
    // first.
    void shutdown();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel::platform
