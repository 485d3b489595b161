#pragma once
// Backend reads of one tool call that run at the same time: each is started on a thread of its
// own and the call waits for all of them. A started read stops its transfer when the call that
// started it is cancelled, like a read made on the call's own thread.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <future>
#include <optional>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/http.hpp"

namespace vantrel::tools {

// Starts `work` on a thread of its own; where no thread can be had, it runs when its result is
// asked for.
template <class F>
std::future<std::invoke_result_t<F&>> start(F work) {
    auto carried = [work = std::move(work), flag = api::CancelScope::current()]() mutable {
        api::CancelScope scope(flag);
        return work();
    };
    try {
        return std::async(std::launch::async, std::move(carried));
    } catch (const std::system_error&) {
        return std::async(std::launch::deferred, std::move(carried));
    }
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

}  // namespace vantrel::tools
