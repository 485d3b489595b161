// The PostHog egress against a stand-in endpoint: the start-up decision, the batch and log
// requests as sent, the outcomes logged, and producers that never wait for the endpoint.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "otel/posthog.hpp"
#include "support/fake_backend.hpp"
#include "support/log_capture.hpp"

namespace vantrel::otel {
namespace {

using nlohmann::json;
using testing::FakeBackend;
using testing::FakeReply;
using testing::LogCapture;

// Lists the properties out of key order (z, $lib, f) so the batch test can check that they are
// sent sorted by key and that 3.0 keeps its decimal point. The timestamp stays absent unless a
// caller passes one.
PosthogEvent event(std::string name, std::optional<std::string> timestamp = std::nullopt) {
    return PosthogEvent{.event = std::move(name), .distinct_id = "anon-1", .timestamp = std::move(timestamp),
                        .properties = json{{"z", 1}, {"$lib", "vantrel-tool"}, {"f", 3.0}}};
}

// Keeps only the recorded requests whose path equals `path` exactly, copied in the order the
// endpoint recorded them.
std::vector<testing::RecordedRequest> requests_to(const FakeBackend& endpoint, const std::string& path) {
    std::vector<testing::RecordedRequest> out;
    for (auto& r : endpoint.requests())
        if (r.path == path) out.push_back(r);
    return out;
}

// Every key here is empty or whitespace only, including the non-ASCII no-break and ideographic
// spaces. So the blank test must treat those characters as whitespace too. Each attempt returns
// null and logs exactly one INFO line.
TEST(PosthogEgressStart, BlankKeysTurnTelemetryOff) {
    for (const char* key : {"", "   ", "\t\n", "\u00a0\u3000"}) {
        // A fresh capture for each key, so each pass checks that its own attempt logged exactly
        // one message.
        LogCapture log;
        EXPECT_EQ(init_posthog_egress(key, "http://127.0.0.1:9", true), nullptr) << key;
        EXPECT_EQ(log.messages(),
                  std::vector<std::string>{"INFO vantrel_tool::otel::posthog: telemetry: no PostHog key configured — egress disabled"});
    }
}

TEST(PosthogEgressStart, TrailingSlashesOfTheHostAreDropped) {
    FakeBackend endpoint;
    // The ".*" route answers every POST with an empty JSON object, so both the batch path and the
    // logs path succeed.
    endpoint.on("POST", ".*", FakeReply::json("{}"));
    // Each suffix must give the same two request targets and the same logged host as the bare base
    // URL. That shows every trailing slash is dropped before a path is appended.
    for (const std::string suffix : {"", "/", "///"}) {
        // The endpoint is shared across iterations, so its record is cleared for each suffix.
        endpoint.clear_requests();
        LogCapture log;
        {
            // Leaving this scope destroys the egress, which sends what it holds. Only then are the
            // recorded requests read below.
            auto egress = init_posthog_egress("key", endpoint.base_url() + suffix, true);
            ASSERT_NE(egress, nullptr);
            // An empty optional means the item was accepted; a value would be the refusal reason.
            EXPECT_FALSE(egress->logs()->try_send(json::object()).has_value());
            EXPECT_FALSE(egress->events().try_send(event("e")).has_value());
        }  // released: the exporter sends what it holds and both tasks end
        std::vector<std::string> paths;
        for (const auto& r : endpoint.requests()) paths.push_back(r.target);
        // Sorted because events and logs leave from two tasks in no fixed order.
        std::sort(paths.begin(), paths.end());
        EXPECT_EQ(paths, (std::vector<std::string>{"/batch/", "/i/v1/logs"})) << suffix;
        auto messages = log.messages();
        // Only the first two messages are compared in order: the two start-up lines. The DEBUG
        // outcomes come later from the tasks, so they are checked with contains.
        EXPECT_EQ(std::vector<std::string>(messages.begin(), messages.begin() + 2),
                  (std::vector<std::string>{
                      "INFO vantrel_tool::otel::posthog: telemetry: PostHog analytics egress enabled host=" + endpoint.base_url(),
                      "INFO vantrel_tool::otel::posthog: telemetry: PostHog Logs OTLP forward enabled host=" + endpoint.base_url()}));
        EXPECT_TRUE(log.contains("DEBUG vantrel_tool::otel::posthog: telemetry: batch egressed to PostHog count=1"));
        EXPECT_TRUE(log.contains("DEBUG vantrel_tool::otel::posthog: telemetry: OTLP logs forwarded to PostHog Logs"));
    }
}

TEST(PosthogEgressStart, WithoutLogForwardingThereIsNoLogChannel) {
    LogCapture log;
    // With log forwarding off, logs() is empty and only the analytics line is logged.
    auto egress = init_posthog_egress("key", "http://127.0.0.1:9", false);
    ASSERT_NE(egress, nullptr);
    EXPECT_FALSE(egress->logs().has_value());
    EXPECT_EQ(log.messages(),
              std::vector<std::string>{"INFO vantrel_tool::otel::posthog: telemetry: PostHog analytics egress enabled host=http://127.0.0.1:9"});
}

TEST(PosthogBatch, RequestAsSent) {
    FakeBackend endpoint;
    endpoint.on("POST", "/batch/", FakeReply::json("{}"));
    {
        // The key keeps its surrounding spaces in the body. Trimming only decides whether a key
        // counts as blank; the key itself is sent as given.
        auto egress = init_posthog_egress(" phc key ", endpoint.base_url(), false);
        // Both events are queued before the egress is destroyed, and they leave in a single batch
        // request.
        egress->events().try_send(event("with.time", "2023-11-14T22:13:20.123+00:00"));
        egress->events().try_send(event("without.time"));
    }
    auto batches = requests_to(endpoint, "/batch/");
    ASSERT_EQ(batches.size(), 1u);
    // The top-level keys are in sorted order, as are each event's keys and properties. An event
    // without a timestamp has no timestamp key at all, rather than a null.
    EXPECT_EQ(batches[0].body,
              R"({"api_key":" phc key ","batch":[)"
              R"({"distinct_id":"anon-1","event":"with.time","properties":{"$lib":"vantrel-tool","f":3.0,"z":1},"timestamp":"2023-11-14T22:13:20.123+00:00"},)"
              R"({"distinct_id":"anon-1","event":"without.time","properties":{"$lib":"vantrel-tool","f":3.0,"z":1}}],)"
              R"("historical_migration":false})");
    EXPECT_EQ(batches[0].header("content-type"), "application/json");
    // For batches the key travels in the body, and no authorization header is sent.
    EXPECT_FALSE(batches[0].has_header("authorization"));
}

TEST(PosthogBatch, ARejectedBatchIsLoggedAndNotSentAgain) {
    FakeBackend endpoint;
    // Every batch is answered with 400.
    endpoint.on("POST", "/batch/", FakeReply::text("bad", 400));
    LogCapture log;
    {
        auto egress = init_posthog_egress("key", endpoint.base_url(), false);
        // Three events queued before release leave as one batch. The 400 is logged with count=3
        // and not retried, so exactly one request is recorded.
        for (int i = 0; i < 3; ++i) egress->events().try_send(event("e"));
    }
    EXPECT_EQ(requests_to(endpoint, "/batch/").size(), 1u);
    EXPECT_TRUE(log.contains("WARN vantrel_tool::otel::posthog: telemetry: PostHog rejected batch (non-fatal) status=400 count=3"));
}

TEST(PosthogLogs, BatchesAreForwardedOneByOneWithTheBearerKey) {
    FakeBackend endpoint;
    int answered = 0;
    // Only the first logs request gets 401; every later one gets 200. That gives one rejection
    // warning and one success line to count.
    endpoint.on("POST", "/i/v1/logs", [&answered](const testing::RecordedRequest&) {
        return ++answered == 1 ? FakeReply::text("no", 401) : FakeReply::json("{}");
    });
    LogCapture log;
    {
        auto egress = init_posthog_egress(" key", endpoint.base_url(), true);
        // A nested object with unsorted keys and a non-ASCII string. The forwarded body has its
        // keys sorted at every depth, keeps array order, and carries é as raw UTF-8 rather than an
        // escape.
        egress->logs()->try_send(json::parse(R"({"b":1,"a":{"d":[3,{"y":1,"x":2}],"c":"é"}})"));
        egress->logs()->try_send(json::object());
        // Waiting inside the scope confirms that the two log items went out as two separate
        // requests.
        ASSERT_TRUE(endpoint.wait_for_requests(2));
    }
    auto forwarded = requests_to(endpoint, "/i/v1/logs");
    ASSERT_EQ(forwarded.size(), 2u);
    EXPECT_EQ(forwarded[0].body, R"({"a":{"c":"é","d":[3,{"x":2,"y":1}]},"b":1})");
    EXPECT_EQ(forwarded[1].body, "{}");
    for (const auto& r : forwarded) {
        // The header is "Bearer " followed by the key verbatim. The key's leading space therefore
        // gives two spaces.
        EXPECT_EQ(r.header("authorization"), "Bearer  key");
        EXPECT_EQ(r.header("content-type"), "application/json");
    }
    EXPECT_TRUE(log.contains("WARN vantrel_tool::otel::posthog: telemetry: PostHog Logs rejected batch (non-fatal) status=401"));
    // Only the second request succeeded, so the success line appears once.
    EXPECT_EQ(log.count("telemetry: OTLP logs forwarded to PostHog Logs"), 1u);
}

TEST(PosthogUnreachable, EveryBatchIsLostWithAWarning) {
    // Keeps the base URL of an endpoint that is then destroyed, so every connection to it fails.
    std::string dead;
    {
        FakeBackend gone;
        dead = gone.base_url();
    }
    LogCapture log;
    {
        auto egress = init_posthog_egress("key", dead, true);
        egress->logs()->try_send(json::object());
        egress->logs()->try_send(json::array());
        egress->events().try_send(event("e"));
    }
    // Each of the two log items gets its own failure warning. The single event gets one egress
    // failure.
    EXPECT_EQ(log.count("WARN vantrel_tool::otel::posthog: telemetry: PostHog Logs forward failed (non-fatal) error="), 2u);
    EXPECT_EQ(log.count("WARN vantrel_tool::otel::posthog: telemetry: PostHog egress failed (non-fatal) error="), 1u);
}

TEST(PosthogUnreachable, AHostThatIsNoURLStillStartsAndLosesEachBatch) {
    LogCapture log;
    {
        // A host that is not a URL is not checked at start. The egress starts, logs the host as
        // given, and each send fails when its request is made.
        auto egress = init_posthog_egress("key", "not a url", false);
        ASSERT_NE(egress, nullptr);
        egress->events().try_send(event("e"));
    }
    EXPECT_TRUE(log.contains("telemetry: PostHog analytics egress enabled host=not a url"));
    EXPECT_EQ(log.count("telemetry: PostHog egress failed (non-fatal)"), 1u);
}

TEST(PosthogProducers, NeverWaitForAStalledEndpoint) {
    FakeBackend endpoint;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Every request blocks until the promise is set, so the first request the exporter makes
    // stalls.
    endpoint.on("POST", ".*", [released](const testing::RecordedRequest&) {
        released.wait();
        return FakeReply::json("{}");
    });
    auto egress = init_posthog_egress("key", endpoint.base_url(), true);
    ASSERT_TRUE(egress->logs()->try_send(json::object()) == std::nullopt);
    // Once the forwarder has taken the first item into its stalled request, the channel is empty
    // again. That is why exactly capacity more items fit below.
    ASSERT_TRUE(endpoint.wait_for_requests(1)) << "the forwarder holds one batch in its stalled request";

    // While the endpoint holds that request, every send returns at once: 1024 batches queue,
    // the next is refused.
    for (std::size_t i = 0; i < kTelemetryChannelCapacity; ++i) {
        ASSERT_EQ(egress->logs()->try_send(json::object()), std::nullopt) << i;
    }
    // The item after capacity is refused with Full at once, rather than blocking the caller.
    EXPECT_EQ(egress->logs()->try_send(json::object()), platform::SendRefusal::Full);
    // The return values are ignored. The point is that these calls return while the endpoint is
    // stalled.
    for (std::size_t i = 0; i < kTelemetryChannelCapacity + 5; ++i) egress->events().try_send(event("e"));

    // The program stops: the stalled transfer is cut short and what is queued is dropped.
    egress->stop();
    // Unblocks the endpoint's waiting handlers so the endpoint and the egress can shut down.
    release.set_value();
    egress.reset();
    // A small bound on recorded requests shows that the 1024 queued log items were never sent.
    EXPECT_LE(endpoint.request_count(), 3u);
}

}  // namespace
}  // namespace vantrel::otel
