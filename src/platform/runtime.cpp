#include "platform/runtime.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/blocking_pool.hpp"

namespace vantrel::platform {

namespace {
// A thread of any pool left without work this long ends.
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

// A thread started with the runtime for the control work that the control lane can start no
// thread for: it runs the pieces one after another, in the order they were handed to it.
class SpareThread {
public:
    // Throws std::system_error when the system gives no thread.
    SpareThread() : thread_([this] { run(); }) {}
    ~SpareThread() { end(); }
    SpareThread(const SpareThread&) = delete;
    SpareThread& operator=(const SpareThread&) = delete;

    // False, `work` left with the caller, once the thread has been told to end.
    bool post(platform::BlockingPool::Work& work) {
        std::lock_guard lock(mutex_);
        if (ending_) return false;
        queue_.push_back(std::move(work));
        ready_.notify_one();
        return true;
    }

    // Runs what it was handed, then the thread ends and is joined.
    void end() {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
            ready_.notify_one();
        }
        if (thread_.joinable()) thread_.join();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ready_.wait(lock, [&] { return ending_ || !queue_.empty(); });
            if (queue_.empty()) return;
            platform::BlockingPool::Work work = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            work();
            work = platform::BlockingPool::Work();  // what it held goes before the next piece
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<platform::BlockingPool::Work> queue_;
    bool ending_ = false;
    std::thread thread_;  // last: started once the rest exists
};
}  // namespace

struct Runtime::Impl {
    explicit Impl(const RuntimeSettings& settings)
        : blocking({.max_threads = settings.blocking_threads, .keep_alive = kKeepAlive}),
          panel({.max_threads = settings.panel_threads, .keep_alive = kKeepAlive}),
          control({.max_threads = settings.control_threads,
                   .keep_alive = kKeepAlive,
                   .start_thread = settings.start_control_thread}) {}

    std::optional<IoContext> io{std::in_place};
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard;
    std::vector<std::thread> threads;
    // Tool bodies block on backend calls for up to the request time-out: every call in flight
    // holds a thread of this pool, which grows to its bound and beyond it queues.
    Lane blocking;
    // The panel routes over the backend, apart from the tool bodies and from what keeps the
    // server in control. They run under the HTTP mode's stop, which ends their requests and token
    // waits at once.
    Lane panel;
    // What keeps the server in control: nothing there waits on the backend beyond a bounded
    // disconnect, so no client can hold it.
    Lane control;
    // Takes the control work that the control lane can start no thread for.
    std::optional<SpareThread> spare;

    // The end of the runtime, in this order: the pool for blocking work stops taking work and
    // its running work finishes, then the panel lane's, then the control lane's (the session
    // releases that tool bodies hand it on their way out included), then the spare thread's,
    // all while the io threads still run the sockets and timers that work may wait on; then the
    // io threads stop and are joined; then the pending handlers of the io_context and the pools
    // (coroutine frames included) are destroyed, releasing whatever they held, while all
    // contexts and their services still exist. Running it again does nothing more. Once the
    // HTTP mode's stop has begun, none of these joins waits on the backend: tool bodies and
    // panel routes have been cancelled, and the control lane and the spare thread hold only what
    // waits no longer than a bounded disconnect.
    void stop() {
        for (Lane* lane : {&blocking, &panel, &control}) {
            lane->get().stop();
            lane->get().join();
        }
        if (spare) spare->end();
        guard.reset();
        io->stop();
        for (auto& t : threads)
            if (t.joinable()) t.join();
        threads.clear();
        io->shutdown();
        for (Lane* lane : {&blocking, &panel, &control}) lane->get().shutdown();
    }

    ~Impl() {
        stop();
        // Nothing is pending on any context any more, so no context's services are needed by
        // another's work: the io_context goes first, then the pools.
        io.reset();
        blocking.reset();
        panel.reset();
        control.reset();
        spare.reset();
    }
};

Runtime::Runtime(RuntimeSettings settings) : impl_(std::make_unique<Impl>(settings)) {
    impl_->guard.emplace(impl_->io->get_executor());
    unsigned n = std::max(1u, std::thread::hardware_concurrency());
    try {
        for (unsigned i = 0; i < n; ++i) impl_->threads.emplace_back([io = &*impl_->io] { io->run(); });
        impl_->spare.emplace();
    } catch (...) {
        shutdown();
        throw;
    }
}

Runtime::~Runtime() = default;

boost::asio::io_context& Runtime::io() { return *impl_->io; }
platform::BlockingPool& Runtime::blocking() { return impl_->blocking.get(); }
platform::BlockingPool& Runtime::panel() { return impl_->panel.get(); }
platform::BlockingPool& Runtime::control() { return impl_->control.get(); }

void Runtime::post_control(std::function<void()> work) {
    platform::BlockingPool::Work piece(std::move(work));
    if (impl_->control.get().try_post(piece)) return;
    if (impl_->spare && impl_->spare->post(piece)) return;
    // The runtime has ended: the piece is dropped here, on the thread that ends the program.
}

void Runtime::shutdown() {
    if (impl_) impl_->stop();
}

}  // namespace vantrel::platform
