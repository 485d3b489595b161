#pragma once
// How long a channel's blocking connect waits: no longer than the work that asked for it.

#include <algorithm>

#include "api/http.hpp"
#include "socketio_client/socket_client.hpp"

namespace vantrel::realtime {

// True once a cancel flag in force on the calling thread when this was made has turned true:
// the tool call was cancelled, its session ended or the program's stop began.
inline socketio_client::StopWaiting stop_with_the_caller() {
    return [flags = api::CancelScope::current()] {
        return std::any_of(flags.begin(), flags.end(), [](const std::atomic<bool>* flag) { return flag->load(); });
    };
}

}  // namespace vantrel::realtime
