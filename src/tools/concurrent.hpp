#pragma once
// Work a tool body issues together: each piece on a thread of its own, awaited by the body.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <type_traits>
#include <vector>

#include "api/http.hpp"

namespace vantrel::tools {

// Starts `work` on a thread of its own; where no thread can be had, it runs when its result is
// asked for.
template <class F>
std::future<std::invoke_result_t<F&>> start(F work) {
    auto piece = [cancel = api::CancelScope::current(), work = std::move(work)]() mutable {
        api::CancelScope scope(cancel);
        return work();
    };
    try {
        return std::async(std::launch::async, std::move(piece));
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, std::move(piece));
    }
}

// Runs `work(item)` for every item at once and returns the results in the items' order. The
// first failure in time ends the wait: the backend transfers still running are stopped, and once
// they have ended that failure is rethrown. The transfers also stop when `cancelled` turns true
// (the calling tool's cancellation).
template <class Item, class F>
auto run_together(const std::vector<Item>& items, F work, const std::atomic<bool>* cancelled)
    -> std::vector<std::invoke_result_t<F&, const Item&>> {
    using Result = std::invoke_result_t<F&, const Item&>;
    struct Group {
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t pending = 0;
        std::exception_ptr failure;
        std::atomic<bool> stop{false};
    } group;
    group.pending = items.size();
    std::vector<std::optional<Result>> results(items.size());

    auto run_one = [&](std::size_t i) {
        api::CancelScope stop_with_the_group(&group.stop);
        std::optional<Result> result;
        std::exception_ptr failure;
        try {
            result.emplace(work(items[i]));
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard lock(group.mutex);
        if (failure) {
            if (!group.failure) group.failure = failure;
            group.stop = true;
        } else {
            results[i] = std::move(result);
        }
        --group.pending;
        group.changed.notify_all();
    };

    std::vector<std::future<void>> running;
    running.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) running.push_back(start([&run_one, i] { run_one(i); }));
    // Pieces that found no thread run here, one after the other.
    for (auto& piece : running) {
        if (piece.wait_for(std::chrono::seconds(0)) == std::future_status::deferred) piece.get();
    }
    {
        std::unique_lock lock(group.mutex);
        while (group.pending > 0 && !group.failure) {
            if (cancelled && cancelled->load(std::memory_order_acquire)) group.stop = true;
            group.changed.wait_for(lock, std::chrono::milliseconds(50));
        }
        group.stop = true;
    }
    for (auto& piece : running) {
        if (piece.valid()) piece.wait();
    }
    if (group.failure) std::rethrow_exception(group.failure);

    std::vector<Result> out;
    out.reserve(results.size());
    for (auto& result : results) out.push_back(std::move(*result));
    return out;
}

}  // namespace vantrel::tools
