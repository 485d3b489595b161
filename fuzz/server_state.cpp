#include "server_state.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include "core/log.hpp"
#include "support/app_state.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::fuzz {

const state::SharedState& server_state() {
    // Lives as long as the process: the fuzzer ends it with exit(), never by returning.
    static const testing::TempDir* dir = new testing::TempDir();
    static const state::SharedState state = [] {
        log::install_for_testing(*log::Filter::parse("trace"), false, [](std::string_view, void*) {}, nullptr);
        return testing::make_app_state(*dir);
    }();
    return state;
}

mcp::Executor worker_pool() {
    static boost::asio::thread_pool* pool = new boost::asio::thread_pool(4);
    return [](std::function<void()> work) { boost::asio::post(*pool, std::move(work)); };
}

}  // namespace vantrel::fuzz
