#include "app/runtime.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vantrel::app {

namespace {
// Tool bodies block on backend calls for up to the request time-out; the pool is sized so that
// many sessions can wait at once without starving the others.
constexpr std::size_t kBlockingThreads = 64;
}  // namespace

struct Runtime::Impl {
    boost::asio::io_context io;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard;
    std::vector<std::thread> threads;
    // Made on first use: most runs serve their first answer (initialize) without it.
    std::once_flag blocking_once;
    std::optional<boost::asio::thread_pool> blocking;
};

Runtime::Runtime() : impl_(std::make_unique<Impl>()) {
    impl_->guard.emplace(impl_->io.get_executor());
    unsigned n = std::max(1u, std::thread::hardware_concurrency());
    try {
        for (unsigned i = 0; i < n; ++i) impl_->threads.emplace_back([io = &impl_->io] { io->run(); });
    } catch (...) {
        shutdown();
        throw;
    }
}

Runtime::~Runtime() { shutdown(); }

boost::asio::io_context& Runtime::io() { return impl_->io; }
boost::asio::thread_pool& Runtime::blocking() {
    std::call_once(impl_->blocking_once, [this] { impl_->blocking.emplace(kBlockingThreads); });
    return *impl_->blocking;
}

void Runtime::shutdown() {
    if (!impl_) return;
    impl_->guard.reset();
    impl_->io.stop();
    for (auto& t : impl_->threads)
        if (t.joinable()) t.join();
    impl_->threads.clear();
    if (impl_->blocking) {
        impl_->blocking->stop();
        impl_->blocking->join();
    }
}

}  // namespace vantrel::app
