// The broadcast channel used from many threads at once: every receiver sees each sender's
// messages in the order sent, and what it does not see is counted as missed.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/broadcast.hpp"

namespace vantrel::platform {
namespace {

// Per-receiver results, each written only by its own receiving thread and read after that thread
// is joined.
struct Tally {
    std::uint64_t received = 0;
    std::uint64_t missed = 0;
    bool in_order = true;
    bool closed = false;
};

TEST(Broadcast, ConcurrentSendersReachEveryReceiverInOrderOrCountedAsMissed) {
    constexpr int kSenders = 4;
    constexpr int kReceivers = 4;
    constexpr std::uint64_t kPerSender = 3000;
    // Capacity 16 against 12000 messages lets receivers fall behind, so the test allows lag and
    // only requires that each message is either received or counted as missed.
    Broadcast<std::uint64_t> channel(16);

    std::vector<Broadcast<std::uint64_t>::Receiver> receivers;
    for (int r = 0; r < kReceivers; ++r) receivers.push_back(channel.subscribe());
    std::vector<Tally> tallies(kReceivers);
    std::vector<std::thread> threads;
    for (int r = 0; r < kReceivers; ++r) {
        threads.emplace_back([&, r] {
            // The last index seen from each sender. It starts at -1 so that index 0 counts as in
            // order.
            std::vector<std::int64_t> last(kSenders, -1);
            Tally& tally = tallies[static_cast<std::size_t>(r)];
            for (;;) {
                // The 30-second wait keeps a lost close from hanging the test forever.
                auto got = receivers[static_cast<std::size_t>(r)].recv_for(std::chrono::seconds(30));
                if (!got) return;  // nothing for 30 s: the close was lost
                if (std::holds_alternative<Closed>(*got)) {
                    tally.closed = true;
                    return;
                }
                if (auto* lag = std::get_if<Lagged>(&*got)) {
                    tally.missed += lag->missed;
                    continue;
                }
                std::uint64_t value = std::get<0>(*got);
                // Each value is sender * 3000 + index; for example, 6001 splits into sender 2 and
                // index 1.
                auto sender = static_cast<std::size_t>(value / kPerSender);
                auto index = static_cast<std::int64_t>(value % kPerSender);
                // An index at or below the last one seen from that sender means a repeat or a
                // reordering.
                if (index <= last[sender]) tally.in_order = false;
                last[sender] = index;
                ++tally.received;
            }
        });
    }
    // Receivers that come and go while messages flow.
    std::atomic<bool> sending{true};
    // Short-lived receivers come and go during the sends; they must not disturb what the four
    // fixed receivers get.
    std::thread churn([&] {
        while (sending) {
            auto passing = channel.subscribe();
            (void)passing.try_recv();
        }
    });
    std::vector<std::thread> senders;
    std::atomic<bool> every_send_reached_the_receivers{true};
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&, s] {
            for (std::uint64_t i = 0; i < kPerSender; ++i) {
                // send returns how many receivers it reached. With passing subscribers that can be
                // more than 4, but fewer than 4 means a fixed receiver was skipped.
                if (channel.send(static_cast<std::uint64_t>(s) * kPerSender + i) < kReceivers) {
                    every_send_reached_the_receivers = false;
                }
            }
        });
    }
    for (auto& t : senders) t.join();
    // The churn stops and the channel closes only after every sender has finished, so each message
    // goes out before the close.
    sending = false;
    churn.join();
    channel.close();
    for (auto& t : threads) t.join();

    EXPECT_TRUE(every_send_reached_the_receivers);
    for (const auto& tally : tallies) {
        EXPECT_TRUE(tally.closed);
        EXPECT_TRUE(tally.in_order);
        // Nothing is lost silently: for each receiver, received plus missed equals all 12000
        // messages.
        EXPECT_EQ(tally.received + tally.missed, kSenders * kPerSender);
    }
}

}  // namespace
}  // namespace vantrel::platform
