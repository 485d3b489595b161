#pragma once
// Cancellation of one request's work: the transport sets the flag when the client cancels the
// request (or the session stops); the work polls it, for example between backend transfers.

#include <atomic>
#include <memory>

namespace vantrel::mcp {

class CancellationToken {
public:
    CancellationToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

    bool is_cancelled() const noexcept { return flag_->load(std::memory_order_acquire); }
    void cancel() noexcept { flag_->store(true, std::memory_order_release); }

    // The flag itself, for code that polls it without knowing this class (for example a
    // transfer progress callback).
    std::shared_ptr<const std::atomic<bool>> flag() const { return flag_; }

private:
    std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace vantrel::mcp
