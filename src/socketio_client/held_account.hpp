#pragma once
// The account of what one channel holds in memory: the packets decoded from what the server sent
// (and the message they came in), the packets waiting to be sent and the events waiting for their
// handler. Internal to the socketio_client module.
//
// Charges are made on the channel's io strand only; gifts back come from there and from the
// strand that hands events to the handlers. So the room the io strand sees can only grow until it
// charges again.

#include <atomic>
#include <cstddef>
#include <string>

#include "core/error.hpp"

namespace vantrel::socketio_client::detail {

class HeldAccount {
public:
    explicit HeldAccount(std::size_t limit) : limit_(limit) {}
    HeldAccount(const HeldAccount&) = delete;
    HeldAccount& operator=(const HeldAccount&) = delete;

    // Adds `bytes` unless the total would pass the limit; false, and nothing added, then.
    bool charge(std::size_t bytes);
    void release(std::size_t bytes);

    // What may still be charged now.
    std::size_t room() const;
    std::size_t held() const { return held_.load(); }
    // The most held at once so far.
    std::size_t peak() const { return peak_.load(); }
    std::size_t limit() const { return limit_; }

    // Why a channel is dropped when a charge is refused.
    std::string over_limit_text() const;

private:
    const std::size_t limit_;
    std::atomic<std::size_t> held_{0};
    std::atomic<std::size_t> peak_{0};
};

// A charge the account refused; its text is the account's over_limit_text.
class OverLimit : public Error {
public:
    using Error::Error;
};

// A charge made when it is made (throws OverLimit when the account refuses it) and given back
// when it goes out of scope.
class HeldCharge {
public:
    HeldCharge(HeldAccount& account, std::size_t bytes);
    ~HeldCharge() { account_.release(bytes_); }
    HeldCharge(const HeldCharge&) = delete;
    HeldCharge& operator=(const HeldCharge&) = delete;

private:
    HeldAccount& account_;
    std::size_t bytes_;
};

}  // namespace vantrel::socketio_client::detail
