// The reconnection waits: drawn around a base that grows by half after each wait up to its cap.

#include <gtest/gtest.h>

#include "socketio_client/backoff.hpp"

namespace vantrel::socketio_client {
namespace {

std::vector<double> waits(double u, int count) {
    Backoff backoff(ReconnectDelays{}, [u] { return u; });
    std::vector<double> out;
    for (int i = 0; i < count; ++i) out.push_back(backoff.next_wait().count());
    return out;
}

TEST(Backoff, WaitsSpanHalfToOneAndAHalfTimesTheGrowingCappedBase) {
    // The lowest and highest draws give the bounds of each wait; the middle one the base itself.
    EXPECT_EQ(waits(0.0, 7), (std::vector<double>{500, 750, 1125, 1687.5, 2500, 2500, 2500}));
    EXPECT_EQ(waits(1.0, 7), (std::vector<double>{1500, 2250, 3375, 5062.5, 7500, 7500, 7500}));
    EXPECT_EQ(waits(0.5, 6), (std::vector<double>{1000, 1500, 2250, 3375, 5000, 5000}));
}

TEST(Backoff, EachLossStartsAgainFromTheFirstBase) {
    Backoff first(ReconnectDelays{}, [] { return 0.5; });
    for (int i = 0; i < 5; ++i) first.next_wait();
    EXPECT_EQ(first.base().count(), 5000);
    Backoff next_loss(ReconnectDelays{}, [] { return 0.5; });
    EXPECT_EQ(next_loss.next_wait().count(), 1000);
}

}  // namespace
}  // namespace vantrel::socketio_client
