/*
 * Keeps a running total of the bytes a channel holds, refuses any charge that would pass the fixed
 * limit, and records the highest total reached. Atomics let gifts back come from another strand
 * without a lock.
 */
#include "socketio_client/held_account.hpp"

namespace vantrel::socketio_client::detail {

bool HeldAccount::charge(std::size_t bytes) {
    std::size_t held = held_.load();
    std::size_t total = 0;
    do {
        // Testing bytes > limit_ first keeps limit_ - bytes from wrapping. Example: with limit
        // 100, held 90 and bytes 20, 90 > 80, so the charge is refused.
        if (bytes > limit_ || held > limit_ - bytes) return false;
        total = held + bytes;
    } while (!held_.compare_exchange_weak(held, total));
    std::size_t peak = peak_.load();
    // Raises peak_ to total unless another thread has already stored a higher value.
    while (peak < total && !peak_.compare_exchange_weak(peak, total)) {
    }
    return true;
}

void HeldAccount::release(std::size_t bytes) { held_.fetch_sub(bytes); }

std::size_t HeldAccount::room() const {
    std::size_t held = held_.load();
    return held >= limit_ ? 0 : limit_ - held;
}

std::string HeldAccount::over_limit_text() const {
    return "the channel would hold more than " + std::to_string(limit_) + " bytes";
}

HeldCharge::HeldCharge(HeldAccount& account, std::size_t bytes) : account_(account), bytes_(bytes) {
    if (!account_.charge(bytes_)) throw OverLimit(account_.over_limit_text());
}

}  // namespace vantrel::socketio_client::detail
