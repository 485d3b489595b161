#pragma once
// A pool of threads for work that blocks (waits on another server, a child process, a long
// lock): a thread is started when work comes and no thread is free, up to a bound; free threads
// are reused, the one that became free last first, so threads beyond what the work needs stay
// free and end once left without work for the keep-alive time. Work that comes while a thread
// is just returning from its work is left to that thread rather than given a new one. Work that
// finds every thread busy at the bound waits in a queue for the first thread that finishes; work
// that no thread will ever run (the pool has none and the system gives none) is refused at once,
// never queued.
//
// The pool is an Asio execution context: post, strands and co_spawn take it or its executor.

#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace vantrel::platform {

struct BlockingPoolSettings {
    std::size_t max_threads = 512;
    std::chrono::milliseconds keep_alive{10'000};
    // Starts a thread running `body`, or throws std::system_error when the system gives none.
    // Empty: std::thread. A test gives one that fails.
    std::function<std::thread(std::function<void()> body)> start_thread = {};
};

class BlockingPool : public boost::asio::execution_context {
public:
    using Settings = BlockingPoolSettings;

    // A piece of work: any callable without arguments, copyable or not.
    class Work {
    public:
        Work() = default;
        template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, Work>>>
        Work(F&& f) : impl_(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(f))) {}  // NOLINT: implicit on purpose
        explicit operator bool() const noexcept { return impl_ != nullptr; }
        void operator()() { impl_->run(); }

    private:
        struct Base {
            virtual ~Base() = default;
            virtual void run() = 0;
        };
        template <class F>
        struct Impl final : Base {
            explicit Impl(F&& f) : fn(std::move(f)) {}
            explicit Impl(const F& f) : fn(f) {}
            void run() override { fn(); }
            F fn;
        };
        std::unique_ptr<Base> impl_;
    };

    class executor_type;

    explicit BlockingPool(Settings settings = {});
    // Stops, waits for the threads and drops the work still queued.
    ~BlockingPool();
    BlockingPool(const BlockingPool&) = delete;
    BlockingPool& operator=(const BlockingPool&) = delete;

    executor_type get_executor() noexcept;

    // Runs `work` on a free thread, or on a new one while fewer than the bound run; otherwise it
    // waits for the first thread that finishes. After stop() it is kept but never run. Returns
    // false, leaving `work` with the caller, when no thread will ever run it: the pool has no
    // thread and the system gives none, or the pool has shut down.
    bool try_post(Work& work);
    // The same, and work that no thread will run is dropped at once (outside the pool's lock): its
    // release tells whoever waits on it.
    void post(Work work);

    // Starts `work` at once on a free or new thread and returns true; returns false, leaving
    // `work` with the caller, when every thread is busy at the bound or the pool has stopped.
    // Never queues behind other work.
    bool try_start(Work& work);

    // The pool that runs the calling thread; null on any other thread.
    static BlockingPool* current() noexcept;

    // Said by work on a thread of a pool when all that is left of it is quick (it has handed on
    // its result and only lets go of what it holds): work posted from then on may wait for this
    // thread rather than start another. Nothing on any other thread. Work that goes on to wait
    // for other work of the pool must not say it.
    static void finishing() noexcept;

    // Threads running now, and the most that ever ran at once.
    std::size_t thread_count() const;
    std::size_t peak_thread_count() const;

    // Takes no more work: each thread ends once its current work returns. Queued work stays
    // (dropped by shutdown).
    void stop();
    // Waits until every thread has ended. Never call it from a thread of the pool.
    void join();
    // Stops taking work, drops the work still queued (releasing what it holds), then shuts down
    // the context's services. Call it after join().
    void shutdown();

private:
    // A thread of the pool, and the work it is to start with.
    struct Worker {
        std::thread thread;
        Work first;
    };
    // A free thread waiting for work: handed to it directly.
    struct Waiting {
        std::condition_variable wake;
        Work work;
    };

    void run_thread(std::list<Worker>::iterator self);
    // Starts one more thread with `work` as its first; the lock is held. False, `work` left with
    // the caller, when the system gives no thread.
    bool spawn_locked(Work& work);
    // Gives `work` to the free thread that became free last; the lock is held. False when none is.
    bool hand_to_free_locked(Work& work);
    void reap(std::vector<std::thread> ended);

    const Settings settings_;
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    std::deque<Work> queue_;
    std::list<Worker> running_;
    std::vector<std::thread> finished_;  // threads that have ended, to be joined
    std::vector<Waiting*> free_;         // free threads, the last to become free at the back
    // Threads that have finished their work and not yet looked at the queue again: each takes
    // one queued piece before it waits.
    std::atomic<std::size_t> returning_{0};
    std::size_t threads_ = 0;
    std::size_t peak_ = 0;
    bool stopped_ = false;
    bool shut_down_ = false;
};

// The pool's executor: execute() posts. Never blocking, so a strand over it, post and co_spawn
// work as with Asio's own pools.
class BlockingPool::executor_type {
public:
    explicit executor_type(BlockingPool& pool) noexcept : pool_(&pool) {}

    BlockingPool& context() const noexcept { return *pool_; }
    boost::asio::execution_context& query(boost::asio::execution::context_t) const noexcept { return *pool_; }
    static constexpr boost::asio::execution::blocking_t query(boost::asio::execution::blocking_t) noexcept {
        return boost::asio::execution::blocking.never;
    }
    executor_type require(boost::asio::execution::blocking_t::never_t) const noexcept { return *this; }

    template <class F>
    void execute(F&& f) const {
        pool_->post(Work(std::forward<F>(f)));
    }

    friend bool operator==(const executor_type& a, const executor_type& b) noexcept { return a.pool_ == b.pool_; }
    friend bool operator!=(const executor_type& a, const executor_type& b) noexcept { return a.pool_ != b.pool_; }

private:
    BlockingPool* pool_;
};

inline BlockingPool::executor_type BlockingPool::get_executor() noexcept { return executor_type(*this); }

}  // namespace vantrel::platform
