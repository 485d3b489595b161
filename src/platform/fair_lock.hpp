#pragma once
// A read-write lock that lets its waiters in in the order they came: a waiting writer holds back
// the readers that come after it, and readers next to each other in the line come in together.
// A wait can be given up: the caller hands a check that is called while it waits and throws to
// stop waiting.

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>

namespace vantrel::platform {

// Called while a caller waits for a lock: at once when the lock is not free, then every few
// milliseconds. An exception out of it ends the wait, the lock not taken, and reaches the caller.
using WaitCheck = std::function<void()>;

class FairRwLock {
public:
    FairRwLock() = default;
    FairRwLock(const FairRwLock&) = delete;
    FairRwLock& operator=(const FairRwLock&) = delete;

    void lock(const WaitCheck& check = {}) { acquire(true, check); }
    void unlock();
    void lock_shared(const WaitCheck& check = {}) { acquire(false, check); }
    void unlock_shared();

    // How many callers wait for the lock now.
    std::size_t waiting() const;

private:
    void acquire(bool writer, const WaitCheck& check);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::list<bool> line_;  // the waiters, first come first; true for a writer
    std::size_t readers_ = 0;
    bool writer_ = false;
};

}  // namespace vantrel::platform
