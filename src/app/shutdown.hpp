#pragma once
// The stop of the HTTP mode: on SIGINT or SIGTERM, cancel the MCP sessions and what the panel
// routes wait on, delete the port's secret file, then let the server stop. A second SIGINT or
// SIGTERM ends the process at once, with status 0.

#include <cstdint>
#include <functional>
#include <memory>

namespace boost::asio {
class io_context;
}

namespace vantrel::app {

class ShutdownSignal {
public:
    // Starts waiting. When the signal comes, on a thread of `run`: `cancel` runs (the MCP
    // sessions stop), the secret file of `port` is deleted (failures ignored), then `stop` runs
    // (the server stops taking connections). When the signals cannot be watched the same
    // happens at once. From the first signal on, a second one, on a thread of `io`, deletes the
    // secret file and ends the process with status 0 at once (std::_Exit): that watch lasts
    // until `io` ends, past this object, so that it covers the end of the program that follows
    // the stop.
    ShutdownSignal(boost::asio::io_context& io, std::function<void(std::function<void()>)> run, std::uint16_t port,
                   std::function<void()> cancel, std::function<void()> stop);
    ~ShutdownSignal();

    // Runs `open` (which writes the secret file of `port`) unless the stop has begun. The stop,
    // and a second signal, delete the secret file only once `open` has ended, so a signal at any
    // moment leaves no file behind.
    void open_unless_stopped(const std::function<void()>& open);

    // Blocks until the stop has run.
    void wait();
    ShutdownSignal(const ShutdownSignal&) = delete;
    ShutdownSignal& operator=(const ShutdownSignal&) = delete;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

}  // namespace vantrel::app
