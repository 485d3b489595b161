/*
 * Builds a PosthogEgress over freshly made bounded channels and an empty list of threads, so
 * nothing drains the channels and a test reads exactly what was queued. The event channel is
 * always made. The log-batch channel is made only when logs are enabled; otherwise the egress gets
 * no log sender and `logs` stays empty. take_events and take_log_batches poll their receiver until
 * it reports no item.
 */
#pragma once
// A telemetry handle whose channels the caller drains itself: no sending task runs, so what the
// intake offers stays in the channels until taken.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "otel/posthog.hpp"

namespace vantrel::testing {

struct TelemetryChannels {
    explicit TelemetryChannels(bool logs_enabled = true, std::size_t capacity = otel::kTelemetryChannelCapacity) {
        auto [event_sender, event_receiver] = otel::EventChannel::make(capacity);
        events.emplace(std::move(event_receiver));
        std::optional<otel::LogBatchChannel::Sender> log_sender;
        if (logs_enabled) {
            auto [sender, receiver] = otel::LogBatchChannel::make(capacity);
            log_sender.emplace(std::move(sender));
            logs.emplace(std::move(receiver));
        }
        // A new atomic flag starting false and an empty thread list go to the egress, so no
        // sending threads run here.
        egress = std::make_unique<otel::PosthogEgress>(std::move(event_sender), std::move(log_sender),
                                                       std::make_shared<std::atomic<bool>>(false),
                                                       std::vector<std::thread>{});
    }

    std::vector<otel::PosthogEvent> take_events() { return take_all<otel::PosthogEvent>(*events); }
    // Dereferences `logs`, so it may only be called on an object built with logs enabled.
    std::vector<nlohmann::json> take_log_batches() { return take_all<nlohmann::json>(*logs); }

    std::optional<otel::EventChannel::Receiver> events;
    std::optional<otel::LogBatchChannel::Receiver> logs;
    std::unique_ptr<otel::PosthogEgress> egress;

private:
    // Everything queued now, in order.
    template <class Item>
    static std::vector<Item> take_all(typename platform::BoundedChannel<Item>::Receiver& receiver) {
        std::vector<Item> out;
        for (;;) {
            // A deadline of now means the receive does not wait; any alternative other than an
            // Item ends the loop.
            auto received = receiver.receive_until(std::chrono::steady_clock::now());
            auto* item = std::get_if<Item>(&received);
            if (item == nullptr) return out;
            out.push_back(std::move(*item));
        }
    }
};

}  // namespace vantrel::testing
