// The read-write lock that lets its waiters in in the order they came: a waiting writer holds back
// later readers, and a wait given up lets the one behind it in.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/fair_lock.hpp"

namespace vantrel::platform {
namespace {

// Bounds a wait that a fault would make endless.
constexpr auto kPatience = std::chrono::seconds(20);

bool wait_for_waiting(const FairRwLock& lock, std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (lock.waiting() != count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The order in which the waiters came in.
struct Entries {
    std::mutex mutex;
    std::vector<std::string> names;
    void add(std::string name) {
        std::lock_guard lock(mutex);
        names.push_back(std::move(name));
    }
};

TEST(FairRwLock, AWaitingWriterHoldsBackLaterReaders) {
    FairRwLock lock;
    Entries entries;
    lock.lock_shared();  // the first reader
    auto writer = std::async(std::launch::async, [&] {
        lock.lock();
        entries.add("writer");
        lock.unlock();
    });
    ASSERT_TRUE(wait_for_waiting(lock, 1));
    std::vector<std::future<void>> readers;
    for (int i = 0; i < 2; ++i) {
        readers.push_back(std::async(std::launch::async, [&] {
            lock.lock_shared();
            entries.add("reader");
            lock.unlock_shared();
        }));
        ASSERT_TRUE(wait_for_waiting(lock, 2 + i)) << "a later reader came in beside the first";
    }
    lock.unlock_shared();
    writer.get();
    for (auto& reader : readers) reader.get();
    EXPECT_EQ(entries.names, (std::vector<std::string>{"writer", "reader", "reader"}));
    EXPECT_EQ(lock.waiting(), 0u);
}

TEST(FairRwLock, AWaitGivenUpLetsTheOneBehindIn) {
    FairRwLock lock;
    lock.lock();
    std::atomic<bool> give_up{false};
    auto leaving = std::async(std::launch::async, [&] {
        try {
            lock.lock([&] {
                if (give_up) throw std::runtime_error("gave up");
            });
        } catch (const std::runtime_error& e) {
            return std::string(e.what());
        }
        lock.unlock();
        return std::string("came in");
    });
    ASSERT_TRUE(wait_for_waiting(lock, 1));
    std::promise<void> reader_in;
    auto reader = std::async(std::launch::async, [&] {
        lock.lock_shared();
        reader_in.set_value();
        lock.unlock_shared();
    });
    ASSERT_TRUE(wait_for_waiting(lock, 2));

    give_up = true;
    EXPECT_EQ(leaving.get(), "gave up");
    EXPECT_EQ(lock.waiting(), 1u);
    lock.unlock();
    EXPECT_EQ(reader_in.get_future().wait_for(kPatience), std::future_status::ready);
    reader.get();
    EXPECT_EQ(lock.waiting(), 0u);
}

}  // namespace
}  // namespace vantrel::platform
