// Reads that one tool call runs at the same time: they take free threads of the pool that runs
// the call, run on the call's own thread when none is free (never waiting behind other work),
// and keep the call's cancellation and log spans.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/client_error.hpp"
#include "api/http.hpp"
#include "core/log.hpp"
#include "platform/blocking_pool.hpp"
#include "support/log_capture.hpp"
#include "toolkit/together.hpp"

namespace vantrel::toolkit {
namespace {

// Runs `body` on a thread of `pool` and waits for it.
template <class F>
auto on_pool(platform::BlockingPool& pool, F body) {
    std::packaged_task<std::invoke_result_t<F&>()> task(std::move(body));
    auto result = task.get_future();
    pool.post(std::move(task));
    return result.get();
}

struct Placed {
    std::thread::id caller;
    std::thread::id first;
    std::thread::id second;
};

TEST(Together, AReadTakesAFreeThreadOfThePoolOrRunsOnTheCallerWhenAsked) {
    platform::BlockingPool pool({.max_threads = 2, .keep_alive = std::chrono::seconds(60)});
    Placed placed = on_pool(pool, [] {
        std::mutex mutex;
        std::condition_variable changed;
        bool started = false;
        bool release = false;
        auto first = start([&] {
            std::unique_lock lock(mutex);
            started = true;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
            return std::this_thread::get_id();
        });
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return started; });
        }
        // Both threads of the pool are busy: this read runs here, and only when asked for.
        auto second = start([] { return std::this_thread::get_id(); });
        std::thread::id second_id = second.get();
        {
            std::lock_guard lock(mutex);
            release = true;
            changed.notify_all();
        }
        return Placed{std::this_thread::get_id(), first.get(), second_id};
    });
    EXPECT_NE(placed.first, placed.caller);
    EXPECT_EQ(placed.second, placed.caller);
    EXPECT_EQ(pool.peak_thread_count(), 2u);
    // Off the pool, a read runs on the caller.
    EXPECT_EQ(start([] { return std::this_thread::get_id(); }).get(), std::this_thread::get_id());
}

TEST(Together, ReadsOfACallOnAFullPoolRunOnTheCallInsteadOfWaiting) {
    platform::BlockingPool pool({.max_threads = 1, .keep_alive = std::chrono::seconds(60)});
    auto results = on_pool(pool, [] {
        std::vector<int> items = {1, 2, 3};
        auto together = run_together(items, [](const int& i) { return i * 10; }, nullptr);
        std::vector<std::function<int()>> jobs = {[] { return 4; }, [] { return 5; }};
        auto bounded = run_bounded(std::move(jobs), 2);
        together.insert(together.end(), bounded.begin(), bounded.end());
        return together;
    });
    EXPECT_EQ(results, (std::vector<int>{10, 20, 30, 4, 5}));
    EXPECT_EQ(pool.peak_thread_count(), 1u);
}

// The first failure abandons the reads still to come: on a full pool they run on the call's
// thread one after the other, and those not begun by then are never made.
TEST(Together, ReadsNotBegunWhenAReadFailsAreNeverMade) {
    platform::BlockingPool pool({.max_threads = 1, .keep_alive = std::chrono::seconds(60)});
    auto [text, made] = on_pool(pool, [] {
        std::vector<int> made;
        std::string text;
        try {
            run_together(
                std::vector<int>{0, 1, 2},
                [&](const int& i) {
                    made.push_back(i);
                    if (i == 0) throw api::ClientError::api_error(500, "boom", std::nullopt);
                    return i;
                },
                nullptr);
        } catch (const api::ClientError& e) {
            text = e.text();
        }
        return std::pair(text, made);
    });
    EXPECT_EQ(text, "API error 500: boom");
    EXPECT_EQ(made, std::vector<int>{0});
}

// What a read saw of the call that started it.
struct Seen {
    std::thread::id thread;
    api::CancelFlags cancel_flags;
};

TEST(Together, AReadKeepsTheCallsCancellationAndSpans) {
    using Launch = std::function<Seen(const std::function<Seen()>&)>;
    struct Case {
        const char* way;
        Launch launch;
        std::size_t flags;  // run_together adds its group's own stop to the call's cancellation
    };
    const Case cases[] = {
        {"start", [](const std::function<Seen()>& read) { return start(read).get(); }, 1},
        {"run_together",
         [](const std::function<Seen()>& read) {
             return run_together(std::vector<int>{0}, [&](const int&) { return read(); }, nullptr).at(0);
         },
         2},
        {"run_bounded",
         [](const std::function<Seen()>& read) { return run_bounded(std::vector<std::function<Seen()>>{read}, 1).at(0); },
         1},
    };
    platform::BlockingPool pool({.max_threads = 4, .keep_alive = std::chrono::seconds(60)});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        testing::LogCapture logs("info");
        std::atomic<bool> cancelled{false};
        auto [caller, seen] = on_pool(pool, [&] {
            api::CancelScope scope(&cancelled);
            log::Span span("do_probe", {{"input", "x"}}, log::Level::Info, "vantrel_tool::tools::probe");
            Seen read = c.launch([] {
                log::warn("vantrel_tool::tools::probe", "a read failed");
                return Seen{std::this_thread::get_id(), api::CancelScope::current()};
            });
            return std::pair(std::this_thread::get_id(), read);
        });
        EXPECT_NE(seen.thread, caller) << "the read ran on the call's own thread";
        ASSERT_EQ(seen.cancel_flags.size(), c.flags);
        EXPECT_EQ(seen.cancel_flags.front(), &cancelled) << "the call's cancellation does not stop the read";
        ASSERT_EQ(logs.count("a read failed"), 1u);
        for (const auto& line : logs.lines()) {
            if (line.find("a read failed") != std::string::npos) EXPECT_NE(line.find(" do_probe{input=x}: "), std::string::npos) << line;
        }
    }
}

}  // namespace
}  // namespace vantrel::toolkit
