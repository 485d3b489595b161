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
// Tool bodies block on backend calls for up to the request time-out: every call in flight holds
// a thread of the pool, which grows to this bound and beyond it queues.
constexpr std::size_t kBlockingThreads = 512;
// A thread of the pool left without work this long ends.
constexpr std::chrono::seconds kBlockingKeepAlive{10};

// The io_context with its drop of pending work callable on its own, apart from its destruction
// (the pool has one of its own). Work pending on one context may hold objects bound to the other
// (a realtime channel has its network strand and timers on the io_context and its handler strand
// on the pool), so the pending work of both is dropped while both still exist, and only then is
// either destroyed.
class IoContext final : public boost::asio::io_context {
public:
    using boost::asio::execution_context::shutdown;
};
}  // namespace

struct Runtime::Impl {
    std::optional<IoContext> io{std::in_place};
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard;
    std::vector<std::thread> threads;
    // Made on first use: most runs serve their first answer (initialize) without it.
    std::once_flag blocking_once;
    std::optional<platform::BlockingPool> blocking;

    // The end of the runtime, in this order: the io threads stop and are joined; the pool stops
    // taking work and its running work finishes; the pending handlers of both (coroutine frames
    // included) are destroyed, releasing whatever they held, while both contexts and their
    // services still exist. Running it again does nothing more.
    void stop() {
        guard.reset();
        io->stop();
        for (auto& t : threads)
            if (t.joinable()) t.join();
        threads.clear();
        if (blocking) {
            blocking->stop();
            blocking->join();
        }
        io->shutdown();
        if (blocking) blocking->shutdown();
    }

    ~Impl() {
        stop();
        // Nothing is pending on either context any more, so neither one's services are needed by
        // the other's work: the io_context goes first, then the pool.
        io.reset();
        blocking.reset();
    }
};

Runtime::Runtime() : impl_(std::make_unique<Impl>()) {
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
platform::BlockingPool& Runtime::blocking() {
    std::call_once(impl_->blocking_once, [this] {
        impl_->blocking.emplace(platform::BlockingPool::Settings{kBlockingThreads, kBlockingKeepAlive});
    });
    return *impl_->blocking;
}

void Runtime::shutdown() {
    if (impl_) impl_->stop();
}

}  // namespace vantrel::platform
