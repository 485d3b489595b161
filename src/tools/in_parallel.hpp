#pragma once
// Work a tool body runs beside its own: each piece on a thread of its own, its result waited for
// with the future's get(). A piece's backend transfers stop when the body's would, so a
// cancelled call stops them all.

#include <future>
#include <system_error>
#include <type_traits>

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

}  // namespace vantrel::tools
