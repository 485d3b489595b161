#include "platform/fair_lock.hpp"

#include <chrono>

namespace vantrel::platform {
namespace {
// How often a wait that can be given up calls its check.
constexpr std::chrono::milliseconds kCheckEvery{10};
}  // namespace

void FairRwLock::acquire(bool writer, const WaitCheck& check) {
    std::unique_lock lock(mutex_);
    auto free_for = [&](bool w) { return !writer_ && (!w || readers_ == 0); };
    if (line_.empty() && free_for(writer)) {
        if (writer) writer_ = true; else ++readers_;
        return;
    }
    auto me = line_.insert(line_.end(), writer);
    auto my_turn = [&] { return line_.begin() == me && free_for(writer); };
    while (!my_turn()) {
        if (!check) {
            changed_.wait(lock);
            continue;
        }
        lock.unlock();
        try {
            check();
        } catch (...) {
            lock.lock();
            line_.erase(me);
            // The one behind may come in now.
            changed_.notify_all();
            throw;
        }
        lock.lock();
        if (my_turn()) break;
        changed_.wait_for(lock, kCheckEvery);
    }
    line_.erase(me);
    if (writer) writer_ = true; else ++readers_;
    // A reader next in line comes in beside this one.
    if (!writer && !line_.empty()) changed_.notify_all();
}

void FairRwLock::unlock() {
    std::lock_guard lock(mutex_);
    writer_ = false;
    changed_.notify_all();
}

void FairRwLock::unlock_shared() {
    std::lock_guard lock(mutex_);
    if (--readers_ == 0) changed_.notify_all();
}

std::size_t FairRwLock::waiting() const {
    std::lock_guard lock(mutex_);
    return line_.size();
}

}  // namespace vantrel::platform
