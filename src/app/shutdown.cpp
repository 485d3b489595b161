#include "app/shutdown.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>

#include "panel/local_secret.hpp"

namespace vantrel::app {

using panel::remove_local_secret_file;

struct ShutdownSignal::Impl : std::enable_shared_from_this<ShutdownSignal::Impl> {
    boost::asio::signal_set signals;
    std::function<void(std::function<void()>)> run;
    std::uint16_t port;
    std::function<void()> cancel;
    std::function<void()> stop;
    bool fired = false;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    // The signals are watched for the second time: that watch outlives this object.
    bool second_watch = false;  // under `mutex`
    // The secret file is written and deleted under `file_mutex`; once deleted it is never
    // written again.
    std::mutex file_mutex;
    bool file_deleted = false;  // under `file_mutex`

    Impl(boost::asio::io_context& context, std::function<void(std::function<void()>)> r, std::uint16_t p,
         std::function<void()> c, std::function<void()> s)
        : signals(context), run(std::move(r)), port(p), cancel(std::move(c)), stop(std::move(s)) {}

    void fire() {
        if (fired) return;
        fired = true;
        cancel();
        delete_secret_file();
        stop();
        std::lock_guard lock(mutex);
        done = true;
        finished.notify_all();
    }

    void delete_secret_file() {
        std::lock_guard lock(file_mutex);
        file_deleted = true;
        remove_local_secret_file(port);
    }

    // The first signal has come: a second one ends the process at once, with status 0, whatever
    // the stop still waits for, until the io_context ends. The secret file goes first, in case the
    // stop has not removed it yet.
    void watch_for_the_second() {
        std::lock_guard lock(mutex);
        second_watch = true;
        signals.async_wait([impl = shared_from_this()](const boost::system::error_code& error, int) {
            if (error) return;
            impl->delete_secret_file();
            std::_Exit(0);
        });
    }
};

ShutdownSignal::ShutdownSignal(boost::asio::io_context& io, std::function<void(std::function<void()>)> run,
                               std::uint16_t port, std::function<void()> cancel, std::function<void()> stop)
    : impl_(std::make_shared<Impl>(io, std::move(run), port, std::move(cancel), std::move(stop))) {
    boost::system::error_code ec;
    impl_->signals.add(SIGINT, ec);
    if (!ec) impl_->signals.add(SIGTERM, ec);
    if (ec) {
        impl_->run([impl = impl_] { impl->fire(); });
        return;
    }
    impl_->signals.async_wait([impl = impl_](const boost::system::error_code& error, int) {
        if (error == boost::asio::error::operation_aborted) return;
        impl->watch_for_the_second();
        impl->run([impl] { impl->fire(); });
    });
}

void ShutdownSignal::open_unless_stopped(const std::function<void()>& open) {
    std::lock_guard lock(impl_->file_mutex);
    if (!impl_->file_deleted) open();
}

void ShutdownSignal::wait() {
    std::unique_lock lock(impl_->mutex);
    impl_->finished.wait(lock, [&] { return impl_->done; });
}

ShutdownSignal::~ShutdownSignal() {
    // Once the first signal has come, the watch for the second stays, through the end of the
    // program that follows.
    std::lock_guard lock(impl_->mutex);
    if (impl_->second_watch) return;
    boost::system::error_code ec;
    impl_->signals.cancel(ec);
}

}  // namespace vantrel::app
