// The program with telemetry on, as a child process: a batch posted to POST /v1/logs reaches a
// stand-in PostHog as the stripped log document and as the analytics batch; a stalled PostHog
// holds neither the route nor tool calls; telemetry starts in both transports.

#include <gtest/gtest.h>

#include <signal.h>

#include <future>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/fake_backend.hpp"
#include "support/http_client.hpp"
#include "support/http_mcp_server.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::otel {
namespace {

using nlohmann::json;
using testing::FakeBackend;
using testing::FakeReply;
using testing::HttpCall;
using testing::TempDir;

// Turns telemetry on with an API key and host; USERPROFILE is the home prefix the expected output
// replaces, so "cannot read /srv/qa/repo/.env" arrives as "cannot read ~/repo/.env".
std::map<std::string, std::string> telemetry_env(const TempDir& dir, const std::string& posthog_host) {
    return {{"APPDATA", dir.str()},
            {"NO_COLOR", "1"},
            {"VANTREL_LOG", "debug"},
            {"VANTREL_POSTHOG_API_KEY", "phc_test"},
            {"VANTREL_POSTHOG_HOST", posthog_host},
            {"USERPROFILE", "/srv/qa"}};
}

// Sends the server's local secret header; a post without it is answered 401, as checked below.
testing::HttpReply post_logs(const testing::HttpMcpServer& server, const std::string& body,
                             const std::string& content_type = "application/json") {
    return testing::http(server.port, HttpCall{"POST", "/v1/logs",
                                               {{"Content-Type", content_type}, {"x-vantrel-local-secret", server.secret()}}, body});
}

// As a local exporter would post it: keys in no particular order.
const char* kPosted = R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[
  {"timeUnixNano":"1700000000123456789","eventName":"panel.tab_opened","severityText":"INFO",
   "attributes":[{"key":"tab","value":{"intValue":"3"}},{"key":"cwd","value":{"stringValue":"/srv/qa/repo"}},
                 {"key":"error.message","value":{"stringValue":"cannot read /srv/qa/repo/.env"}}],
   "body":{"stringValue":"opened /home/qa/notes"}},
  {"body":{"stringValue":"plain line"}}]}],
  "resource":{"attributes":[{"value":{"stringValue":"anon-7"},"key":"anon.id"},
                            {"key":"host.surface","value":{"stringValue":"vscode"}},
                            {"key":"host.name","value":{"stringValue":"qa-box"}}]}}]})";

TEST(LogsRoute, APostedBatchReachesPostHogAsTheStrippedDocumentAndTheAnalyticsBatch) {
    FakeBackend posthog;
    posthog.on("POST", ".*", FakeReply::json("{}"));
    TempDir dir;
    // The host has a trailing slash, yet requests arrive at /i/v1/logs and /batch/ with no doubled
    // slash.
    testing::HttpMcpServer server(telemetry_env(dir, posthog.base_url() + "/"));

    auto reply = post_logs(server, kPosted);
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, "{}");
    EXPECT_EQ(reply.header("content-type"), "application/json");
    // One post gives two PostHog requests: the forwarded log document and the analytics batch.
    ASSERT_TRUE(posthog.wait_for_requests(2)) << server.child.err();

    std::map<std::string, testing::RecordedRequest> by_path;
    // Keyed by target, since the two requests may arrive in either order.
    for (const auto& r : posthog.requests()) by_path[r.target] = r;
    ASSERT_EQ(by_path.size(), 2u);
    // host.name and the cwd attribute are gone, home paths in the error message and body are
    // rewritten, and keys print sorted whatever order they were posted in.
    EXPECT_EQ(by_path["/i/v1/logs"].body,
              R"({"resourceLogs":[{"resource":{"attributes":[{"key":"anon.id","value":{"stringValue":"anon-7"}},)"
              R"({"key":"host.surface","value":{"stringValue":"vscode"}}]},"scopeLogs":[{"logRecords":[)"
              R"({"attributes":[{"key":"tab","value":{"intValue":"3"}},{"key":"error.message","value":{"stringValue":"cannot read ~/repo/.env"}}],)"
              R"("body":{"stringValue":"opened ~/notes"},"eventName":"panel.tab_opened","severityText":"INFO",)"
              R"("timeUnixNano":"1700000000123456789"},{"body":{"stringValue":"plain line"}}]}]}]})");
    // The log forward authenticates with a Bearer header; the analytics batch instead carries the
    // key as api_key in its body.
    EXPECT_EQ(by_path["/i/v1/logs"].header("authorization"), "Bearer phc_test");
    EXPECT_EQ(by_path["/batch/"].body,
              R"({"api_key":"phc_test","batch":[{"distinct_id":"anon-7","event":"panel.tab_opened","properties":)"
              R"({"$lib":"vantrel-tool","error.message":"cannot read ~/repo/.env","severity":"INFO","source":"vscode","tab":3},)"
              R"("timestamp":"2023-11-14T22:13:20.123456789+00:00"}],"historical_migration":false})");
    EXPECT_FALSE(by_path["/batch/"].has_header("authorization"));
    EXPECT_TRUE(server.child.wait_for_err("DEBUG vantrel_tool::http_server: telemetry: ingested /v1/logs batch events=1"));

    // Refused before the intake: no secret, a body that is not JSON, a content type that is not JSON.
    EXPECT_EQ(testing::http(server.port, HttpCall{"POST", "/v1/logs", {{"Content-Type", "application/json"}}, "{}"}).status, 401u);
    auto not_json = post_logs(server, "{\"resourceLogs\":");
    EXPECT_EQ(not_json.status, 400u);
    // rfind at position 0 checks only that the body starts with this text.
    EXPECT_EQ(not_json.body.rfind("Failed to parse the request body as JSON", 0), 0u) << not_json.body;
    auto text = post_logs(server, "{}", "text/plain");
    EXPECT_EQ(text.status, 415u);
    EXPECT_EQ(text.body, "Expected request with `Content-Type: application/json`");
    // A JSON content type with an otlp subtype and a charset is accepted, and a body that is JSON
    // but not an OTLP request is still answered 200 with zero events.
    EXPECT_EQ(post_logs(server, "5", "application/otlp+json; charset=utf-8").status, 200u);
    EXPECT_TRUE(server.child.wait_for_err("ingested /v1/logs batch events=0"));

    server.child.signal(SIGINT);
    EXPECT_EQ(server.child.wait(), 0) << server.child.err();
}

TEST(LogsRoute, AStalledPostHogHoldsNeitherTheRouteNorToolCalls) {
    FakeBackend posthog;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Every PostHog request blocks until release is set, so the first forwarded batch stays
    // unanswered for the rest of the test.
    posthog.on("POST", ".*", [released](const testing::RecordedRequest&) {
        released.wait();
        return FakeReply::json("{}");
    });
    TempDir dir;
    testing::HttpMcpServer server(telemetry_env(dir, posthog.base_url()));
    std::string session = server.open_session();

    EXPECT_EQ(post_logs(server, kPosted).status, 200u);
    ASSERT_TRUE(posthog.wait_for_requests(1)) << "PostHog now holds the forwarded batch unanswered";
    // Later posts are answered at once although the forward is stuck, so the route does not wait
    // on PostHog.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(post_logs(server, kPosted).body, "{}");
    auto answer = server.call_tool(session, "get_task_metrics", {{"task_id", "t-1"}});
    EXPECT_EQ(answer["result"]["content"][0]["text"], "{\n  \"task_id\": \"t-1\",\n  \"rows\": []\n}");

    // Stopping does not wait for PostHog either.
    server.child.signal(SIGINT);
    EXPECT_EQ(server.child.wait(), 0) << server.child.err();
    // Set only after the child has exited, so the clean exit above happened while PostHog still
    // held the request.
    release.set_value();
}

TEST(LogsRoute, WithTelemetryOffABatchIsAnsweredAndDropped) {
    TempDir dir;
    // An API key of a single space leaves telemetry off; the route still answers 200 with {} but
    // logs no ingestion.
    testing::HttpMcpServer server({{"APPDATA", dir.str()}, {"NO_COLOR", "1"}, {"VANTREL_LOG", "debug"}, {"VANTREL_POSTHOG_API_KEY", " "}});
    auto reply = post_logs(server, kPosted);
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, "{}");
    server.child.signal(SIGINT);
    EXPECT_EQ(server.child.wait(), 0);
    EXPECT_EQ(server.child.err().find("ingested /v1/logs batch"), std::string::npos) << server.child.err();
}

TEST(TelemetryStart, TheStandardInputModeStartsTelemetryToo) {
    TempDir dir;
    auto env = telemetry_env(dir, "http://127.0.0.1:9///");
    env["VANTREL_POSTHOG_LOGS_ENABLED"] = "false";
    // With no arguments the tool serves over standard input; the analytics start line shows the
    // host with its trailing slashes removed, and the logs flag set to false keeps the OTLP
    // forward from starting.
    auto result = testing::run_tool({}, testing::RunOptions{env, "", std::chrono::seconds(20)});
    EXPECT_NE(result.err.find("INFO vantrel_tool::otel::posthog: telemetry: PostHog analytics egress enabled host=http://127.0.0.1:9\n"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("PostHog Logs OTLP forward enabled"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace vantrel::otel
