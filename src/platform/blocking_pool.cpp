#include "platform/blocking_pool.hpp"

#include <system_error>

namespace vantrel::platform {
namespace {
thread_local BlockingPool* t_pool = nullptr;
// The work running on this thread has said it is finishing.
thread_local bool t_finishing = false;
}

BlockingPool::BlockingPool(Settings settings) : settings_(settings) {}

BlockingPool::~BlockingPool() {
    stop();
    join();
    shutdown();
}

BlockingPool* BlockingPool::current() noexcept { return t_pool; }

void BlockingPool::finishing() noexcept {
    if (t_pool == nullptr || t_finishing) return;
    t_finishing = true;
    ++t_pool->returning_;
}

bool BlockingPool::spawn_locked(Work& work) {
    auto self = running_.emplace(running_.end());
    self->first = std::move(work);
    try {
        // The new thread takes the lock before it reads anything, so `self` is filled by then.
        std::function<void()> body = [this, self] { run_thread(self); };
        self->thread = settings_.start_thread ? settings_.start_thread(std::move(body)) : std::thread(std::move(body));
    } catch (const std::system_error&) {
        work = std::move(self->first);
        running_.erase(self);
        return false;
    }
    ++threads_;
    if (threads_ > peak_) peak_ = threads_;
    return true;
}

bool BlockingPool::hand_to_free_locked(Work& work) {
    if (free_.empty()) return false;
    Waiting* waiting = free_.back();
    free_.pop_back();
    waiting->work = std::move(work);
    waiting->wake.notify_one();
    return true;
}

void BlockingPool::reap(std::vector<std::thread> ended) {
    for (auto& thread : ended) thread.join();
}

bool BlockingPool::try_post(Work& work) {
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(mutex_);
        if (shut_down_) return false;
        if (stopped_) {
            queue_.push_back(std::move(work));
            return true;
        }
        if (hand_to_free_locked(work)) return true;
        // A thread returning from its work takes a queued piece before it waits; a piece beyond
        // them gets a thread of its own while the bound allows. When the system gives no thread,
        // the piece waits for a running thread to finish its work; with none running, nothing
        // would ever run it.
        if (queue_.size() < returning_.load() || threads_ >= settings_.max_threads) {
            queue_.push_back(std::move(work));
            return true;
        }
        if (!spawn_locked(work)) {
            if (threads_ == 0) return false;
            queue_.push_back(std::move(work));
            return true;
        }
        ended.swap(finished_);
    }
    reap(std::move(ended));
    return true;
}

void BlockingPool::post(Work work) {
    if (!try_post(work)) work = Work();  // dropped outside the lock: it may post in turn
}

bool BlockingPool::try_start(Work& work) {
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(mutex_);
        if (stopped_ || shut_down_) return false;
        if (hand_to_free_locked(work)) return true;
        if (threads_ >= settings_.max_threads || !spawn_locked(work)) return false;
        ended.swap(finished_);
    }
    reap(std::move(ended));
    return true;
}

void BlockingPool::run_thread(std::list<Worker>::iterator self) {
    t_pool = this;
    std::unique_lock lock(mutex_);
    Work work = std::move(self->first);
    Waiting waiting;
    for (;;) {
        if (work) {
            lock.unlock();
            work();
            work = Work();  // what the work held goes before the thread looks for more
            if (!t_finishing) ++returning_;
            t_finishing = false;
            lock.lock();
            --returning_;
        }
        if (stopped_) break;
        if (!queue_.empty()) {
            work = std::move(queue_.front());
            queue_.pop_front();
            continue;
        }
        free_.push_back(&waiting);
        waiting.wake.wait_for(lock, settings_.keep_alive, [&] { return waiting.work || stopped_; });
        if (waiting.work) {
            // Handed over before the pool stopped: it runs unless the pool has stopped since,
            // when it is kept with the queued work.
            work = std::move(waiting.work);
            if (stopped_) {
                queue_.push_front(std::move(work));
                break;
            }
            continue;
        }
        // Left without work for the keep-alive time, or the pool stopped.
        std::erase(free_, &waiting);
        break;
    }
    --threads_;
    finished_.push_back(std::move(self->thread));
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
    for (Waiting* waiting : free_) waiting->wake.notify_one();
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
