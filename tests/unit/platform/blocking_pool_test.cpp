// The pool for blocking work: it grows with the work that waits, never past its bound, queues
// what finds every thread busy at the bound, refuses what no thread will ever run, lets idle
// threads go, and drops what never ran.

#include <gtest/gtest.h>

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <cerrno>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/blocking_pool.hpp"

namespace vantrel::platform {
namespace {

// Work that waits until the gate opens; the gate counts who arrived.
class Gate {
public:
    void pass() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return open_; });
    }
    void wait_for_arrivals(int count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return arrived_ >= count; });
    }
    int arrived() {
        std::lock_guard lock(mutex_);
        return arrived_;
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
    bool open_ = false;
};

TEST(BlockingPool, GrowsWithWaitingWorkUpToItsBoundAndQueuesBeyondIt) {
    BlockingPool pool({.max_threads = 3, .keep_alive = std::chrono::seconds(60)});
    Gate gate;
    std::promise<void> all_done;
    std::atomic<int> done{0};
    for (int i = 0; i < 5; ++i) {
        pool.post([&] {
            gate.pass();
            if (++done == 5) all_done.set_value();
        });
    }
    gate.wait_for_arrivals(3);
    EXPECT_EQ(pool.thread_count(), 3u);
    // Every thread is busy at the bound: nothing more can start at once.
    BlockingPool::Work extra([] {});
    EXPECT_FALSE(pool.try_start(extra));
    EXPECT_TRUE(extra) << "the refused work stays with the caller";
    EXPECT_EQ(gate.arrived(), 3);

    gate.open();
    all_done.get_future().get();
    EXPECT_EQ(done.load(), 5);
    EXPECT_EQ(pool.peak_thread_count(), 3u);
}

TEST(BlockingPool, TryStartTakesAFreeOrNewThreadAndKnowsItsPool) {
    BlockingPool pool({.max_threads = 2, .keep_alive = std::chrono::seconds(60)});
    EXPECT_EQ(BlockingPool::current(), nullptr);
    Gate gate;
    std::promise<BlockingPool*> seen;
    BlockingPool::Work first([&] {
        seen.set_value(BlockingPool::current());
        gate.pass();
    });
    ASSERT_TRUE(pool.try_start(first));
    EXPECT_EQ(seen.get_future().get(), &pool);
    std::promise<void> second_ran;
    BlockingPool::Work second([&] { second_ran.set_value(); });
    ASSERT_TRUE(pool.try_start(second));
    second_ran.get_future().get();
    gate.open();
}

TEST(BlockingPool, AThreadLeftIdleEndsAndLaterWorkStartsAnother) {
    BlockingPool pool({.max_threads = 4, .keep_alive = std::chrono::milliseconds(1)});
    for (int round = 0; round < 2; ++round) {
        std::promise<void> ran;
        pool.post([&] { ran.set_value(); });
        ran.get_future().get();
        for (int i = 0; i < 20000 && pool.thread_count() != 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_EQ(pool.thread_count(), 0u) << "round " << round;
    }
    EXPECT_EQ(pool.peak_thread_count(), 1u);
}

// Work that comes one piece at a time goes to the thread that became free last, so the threads a
// burst started are left without work and end; with every free thread taking turns, none would.
TEST(BlockingPool, ThreadsBeyondWhatTheWorkNeedsEnd) {
    BlockingPool pool({.max_threads = 8, .keep_alive = std::chrono::milliseconds(300)});
    Gate gate;
    for (int i = 0; i < 4; ++i) pool.post([&] { gate.pass(); });
    gate.wait_for_arrivals(4);
    EXPECT_EQ(pool.thread_count(), 4u);
    gate.open();
    for (int i = 0; i < 20000 && pool.thread_count() > 1; ++i) {
        std::promise<void> ran;
        pool.post([&] { ran.set_value(); });
        ran.get_future().get();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(pool.thread_count(), 1u) << "the one-at-a-time work went round the free threads";
}

// Work posted after the running work has said it is finishing waits for that thread instead of
// starting another; work posted before it says so starts another.
TEST(BlockingPool, WorkPostedByFinishingWorkWaitsForItsThread) {
    for (const bool says_finishing : {true, false}) {
        BlockingPool pool({.max_threads = 8, .keep_alive = std::chrono::seconds(60)});
        std::promise<std::thread::id> first;
        std::promise<std::thread::id> second;
        BlockingPool::Work posts_the_second([&] {
            first.set_value(std::this_thread::get_id());
            if (says_finishing) BlockingPool::finishing();
            pool.post([&] { second.set_value(std::this_thread::get_id()); });
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        });
        ASSERT_TRUE(pool.try_start(posts_the_second));
        const auto first_thread = first.get_future().get();
        const auto second_thread = second.get_future().get();
        EXPECT_EQ(second_thread == first_thread, says_finishing);
        EXPECT_EQ(pool.peak_thread_count(), says_finishing ? 1u : 2u);
    }
    BlockingPool::finishing();  // off the pool: nothing
}

TEST(BlockingPool, WorkStillQueuedAtTheEndIsDroppedUnrun) {
    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> watch = held;
    bool ran_late = false;
    Gate gate;
    {
        BlockingPool pool({.max_threads = 1, .keep_alive = std::chrono::seconds(60)});
        pool.post([&] { gate.pass(); });
        gate.wait_for_arrivals(1);
        pool.post([&ran_late, held = std::move(held)] { ran_late = true; });
        pool.stop();
        gate.open();
        pool.join();
        EXPECT_FALSE(watch.expired()) << "queued work is kept until the pool shuts down";
    }
    EXPECT_FALSE(ran_late);
    EXPECT_TRUE(watch.expired());
}

// The system gives no thread. Work that no thread will ever run is refused at once, never
// queued: try_post leaves it with the caller, post drops it (what it holds is let go of); work
// that comes while a thread of the pool runs waits for that thread.
TEST(BlockingPool, WorkNoThreadWillRunIsRefusedAtOnce) {
    std::atomic<bool> system_gives_threads{false};
    BlockingPool pool({.max_threads = 4,
                       .keep_alive = std::chrono::seconds(60),
                       .start_thread = [&](std::function<void()> body) {
                           if (!system_gives_threads) throw std::system_error(EAGAIN, std::generic_category(), "no thread");
                           return std::thread(std::move(body));
                       }});
    bool ran = false;
    BlockingPool::Work refused([&] { ran = true; });
    EXPECT_FALSE(pool.try_post(refused));
    EXPECT_TRUE(refused) << "the refused work stays with the caller";

    auto held = std::make_shared<int>(7);
    std::weak_ptr<int> watch = held;
    pool.post([&ran, held = std::move(held)] { ran = true; });
    EXPECT_TRUE(watch.expired()) << "work that no thread will run was kept";
    EXPECT_EQ(pool.thread_count(), 0u);

    // One thread runs; the next piece finds the system out of threads and waits for that one.
    Gate gate;
    system_gives_threads = true;
    pool.post([&] { gate.pass(); });
    gate.wait_for_arrivals(1);
    system_gives_threads = false;
    std::promise<void> queued_ran;
    BlockingPool::Work queued([&] { queued_ran.set_value(); });
    EXPECT_TRUE(pool.try_post(queued));
    gate.open();
    queued_ran.get_future().get();
    EXPECT_FALSE(ran);
    EXPECT_EQ(pool.peak_thread_count(), 1u);
}

TEST(BlockingPool, AStrandOverThePoolRunsOneHandlerAtATime) {
    BlockingPool pool({.max_threads = 8, .keep_alive = std::chrono::seconds(60)});
    auto strand = boost::asio::make_strand(pool.get_executor());
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> done{0};
    std::promise<void> finished;
    for (int i = 0; i < 200; ++i) {
        boost::asio::post(strand, [&] {
            if (++inside > 1) overlapped = true;
            std::this_thread::yield();
            --inside;
            if (++done == 200) finished.set_value();
        });
    }
    finished.get_future().get();
    EXPECT_FALSE(overlapped);
}

}  // namespace
}  // namespace vantrel::platform
