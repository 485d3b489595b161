/*
 * Draws each reconnection wait around the current base from one uniform value, then multiplies the
 * base by the factor, capped at max_base. The base starts at delays.base.
 */
#include "socketio_client/backoff.hpp"

#include <algorithm>

namespace vantrel::socketio_client {

Backoff::Backoff(ReconnectDelays delays, std::function<double()> uniform)
    : delays_(delays), uniform_(std::move(uniform)), base_(delays.base) {}

std::chrono::duration<double, std::milli> Backoff::next_wait() {
    // Clamping keeps the wait within base × (1 ± r) even when the generator returns values outside
    // [0, 1].
    double u = std::clamp(uniform_(), 0.0, 1.0);
    double r = delays_.randomisation;
    auto wait = base_ * (1.0 - r + 2.0 * r * u);
    // With the defaults, bases run 1000, 1500, 2250, 3375, then 5000 (5062.5 capped) ms. At u = 0
    // the first wait is 500 ms; as u approaches 1 it approaches 1500 ms.
    base_ = std::min(base_ * delays_.factor, std::chrono::duration<double, std::milli>(delays_.max_base));
    return wait;
}

}  // namespace vantrel::socketio_client
