#pragma once
// The inside of BodyStream, shared by the producer side (http_types.cpp) and the connection that
// writes it (server.cpp).

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "http_server/http_types.hpp"

namespace vantrel::http_server {

struct BodyStream::Impl {
    std::mutex mutex;
    std::deque<std::string> queue;
    bool close_requested = false;  // the producer has no more to send
    bool ended = false;            // written to the end, or cut off
    std::vector<std::function<void()>> end_callbacks;
    std::function<void()> wake;  // set by the connection: something to write
    std::function<void()> writable;  // set by the producer: everything queued is written
    std::chrono::milliseconds keep_alive_interval{0};
    std::string keep_alive_bytes;

    // Connection side: from now on `wake_up` is called whenever there is something to write.
    void attach(std::function<void()> wake_up);
    // Connection side: moves the queued chunks into `out`; true when the producer has closed the
    // stream and nothing more will come.
    bool take(std::deque<std::string>& out);
    // Connection side: the producer's `writable` callback, when it set one.
    std::function<void()> writable_callback();
    // Marks the stream ended and runs the end callbacks (once).
    void finish();
};

}  // namespace vantrel::http_server
