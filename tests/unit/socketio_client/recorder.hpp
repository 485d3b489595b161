#pragma once
// Collects what a channel's handlers were called with, for tests that wait on other threads.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace vantrel::testing {

template <class T>
class Recorder {
public:
    void add(T item) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(item));
        changed_.notify_all();
    }

    // Waits until at least `count` items are there (fails the test after `limit`); returns them all.
    std::vector<T> wait_for(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, limit, [&] { return items_.size() >= count; }))
            ADD_FAILURE() << "waited for " << count << " handler calls, got " << items_.size();
        return items_;
    }

    // Waits until an item satisfies `match`; returns it (a default value after `limit`, failing the test).
    T wait_until(const std::function<bool(const T&)>& match, std::chrono::milliseconds limit = std::chrono::seconds(15)) {
        std::unique_lock lock(mutex_);
        T found{};
        bool ok = changed_.wait_for(lock, limit, [&] {
            for (const auto& item : items_)
                if (match(item)) {
                    found = item;
                    return true;
                }
            return false;
        });
        if (!ok) ADD_FAILURE() << "no handler call matched after " << items_.size() << " calls";
        return found;
    }

    std::vector<T> items() {
        std::lock_guard lock(mutex_);
        return items_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<T> items_;
};

}  // namespace vantrel::testing
