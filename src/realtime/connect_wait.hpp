#pragma once
// How long a channel's blocking connect waits: no longer than the work that asked for it.

#include "api/http.hpp"
#include "socketio_client/socket_client.hpp"

namespace vantrel::realtime {

// True once a cancel flag in force on the calling thread has turned true (the connect asks it on
// that thread): the tool call was cancelled, its session ended or the program's stop began.
inline socketio_client::StopWaiting stop_with_the_caller() {
    return [] { return api::CancelScope::cancelled(); };
}

}  // namespace vantrel::realtime
