#include "platform/blocking_pool.hpp"

#include <system_error>

namespace vantrel::platform {
namespace {
thread_local BlockingPool* t_pool = nullptr;
}

BlockingPool::BlockingPool(Settings settings) : settings_(settings) {}

BlockingPool::~BlockingPool() {
    stop();
    join();
    shutdown();
}

BlockingPool* BlockingPool::current() noexcept { return t_pool; }

bool BlockingPool::spawn_locked() {
    auto self = running_.emplace(running_.end());
    try {
        // The new thread takes the lock before it reads anything, so `self` is filled by then.
        *self = std::thread([this, self] { run_thread(self); });
    } catch (const std::system_error&) {
        running_.erase(self);
        return false;
    }
    ++threads_;
    ++free_;
    if (threads_ > peak_) peak_ = threads_;
    return true;
}

void BlockingPool::reap(std::vector<std::thread> ended) {
    for (auto& thread : ended) thread.join();
}

void BlockingPool::post(Work work) {
    std::vector<std::thread> ended;
    {
        std::unique_lock lock(mutex_);
        if (shut_down_) {
            lock.unlock();
            work = Work();  // dropped outside the lock: it may post in turn
            return;
        }
        queue_.push_back(std::move(work));
        if (stopped_) return;
        // Every queued piece has a free thread that looks at the queue before it waits again;
        // a piece beyond them gets a thread of its own while the bound allows.
        if (queue_.size() <= free_) {
            work_ready_.notify_one();
        } else if (threads_ < settings_.max_threads) {
            // When the system gives no thread, the piece waits for one that finishes its work.
            ended.swap(finished_);
            spawn_locked();
        }
    }
    reap(std::move(ended));
}

bool BlockingPool::try_start(Work& work) {
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(mutex_);
        if (stopped_ || shut_down_) return false;
        if (queue_.size() < free_) {
            queue_.push_back(std::move(work));
            work_ready_.notify_one();
            return true;
        }
        if (threads_ >= settings_.max_threads || !spawn_locked()) return false;
        queue_.push_back(std::move(work));
        ended.swap(finished_);
    }
    reap(std::move(ended));
    return true;
}

void BlockingPool::run_thread(std::list<std::thread>::iterator self) {
    t_pool = this;
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stopped_) break;
        if (!queue_.empty()) {
            Work work = std::move(queue_.front());
            queue_.pop_front();
            --free_;
            lock.unlock();
            work();
            work = Work();  // what the work held goes before the thread counts as free again
            lock.lock();
            ++free_;
            continue;
        }
        if (!work_ready_.wait_for(lock, settings_.keep_alive, [&] { return stopped_ || !queue_.empty(); })) break;
    }
    --free_;
    --threads_;
    finished_.push_back(std::move(*self));
    running_.erase(self);
    ended_.notify_all();
}

std::size_t BlockingPool::thread_count() const {
    std::lock_guard lock(mutex_);
    return threads_;
}

std::size_t BlockingPool::peak_thread_count() const {
    std::lock_guard lock(mutex_);
    return peak_;
}

void BlockingPool::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    work_ready_.notify_all();
}

void BlockingPool::join() {
    std::vector<std::thread> ended;
    {
        std::unique_lock lock(mutex_);
        ended_.wait(lock, [&] { return threads_ == 0; });
        ended.swap(finished_);
    }
    reap(std::move(ended));
}

void BlockingPool::shutdown() {
    std::deque<Work> dropped;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        shut_down_ = true;
        dropped.swap(queue_);
    }
    // Dropped outside the lock; what their release posts is dropped at once.
    dropped.clear();
    boost::asio::execution_context::shutdown();
}

}  // namespace vantrel::platform
