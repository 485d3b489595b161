#pragma once
// Backend reads of one tool call that run at the same time: each is started on a free thread of
// the blocking pool that runs the call, and the call waits for all of them. A read that finds no
// thread at once runs on the call's own thread when its result is asked for: it never queues
// behind other calls, which may themselves be waiting for reads. A started read stops its
// transfer when the call that started it is cancelled, and logs inside the call's spans, like a
// read made on the call's own thread.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <mutex>
#include <exception>
#include <condition_variable>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/client_error.hpp"
#include "api/http.hpp"
#include "core/log.hpp"
#include "platform/blocking_pool.hpp"

namespace vantrel::toolkit {

// Starts `work` on a free thread of the calling thread's pool; where none can be had at once
// (the pool is at its bound, or the caller is not on a pool thread), it runs when its result is
// asked for.
template <class F>
std::future<std::invoke_result_t<F&>> start(F work) {
    using R = std::invoke_result_t<F&>;
    auto carried = [work = std::move(work), flags = api::CancelScope::current(),
                    spans = log::spans_in_scope()]() mutable {
        api::CancelScope scope(flags);
        log::CarriedSpans in_the_callers_spans(std::move(spans));
        return work();
    };
    platform::BlockingPool* pool = platform::BlockingPool::current();
    if (pool == nullptr) return std::async(std::launch::deferred, std::move(carried));
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(carried));
    std::future<R> started = task->get_future();
    platform::BlockingPool::Work piece([task] { (*task)(); });
    if (pool->try_start(piece)) return started;
    return std::async(std::launch::deferred, [task, result = std::move(started)]() mutable {
        (*task)();
        return result.get();
    });
}

// A part that may fail without failing the call: absent when it may not run, absent on any
// failure.
template <class T, class F>
std::optional<T> attempt(bool runnable, F&& request) {
    if (!runnable) return std::nullopt;
    try {
        return std::forward<F>(request)();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Runs every job, at most `limit` at once (a finished job makes room for the next), and returns
// their results in the jobs' order. A job must not throw (wrap it with `attempt`).
template <class F>
std::vector<std::invoke_result_t<F&>> run_bounded(std::vector<F> jobs, std::size_t limit) {
    using R = std::invoke_result_t<F&>;
    std::vector<std::optional<R>> slots(jobs.size());
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t i = next++; i < jobs.size(); i = next++) slots[i].emplace(jobs[i]());
    };
    std::vector<std::future<void>> workers;
    for (std::size_t w = 0; w < std::min(limit, jobs.size()); ++w) workers.push_back(start(worker));
    for (auto& w : workers) w.get();
    std::vector<R> results;
    results.reserve(slots.size());
    for (auto& slot : slots) results.push_back(std::move(*slot));
    return results;
}

// Runs `work(item)` for every item at once and returns the results in the items' order. A read
// has failed once it ends with an error of its own (a backend read: once its answer is whole, or
// once none can be had). The first failure ends the wait and stops the other reads: one whose
// transfer that stop cuts off, one not begun by then, and whatever any read brings after the
// wait are abandoned and never answer. The failures in when the wait ends are looked at in the
// items' order; the first of them is rethrown once every read has ended. The reads also stop
// when `cancelled` turns true (the calling tool's cancellation) or a cancel in force on the
// calling thread does; without a failure, the call then ends with the stop.
template <class Item, class F>
auto run_together(const std::vector<Item>& items, F work, const std::atomic<bool>* cancelled)
    -> std::vector<std::invoke_result_t<F&, const Item&>> {
    using Result = std::invoke_result_t<F&, const Item&>;
    struct Group {
        std::mutex mutex;
        std::condition_variable changed;
        std::size_t pending = 0;
        bool failed = false;
        bool settled = false;  // the wait has ended: what comes in later is not looked at
        std::vector<std::exception_ptr> failures;  // by item
        std::exception_ptr stopped;  // the first read stopped by a cancellation
        std::atomic<bool> stop{false};
    } group;
    group.pending = items.size();
    group.failures.resize(items.size());
    std::vector<std::optional<Result>> results(items.size());

    auto run_one = [&](std::size_t i) {
        // The call's cancellation stays in force beside the group's stop, also for a read that
        // runs here on the caller.
        api::CancelScope stop_with_the_group(&group.stop);
        api::CancelScope stop_with_the_call(cancelled);
        std::optional<Result> result;
        std::exception_ptr failure;
        bool stopped = false;
        if (api::CancelScope::cancelled()) {
            stopped = true;
            failure = std::make_exception_ptr(api::ClientError::stopped("request not sent: the reads were stopped"));
        } else {
            try {
                result.emplace(work(items[i]));
            } catch (const api::ClientError& e) {
                failure = std::current_exception();
                stopped = e.stopped();
            } catch (...) {
                failure = std::current_exception();
            }
        }
        std::lock_guard lock(group.mutex);
        if (!group.settled) {
            if (stopped) {
                if (!group.stopped) group.stopped = failure;
            } else if (failure) {
                group.failures[i] = failure;
                group.failed = true;
                group.stop = true;
            } else {
                results[i] = std::move(result);
            }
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
    std::exception_ptr answer;
    {
        std::unique_lock lock(group.mutex);
        group.changed.wait(lock, [&] { return group.pending == 0 || group.failed; });
        group.settled = true;
        group.stop = true;
        for (const auto& failure : group.failures) {
            if (failure) {
                answer = failure;
                break;
            }
        }
        if (!answer) answer = group.stopped;
    }
    for (auto& piece : running) {
        if (piece.valid()) piece.wait();
    }
    if (answer) std::rethrow_exception(answer);

    std::vector<Result> out;
    out.reserve(results.size());
    for (auto& result : results) out.push_back(std::move(*result));
    return out;
}

}  // namespace vantrel::toolkit
