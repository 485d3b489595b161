#pragma once
// The process runtime: one io_context that every socket and timer runs on, driven by one thread
// per logical processor, and a pool for blocking work (tool bodies and backend calls) that grows
// with the work up to 512 threads. Answers that never wait on the backend are served on the
// io_context, so no amount of blocking work delays them.

#include <functional>
#include <memory>

namespace boost::asio {
class io_context;
}  // namespace boost::asio

namespace vantrel::platform {
class BlockingPool;
}

namespace vantrel::platform {

class Runtime {
public:
    // Throws std::system_error when its threads cannot be started.
    Runtime();
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    boost::asio::io_context& io();
    platform::BlockingPool& blocking();

    // Stops the io_context and the pool and joins every thread; work not finished is dropped,
    // and what it holds released, while both still exist. The destructor does the same first.
    void shutdown();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel::platform
