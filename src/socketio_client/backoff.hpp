#pragma once
// The waits between reconnection attempts after a lost connection: randomised exponential
// back-off. Each wait is drawn uniformly from base × (1 − r) to base × (1 + r); after each wait
// the base grows by the factor, but never beyond its cap.

#include <chrono>
#include <functional>

namespace vantrel::socketio_client {

struct ReconnectDelays {
    std::chrono::milliseconds base{1000};
    double factor = 1.5;
    double randomisation = 0.5;
    std::chrono::milliseconds max_base{5000};
};

class Backoff {
public:
    // `uniform` yields values in [0, 1).
    Backoff(ReconnectDelays delays, std::function<double()> uniform);

    // The wait after a failed attempt; the base then grows.
    std::chrono::duration<double, std::milli> next_wait();
    // The base the next wait is drawn around.
    std::chrono::duration<double, std::milli> base() const { return base_; }

private:
    ReconnectDelays delays_;
    std::function<double()> uniform_;
    std::chrono::duration<double, std::milli> base_;
};

}  // namespace vantrel::socketio_client
