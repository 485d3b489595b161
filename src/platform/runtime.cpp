#include "platform/runtime.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/blocking_pool.hpp"

namespace vantrel::platform {

namespace {
// A thread of either pool left without work this long ends.
constexpr std::chrono::seconds kKeepAlive{10};

// The io_context with its drop of pending work callable on its own, apart from its destruction
// (the pools have one of their own). Work pending on one context may hold objects bound to another
// (a realtime channel has its network strand and timers on the io_context and its handler strand
// on the blocking pool), so the pending work of all of them is dropped while all still exist, and
// only then is any destroyed.
class IoContext final : public boost::asio::io_context {
public:
    using boost::asio::execution_context::shutdown;
};

// A pool made by its first piece of work: most runs serve their first answer (initialize)
// without it. The end of the runtime makes it too, empty, so that it never races a first use.
class Lane {
public:
    explicit Lane(platform::BlockingPool::Settings settings) : settings_(std::move(settings)) {}

    platform::BlockingPool& get() {
        std::call_once(once_, [this] { pool_.emplace(settings_); });
        return *pool_;
    }
    void reset() { pool_.reset(); }

private:
    const platform::BlockingPool::Settings settings_;
    std::once_flag once_;
    std::optional<platform::BlockingPool> pool_;
};
}  // namespace

struct Runtime::Impl {
    explicit Impl(const RuntimeSettings& settings)
        : blocking({.max_threads = settings.blocking_threads, .keep_alive = kKeepAlive}),
          control({.max_threads = settings.control_threads, .keep_alive = kKeepAlive}) {}

    std::optional<IoContext> io{std::in_place};
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard;
    std::vector<std::thread> threads;
    // Tool bodies block on backend calls for up to the request time-out: every call in flight
    // holds a thread of this pool, which grows to its bound and beyond it queues.
    Lane blocking;
    // What keeps the server in control, apart from the tool bodies.
    Lane control;

    // The end of the runtime, in this order: the pool for blocking work stops taking work and
    // its running work finishes, then the control lane's (the session releases that tool bodies
    // hand it on their way out included), both while the io threads still run the sockets and
    // timers that work may wait on; then the io threads stop and are joined; then the pending
    // handlers of all three (coroutine frames included) are destroyed, releasing whatever they
    // held, while all contexts and their services still exist. Running it again does nothing
    // more.
    void stop() {
        blocking.get().stop();
        blocking.get().join();
        control.get().stop();
        control.get().join();
        guard.reset();
        io->stop();
        for (auto& t : threads)
            if (t.joinable()) t.join();
        threads.clear();
        io->shutdown();
        blocking.get().shutdown();
        control.get().shutdown();
    }

    ~Impl() {
        stop();
        // Nothing is pending on any context any more, so no context's services are needed by
        // another's work: the io_context goes first, then the pools.
        io.reset();
        blocking.reset();
        control.reset();
    }
};

Runtime::Runtime(RuntimeSettings settings) : impl_(std::make_unique<Impl>(settings)) {
    impl_->guard.emplace(impl_->io->get_executor());
    unsigned n = std::max(1u, std::thread::hardware_concurrency());
    try {
        for (unsigned i = 0; i < n; ++i) impl_->threads.emplace_back([io = &*impl_->io] { io->run(); });
    } catch (...) {
        shutdown();
        throw;
    }
}

Runtime::~Runtime() = default;

boost::asio::io_context& Runtime::io() { return *impl_->io; }
platform::BlockingPool& Runtime::blocking() { return impl_->blocking.get(); }
platform::BlockingPool& Runtime::control() { return impl_->control.get(); }

void Runtime::shutdown() {
    if (impl_) impl_->stop();
}

}  // namespace vantrel::platform
