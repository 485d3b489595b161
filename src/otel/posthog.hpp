#pragma once
// Telemetry egress to PostHog. Two tasks, each on its own thread, drain two bounded channels:
// the exporter sends analytics events to the batch endpoint in batches of up to 50, at least
// every 5 seconds; the forwarder posts log batches to the logs endpoint one at a time. Producers
// only ever try to send: a full or closed channel refuses the item and nothing waits.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/http.hpp"
#include "platform/bounded_channel.hpp"

namespace vantrel::otel {

// One analytics event.
struct PosthogEvent {
    std::string event;
    std::string distinct_id;
    std::optional<std::string> timestamp;  // RFC 3339; the wire form leaves the key out when absent
    nlohmann::json properties = nlohmann::json::object();
};

using EventChannel = platform::BoundedChannel<PosthogEvent>;
using LogBatchChannel = platform::BoundedChannel<nlohmann::json>;

inline constexpr std::size_t kTelemetryChannelCapacity = 1024;
inline constexpr std::size_t kFlushSize = 50;
inline constexpr std::chrono::steady_clock::duration kFlushPeriod = std::chrono::seconds(5);
inline constexpr std::uint64_t kPosthogTimeoutSeconds = 10;

// What a sending task needs: where to send, the key exactly as configured, the shared client.
struct EgressContext {
    std::string url;
    std::string api_key;
    std::shared_ptr<const api::HttpClient> http_client;
    // Set when the process stops: a transfer under way ends at once and nothing more is sent.
    std::shared_ptr<const std::atomic<bool>> stopping;
};

// The telemetry handle: the sending sides of the two channels (the log channel only when log
// forwarding is on) and the two tasks. Releasing the handle closes the channels; the exporter
// then sends what it holds and both tasks end before the destructor returns.
class PosthogEgress {
public:
    PosthogEgress(EventChannel::Sender events, std::optional<LogBatchChannel::Sender> logs,
                  std::shared_ptr<std::atomic<bool>> stopping, std::vector<std::thread> tasks);
    ~PosthogEgress();
    PosthogEgress(const PosthogEgress&) = delete;
    PosthogEgress& operator=(const PosthogEgress&) = delete;

    const EventChannel::Sender& events() const { return *events_; }
    const std::optional<LogBatchChannel::Sender>& logs() const { return logs_; }

    // The process stops: a transfer under way ends at once and what is queued or buffered is
    // dropped unsent.
    void stop();

private:
    std::optional<EventChannel::Sender> events_;
    std::optional<LogBatchChannel::Sender> logs_;
    std::shared_ptr<std::atomic<bool>> stopping_;
    std::vector<std::thread> tasks_;
};

struct ExporterTiming {
    std::chrono::steady_clock::duration flush_period = kFlushPeriod;
};

// Decides whether telemetry runs: no handle when the key is empty or white space only (Unicode
// White_Space), or when the HTTP client cannot be built. Otherwise starts the exporter (batch URL
// host + "/batch/") and, when `logs_enabled`, the forwarder (host + "/i/v1/logs"), every trailing
// "/" of the host removed first. Never fails.
std::shared_ptr<PosthogEgress> init_posthog_egress(const std::string& api_key, const std::string& host,
                                                   bool logs_enabled, ExporterTiming timing = {});

// The exporter's view of the world, so its timing can be driven by a test clock.
struct ExporterPorts {
    std::function<std::chrono::steady_clock::time_point()> now;
    // The next event, ChannelTimeout when none came by the deadline, ChannelClosed when closed
    // and empty.
    std::function<EventChannel::Receiver::Received(std::chrono::steady_clock::time_point)> receive_until;
    // Sends one batch (never empty) and returns when it is done.
    std::function<void(std::vector<PosthogEvent>)> send_batch;
};

// The exporter: a tick is due at once, then one period after each tick is taken (a late tick is
// taken once, without catching up). An event is buffered; 50 buffered events are sent at once; a
// tick sends what is buffered; a closed channel sends what is buffered and ends the loop. A
// tick that is due is taken before the next event is read.
void run_exporter_loop(const ExporterPorts& ports, std::chrono::steady_clock::duration flush_period);

// The exporter task: run_exporter_loop over the channel, sending with egress_posthog_batch.
void run_posthog_exporter(const EgressContext& context, EventChannel::Receiver receiver,
                          std::chrono::steady_clock::duration flush_period = kFlushPeriod);

// The batch request body: {"api_key":…,"batch":[{"distinct_id","event","properties","timestamp"}…],
// "historical_migration":false}, compact, keys in ascending byte order at every level.
std::string posthog_batch_body(const std::string& api_key, const std::vector<PosthogEvent>& events);

// Sends `events` (taken out of the vector, which is left empty) as one batch and logs the outcome;
// nothing when empty. No Authorization header: the key travels in the body.
void egress_posthog_batch(const EgressContext& context, std::vector<PosthogEvent>& events);

// The forwarder task: posts each log batch, as it comes, with "Authorization: Bearer <key>";
// returns once the channel is closed and empty. No retry.
void forward_otlp_logs(const EgressContext& context, LogBatchChannel::Receiver receiver);

}  // namespace vantrel::otel
