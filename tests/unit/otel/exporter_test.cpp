// The analytics exporter's batching and timing, driven by a test clock: time moves only when the
// exporter waits (to the next scripted arrival or to its deadline) or when a send takes time.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <variant>
#include <vector>

#include "otel/posthog.hpp"

namespace vantrel::otel {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Arrival {
    Clock::duration at;  // since the start
    std::optional<std::string> event;  // nullopt: the channel closes
};

struct Sent {
    Clock::duration at;
    std::vector<std::string> events;
};

class Simulation {
public:
    Simulation(std::vector<Arrival> script, Clock::duration send_takes = 0s)
        : script_(script.begin(), script.end()), send_takes_(send_takes) {}

    std::vector<Sent> run() {
        ExporterPorts ports{
            .now = [this] { return start_ + now_; },
            .receive_until = [this](Clock::time_point deadline) -> EventChannel::Receiver::Received {
                ++waits_;
                if (waits_ > 10000) return platform::ChannelClosed{};  // a loop that never ends fails the test
                if (!script_.empty() && start_ + script_.front().at <= deadline) {
                    Arrival next = script_.front();
                    script_.pop_front();
                    if (next.at > now_) now_ = next.at;
                    if (!next.event) return platform::ChannelClosed{};
                    return PosthogEvent{.event = *next.event, .distinct_id = "d", .timestamp = {}, .properties = {}};
                }
                if (deadline - start_ > now_) now_ = deadline - start_;
                return platform::ChannelTimeout{};
            },
            .send_batch = [this](std::vector<PosthogEvent> batch) {
                Sent sent{now_, {}};
                for (const auto& e : batch) sent.events.push_back(e.event);
                sent_.push_back(std::move(sent));
                now_ += send_takes_;
            },
        };
        run_exporter_loop(ports, 5s);
        EXPECT_LE(waits_, 10000) << "the exporter did not end when the channel closed";
        return sent_;
    }

private:
    Clock::time_point start_ = Clock::time_point() + 1000h;
    Clock::duration now_ = 0s;
    std::deque<Arrival> script_;
    Clock::duration send_takes_;
    std::vector<Sent> sent_;
    int waits_ = 0;
};

std::vector<std::string> names(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i <= to; ++i) out.push_back("e" + std::to_string(i));
    return out;
}

TEST(Exporter, FiftyEventsAreSentTogetherWhenTheFiftiethArrives) {
    std::vector<Arrival> script;
    for (int i = 1; i <= 51; ++i) script.push_back({100ms * i, "e" + std::to_string(i)});
    script.push_back({20s, std::nullopt});
    auto sent = Simulation(script).run();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].at, 5000ms) << "the 50th arrives at 5.0 s, before that tick is taken";
    EXPECT_EQ(sent[0].events, names(1, 50));
    EXPECT_EQ(sent[1].events, names(51, 51));
    EXPECT_EQ(sent[1].at, 10s) << "the 51st begins a new buffer, sent at the next tick";
}

TEST(Exporter, FewEventsWaitForTheNextTick) {
    auto sent = Simulation({{1s, "a"}, {2s, "b"}, {3s, "c"}, {60s, std::nullopt}}).run();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at, 5s);
    EXPECT_EQ(sent[0].events, (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Exporter, TicksKeepTheirPeriodFromTheStartNotFromAnArrival) {
    // Ticks fall at 0 s, 5 s, 10 s: an event of 7 s goes at 10 s, not 5 s after it came.
    auto sent = Simulation({{0s, "early"}, {7s, "late"}, {30s, std::nullopt}}).run();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].at, 5s);
    EXPECT_EQ(sent[0].events, (std::vector<std::string>{"early"}));
    EXPECT_EQ(sent[1].at, 10s);
    EXPECT_EQ(sent[1].events, (std::vector<std::string>{"late"}));
}

TEST(Exporter, NothingIsSentWithoutEvents) {
    EXPECT_TRUE(Simulation({{42s, std::nullopt}}).run().empty());
}

TEST(Exporter, ClosingSendsWhatIsBuffered) {
    auto sent = Simulation({{1s, "a"}, {2s, std::nullopt}}).run();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].at, 2s);
    EXPECT_EQ(sent[0].events, (std::vector<std::string>{"a"}));
}

TEST(Exporter, ALateTickIsTakenOnceAndTheNextComesAFullPeriodLater) {
    // The send at 5 s takes 7 s. The tick due at 10 s is taken at 12 s, when the send ends (b and
    // c still wait in the channel); the next tick is due at 17 s, a period after that moment, not
    // at 15 s, and there is no burst of missed ticks.
    auto sent = Simulation({{1s, "a"}, {6s, "b"}, {13s, "c"}, {40s, std::nullopt}}, 7s).run();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].at, 5s);
    EXPECT_EQ(sent[0].events, (std::vector<std::string>{"a"}));
    EXPECT_EQ(sent[1].at, 17s);
    EXPECT_EQ(sent[1].events, (std::vector<std::string>{"b", "c"}));
}

}  // namespace
}  // namespace vantrel::otel
