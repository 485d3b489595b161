/*
 * Starts and runs the PostHog egress threads. init_posthog_egress builds one HTTP client and one
 * stop flag that both tasks share, creates the event channel and, when asked, the log-batch
 * channel, and gives each receiver to its own thread; the returned PosthogEgress keeps the senders
 * and the threads. The exporter thread buffers events through run_exporter_loop and posts each
 * batch with egress_posthog_batch, while the forwarder posts each log document as it arrives. Send
 * failures and statuses outside 2xx are logged and never retried.
 */
#include "otel/posthog.hpp"

#include <exception>
#include <utility>
#include <variant>

#include "core/error.hpp"
#include "core/log.hpp"
#include "platform/unicode_text.hpp"
#include "serde/write.hpp"

namespace vantrel::otel {
namespace {

constexpr std::string_view kTarget = "vantrel_tool::otel::posthog";


std::string without_trailing_slashes(std::string host) {
    while (!host.empty() && host.back() == '/') host.pop_back();
    return host;
}

// Both tasks post JSON to the context's URL; their callers look only at the response status.
api::HttpRequest json_post(const EgressContext& context, std::string body) {
    api::HttpRequest request;
    request.method = "POST";
    request.url = context.url;
    request.headers.emplace_back("content-type", "application/json");
    request.body = std::move(body);
    request.read_body = false;
    return request;
}

// A context without a stop flag counts as never stopping.
bool stopping(const EgressContext& context) { return context.stopping && context.stopping->load(); }

}  // namespace

PosthogEgress::PosthogEgress(EventChannel::Sender events, std::optional<LogBatchChannel::Sender> logs,
                             std::shared_ptr<std::atomic<bool>> stopping, std::vector<std::thread> tasks)
    : events_(std::move(events)), logs_(std::move(logs)), stopping_(std::move(stopping)), tasks_(std::move(tasks)) {}

PosthogEgress::~PosthogEgress() {
    // Closing the channels lets both tasks finish; the exporter sends what it still holds.
    events_.reset();
    logs_.reset();
    for (std::thread& task : tasks_) {
        if (task.joinable()) task.join();
    }
}

// This only sets the shared flag; the tasks see it through their contexts and cancel scopes, and
// the destructor still joins them.
void PosthogEgress::stop() { stopping_->store(true); }

std::shared_ptr<PosthogEgress> init_posthog_egress(const std::string& api_key, const std::string& host,
                                                   bool logs_enabled, ExporterTiming timing) {
    // A key that is only white space counts as no key, so telemetry stays off and the caller gets
    // null.
    if (platform::trim_unicode(api_key).empty()) {
        log::info(kTarget, "telemetry: no PostHog key configured — egress disabled");
        return nullptr;
    }
    std::shared_ptr<const api::HttpClient> client;
    // If the client cannot be built, telemetry is disabled with a warning instead of the error
    // leaving init.
    try {
        client = std::make_shared<const api::HttpClient>(kPosthogTimeoutSeconds, api::Headers{});
    } catch (const Error& e) {
        log::warn(kTarget, "telemetry: failed to build HTTP client — egress disabled", {{"error", e.message()}});
        return nullptr;
    }
    const std::string base = without_trailing_slashes(host);
    // The handle sets this flag through stop(), and both contexts read it.
    auto stopping = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::thread> tasks;

    auto [events, event_receiver] = EventChannel::make(kTelemetryChannelCapacity);
    EgressContext batch_context{base + "/batch/", api_key, client, stopping};
    // The lambda is mutable so that the captured receiver can be moved into the exporter; the
    // thread owns its context for its whole run.
    tasks.emplace_back([context = std::move(batch_context), receiver = std::move(event_receiver),
                        period = timing.flush_period]() mutable {
        run_posthog_exporter(context, std::move(receiver), period);
    });
    log::info(kTarget, "telemetry: PostHog analytics egress enabled", {{"host", base}});

    std::optional<LogBatchChannel::Sender> logs;
    // The logs channel and task exist only when log forwarding is on; otherwise the handle's
    // logs() is empty.
    if (logs_enabled) {
        auto [log_sender, log_receiver] = LogBatchChannel::make(kTelemetryChannelCapacity);
        EgressContext logs_context{base + "/i/v1/logs", api_key, client, stopping};
        tasks.emplace_back([context = std::move(logs_context), receiver = std::move(log_receiver)]() mutable {
            forward_otlp_logs(context, std::move(receiver));
        });
        logs.emplace(std::move(log_sender));
        log::info(kTarget, "telemetry: PostHog Logs OTLP forward enabled", {{"host", base}});
    }
    return std::make_shared<PosthogEgress>(std::move(events), std::move(logs), std::move(stopping), std::move(tasks));
}

// ---- exporter ---------------------------------------------------------------------------------

void run_exporter_loop(const ExporterPorts& ports, std::chrono::steady_clock::duration flush_period) {
    // Events collect here until 50 have arrived or a tick is taken.
    std::vector<PosthogEvent> buffer;
    buffer.reserve(kFlushSize);
    auto flush = [&] {
        if (buffer.empty()) return;
        // The buffer is moved out, then cleared and reserved again, because a moved-from vector is
        // in an unspecified state and keeps no capacity that can be relied on.
        std::vector<PosthogEvent> batch = std::move(buffer);
        buffer.clear();
        buffer.reserve(kFlushSize);
        ports.send_batch(std::move(batch));
    };

    // The first tick is due at once, so the first pass flushes an empty buffer, which does
    // nothing, and sets the next tick one period ahead.
    auto tick_due = ports.now();
    for (;;) {
        if (const auto now = ports.now(); now >= tick_due) {
            // The next tick counts from when this one is taken, not from when it was due. With a 5
            // s period, a tick due at 5 s but taken at 7 s sets the next one for 12 s, and missed
            // ticks are not made up.
            tick_due = now + flush_period;
            flush();
            continue;
        }
        // A timeout carries no event and falls through; the next pass finds the tick due and
        // flushes.
        auto received = ports.receive_until(tick_due);
        if (auto* event = std::get_if<PosthogEvent>(&received)) {
            buffer.push_back(std::move(*event));
            // Reaching 50 events sends them at once, without waiting for the tick, which keeps its
            // own schedule.
            if (buffer.size() >= kFlushSize) flush();
        } else if (std::holds_alternative<platform::ChannelClosed>(received)) {
            flush();
            return;
        }
    }
}

void run_posthog_exporter(const EgressContext& context, EventChannel::Receiver receiver,
                          std::chrono::steady_clock::duration flush_period) {
    // Ties the stop flag to transfers on this thread, so stop() ends one that is already under
    // way.
    api::CancelScope cancel(context.stopping.get());
    ExporterPorts ports{
        .now = [] { return std::chrono::steady_clock::now(); },
        .receive_until = [&receiver](std::chrono::steady_clock::time_point deadline) {
            return receiver.receive_until(deadline);
        },
        .send_batch = [&context](std::vector<PosthogEvent> batch) { egress_posthog_batch(context, batch); },
    };
    run_exporter_loop(ports, flush_period);
}

std::string posthog_batch_body(const std::string& api_key, const std::vector<PosthogEvent>& events) {
    nlohmann::json batch = nlohmann::json::array();
    for (const PosthogEvent& event : events) {
        nlohmann::json item = {
            {"distinct_id", event.distinct_id},
            {"event", event.event},
            {"properties", event.properties},
        };
        // When the event has no timestamp, the key is left out rather than written as null.
        if (event.timestamp) item["timestamp"] = *event.timestamp;
        batch.push_back(std::move(item));
    }
    nlohmann::json body = {{"api_key", api_key}, {"batch", std::move(batch)}, {"historical_migration", false}};
    return serde::to_text(body);
}

void egress_posthog_batch(const EgressContext& context, std::vector<PosthogEvent>& events) {
    // The events are taken out first so that the caller's vector is empty on every return path,
    // even when nothing is sent.
    std::vector<PosthogEvent> batch = std::move(events);
    events.clear();
    // Once stopping, a batch is dropped unsent.
    if (batch.empty() || stopping(context)) return;
    const std::string count = std::to_string(batch.size());
    try {
        api::HttpResponse response = context.http_client->send(json_post(context, posthog_batch_body(context.api_key, batch)));
        // Any status outside 200 to 299 is logged as a rejection; the batch is not retried either
        // way.
        if (response.status >= 200 && response.status <= 299) {
            log::debug(kTarget, "telemetry: batch egressed to PostHog", {{"count", count}});
        } else {
            log::warn(kTarget, "telemetry: PostHog rejected batch (non-fatal)",
                      {{"status", std::to_string(response.status)}, {"count", count}});
        }
    } catch (const api::HttpFailure& failure) {
        // A transfer cut off by stop() is not reported as a failure.
        if (stopping(context)) return;
        log::warn(kTarget, "telemetry: PostHog egress failed (non-fatal)", {{"error", failure.description}, {"count", count}});
    }
}

// ---- logs forwarder -----------------------------------------------------------------------------

void forward_otlp_logs(const EgressContext& context, LogBatchChannel::Receiver receiver) {
    // The same cancel scope as the exporter's, so stop() ends a post that is under way.
    api::CancelScope cancel(context.stopping.get());
    while (std::optional<nlohmann::json> batch = receiver.receive()) {
        // After stop the loop keeps receiving but drops each batch, so it still returns only once
        // the channel closes.
        if (stopping(context)) continue;
        api::HttpRequest request = json_post(context, serde::to_text(*batch));
        // Unlike the batch endpoint, which takes the key in the body, this endpoint takes it as a
        // bearer token.
        request.headers.emplace_back("authorization", "Bearer " + context.api_key);
        // The document is released once it has been rendered into the body, so it is not held in
        // memory while the post runs.
        batch.reset();
        try {
            api::HttpResponse response = context.http_client->send(request);
            if (response.status >= 200 && response.status <= 299) {
                log::debug(kTarget, "telemetry: OTLP logs forwarded to PostHog Logs");
            } else {
                log::warn(kTarget, "telemetry: PostHog Logs rejected batch (non-fatal)",
                          {{"status", std::to_string(response.status)}});
            }
        } catch (const api::HttpFailure& failure) {
            if (stopping(context)) continue;
            log::warn(kTarget, "telemetry: PostHog Logs forward failed (non-fatal)", {{"error", failure.description}});
        }
    }
}

}  // namespace vantrel::otel
