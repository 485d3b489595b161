// The OTLP logs intake: stripping and redaction of the posted document, the log batch handed to
// the forwarder, the analytics events built from named records, and what is dropped.

#include <gtest/gtest.h>

#include <cstdlib>
#include <variant>

#include <nlohmann/json.hpp>

#include "otel/ingest.hpp"
#include "serde/write.hpp"
#include "support/log_capture.hpp"
#include "support/telemetry_channels.hpp"

namespace vantrel::otel {
namespace {

using nlohmann::json;

using Channels = testing::TelemetryChannels;

class Ingest : public ::testing::Test {
protected:
    // Clears USERPROFILE before each test, so the home-path rewriting checked below rests only on
    // the shape of each path and not on a home directory inherited from the environment running
    // the tests.
    void SetUp() override { ::unsetenv("USERPROFILE"); }
};

// One resource with two records: a named record whose kvlist body holds a path and an array
// holding a Windows-style path, and an unnamed record with a plain body. Some keys here disappear
// in the expectations (user.name, hostname, secret, the record's own os.type), and session.id and
// service.name carry the same path-like text so the two can be told apart in the output.
const char* kTwoRecords = R"({"resourceLogs":[{
  "resource":{"attributes":[
    {"key":"anon.id","value":{"stringValue":"anon-1"}},
    {"key":"session.id","value":{"stringValue":"/home/qa/abcdefghij0123456789klmnop"}},
    {"key":"service.name","value":{"stringValue":"/home/qa/abcdefghij0123456789klmnop"}},
    {"key":"host.surface","value":{"stringValue":"desktop"}},
    {"key":"os.type","value":{"stringValue":"windows"}},
    {"key":"user.name","value":{"stringValue":"qa"}}
  ]},
  "scopeLogs":[{
    "scope":{"name":"panel","attributes":[
      {"key":"tab","value":{"stringValue":"/Users/qa/x"}},
      {"key":"hostname","value":{"stringValue":"qa-laptop"}}
    ]},
    "logRecords":[
      {"timeUnixNano":"1700000000123000000","severityText":"INFO","eventName":"panel.opened",
       "body":{"kvlistValue":{"values":[{"key":"path","value":{"stringValue":"/home/qa/p"}},
                                        {"key":"list","value":{"arrayValue":{"values":[{"stringValue":"C:\\Users\\qa\\f"}]}}}]}},
       "attributes":[
         {"key":"tab","value":{"intValue":"12"}},
         {"key":"exit.reason","value":{"stringValue":"closed by /Users/qa"}},
         {"key":"os.type","value":{"stringValue":"linux"}},
         {"key":"secret","value":{"stringValue":"x"}}
       ]},
      {"body":{"stringValue":"no event name /home/qa/log"},"attributes":[{"key":"action","value":{"stringValue":"noop"}}]}
    ]
  }]
}]})";

TEST_F(Ingest, NamedRecordsBecomeEventsAndTheStrippedDocumentIsForwarded) {
    Channels channels;
    // Counts built events only: the second record has no eventName and adds nothing, though the
    // whole document is still forwarded.
    EXPECT_EQ(ingest_otlp_logs(*channels.egress, json::parse(kTwoRecords)), 1u);

    auto events = channels.take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "panel.opened");
    EXPECT_EQ(events[0].distinct_id, "anon-1");
    // The nanosecond text becomes RFC 3339 in UTC with the fraction trimmed to 3, 6 or 9 digits as
    // needed, so 123000000 ns past the second prints as .123.
    EXPECT_EQ(events[0].timestamp, "2023-11-14T22:13:20.123+00:00");
    // Keys print sorted. $lib is added, severity comes from severityText and source from
    // host.surface; os.type is the resource's windows, not the record's linux; tab is the record's
    // integer 12, not the scope's text. session.id keeps its path while service.name, holding the
    // same text, becomes ~[REDACTED].
    EXPECT_EQ(serde::to_text(events[0].properties),
              R"({"$lib":"vantrel-tool","exit.reason":"closed by ~","os.type":"windows",)"
              R"("service.name":"~[REDACTED]","session.id":"/home/qa/abcdefghij0123456789klmnop",)"
              R"("severity":"INFO","source":"desktop","tab":12})");

    auto batches = channels.take_log_batches();
    ASSERT_EQ(batches.size(), 1u);
    // Home paths become ~ at every depth: attribute strings, the kvlist body, the nested array
    // value (C:\\Users\\qa\\f giving ~\\f) and the plain body. Object keys print sorted, while
    // attribute arrays keep their posted order.
    EXPECT_EQ(serde::to_text(batches[0]),
              R"({"resourceLogs":[{"resource":{"attributes":[)"
              R"({"key":"anon.id","value":{"stringValue":"anon-1"}},)"
              R"({"key":"session.id","value":{"stringValue":"/home/qa/abcdefghij0123456789klmnop"}},)"
              R"({"key":"service.name","value":{"stringValue":"~[REDACTED]"}},)"
              R"({"key":"host.surface","value":{"stringValue":"desktop"}},)"
              R"({"key":"os.type","value":{"stringValue":"windows"}}]},)"
              R"("scopeLogs":[{"logRecords":[)"
              R"({"attributes":[{"key":"tab","value":{"intValue":"12"}},)"
              R"({"key":"exit.reason","value":{"stringValue":"closed by ~"}}],)"
              R"("body":{"kvlistValue":{"values":[{"key":"path","value":{"stringValue":"~/p"}},)"
              R"({"key":"list","value":{"arrayValue":{"values":[{"stringValue":"~\\f"}]}}}]}},)"
              R"("eventName":"panel.opened","severityText":"INFO","timeUnixNano":"1700000000123000000"},)"
              R"({"attributes":[{"key":"action","value":{"stringValue":"noop"}}],"body":{"stringValue":"no event name ~/log"}}],)"
              R"("scope":{"attributes":[{"key":"tab","value":{"stringValue":"~/x"}}],"name":"panel"}}]}]})");
}

TEST_F(Ingest, AnonymousIdDecidesWhetherAResourceGivesEvents) {
    // distinct_id nullopt marks a resource that must give no events: only a stringValue id counts,
    // a later anon.id entry overrides an earlier one, even clearing it when not text, and the id
    // is never path-redacted.
    struct Case {
        const char* name;
        const char* resource_attributes;
        std::optional<std::string> distinct_id;
    } cases[] = {
        {"string id", R"([{"key":"anon.id","value":{"stringValue":"a"}}])", "a"},
        {"the last id with a value decides", R"([{"key":"anon.id","value":{"stringValue":"a"}},{"key":"anon.id","value":{"stringValue":"b"}}])", "b"},
        {"integer id", R"([{"key":"anon.id","value":{"intValue":"5"}}])", std::nullopt},
        {"a later non-text id clears", R"([{"key":"anon.id","value":{"stringValue":"a"}},{"key":"anon.id","value":{"boolValue":true}}])", std::nullopt},
        {"no id", R"([{"key":"os.type","value":{"stringValue":"x"}}])", std::nullopt},
        {"id never redacted", R"([{"key":"anon.id","value":{"stringValue":"/home/qa/abcdefghij0123456789klmnop"}}])",
         "/home/qa/abcdefghij0123456789klmnop"},
    };
    for (const auto& c : cases) {
        Channels channels(false);
        testing::LogCapture log;
        // Splices the case's attributes into a resource whose only record is named e, so the id is
        // the sole variable.
        std::string document = std::string(R"({"resourceLogs":[{"resource":{"attributes":)") + c.resource_attributes +
                               R"(},"scopeLogs":[{"logRecords":[{"eventName":"e"}]}]}]})";
        std::uint64_t count = ingest_otlp_logs(*channels.egress, json::parse(document));
        auto events = channels.take_events();
        if (c.distinct_id) {
            EXPECT_EQ(count, 1u) << c.name;
            ASSERT_EQ(events.size(), 1u) << c.name;
            EXPECT_EQ(events[0].distinct_id, *c.distinct_id) << c.name;
        } else {
            EXPECT_EQ(count, 0u) << c.name;
            EXPECT_TRUE(events.empty()) << c.name;
            // A resource without a usable id is dropped whole, with one DEBUG line under the
            // vantrel_tool::otel target.
            EXPECT_TRUE(log.contains("DEBUG vantrel_tool::otel: telemetry: dropping resourceLogs with no anon.id")) << c.name;
        }
    }
}

TEST_F(Ingest, PropertyValuesByKind) {
    struct Case {
        const char* value;
        const char* property;  // nullptr: no property
    } cases[] = {
        {R"({"intValue":"12"})", "12"},
        {R"({"intValue":12})", "12"},
        {R"({"intValue":"-3"})", "-3"},
        {R"({"doubleValue":3})", "3.0"},
        {R"({"doubleValue":0.25})", "0.25"},
        {R"({"boolValue":true})", "true"},
        {R"({"stringValue":"C:\\Users\\qa\\x"})", R"("~\\x")"},
    };
    for (const auto& c : cases) {
        Channels channels(false);
        std::string document = std::string(R"({"resourceLogs":[{"resource":{"attributes":[{"key":"anon.id","value":{"stringValue":"a"}}]},)"
                                            R"("scopeLogs":[{"logRecords":[{"eventName":"e","attributes":[{"key":"tab","value":)") +
                               c.value + "}]}]}]}]}";
        ingest_otlp_logs(*channels.egress, json::parse(document));
        auto events = channels.take_events();
        ASSERT_EQ(events.size(), 1u) << c.value;
        // intValue as text or as a number both give an integer (12, -3); doubleValue 3 prints as
        // 3.0; a stringValue path is rewritten, C:\\Users\\qa\\x giving ~\\x.
        EXPECT_EQ(serde::to_text(events[0].properties["tab"]), c.property) << c.value;
        // An absent severityText gives no severity property, and an absent timeUnixNano leaves the
        // timestamp unset.
        EXPECT_FALSE(events[0].properties.contains("severity"));
        EXPECT_FALSE(events[0].timestamp.has_value());
    }
}

// A bare-string value or a missing key would fail the typed reading; these attributes are removed
// before it, so the document still gives one event.
TEST_F(Ingest, AttributesTheTypedReadingWouldRefuseAreStrippedFirst) {
    Channels channels(false);
    const char* document = R"({"resourceLogs":[{"resource":{"attributes":[
        {"key":"anon.id","value":{"stringValue":"a"}},{"key":"os.type","value":"bare"},{"value":{"stringValue":"x"}}]},
        "scopeLogs":[{"logRecords":[{"eventName":"e","attributes":[{"key":"tab","value":"bare"},{"key":"action","value":{"stringValue":"go"}}]}]}]}]})";
    EXPECT_EQ(ingest_otlp_logs(*channels.egress, json::parse(document)), 1u);
    auto events = channels.take_events();
    ASSERT_EQ(events.size(), 1u);
    // os.type and tab had bare values and there is no host.surface, so no source property either.
    EXPECT_EQ(serde::to_text(events[0].properties), R"({"$lib":"vantrel-tool","action":"go"})");
}

// In the last case the first record is named and has an id, yet the second record's numeric
// timeUnixNano fails the whole document, so no event is built.
TEST_F(Ingest, UnreadableDocumentsAreStillForwardedButGiveNoEvents) {
    struct Case {
        const char* document;
        // {} and [] read as an empty request, so they log nothing.
        const char* debug_line;  // nullptr: none
    } cases[] = {
        {"{}", nullptr},
        {"[]", nullptr},
        {"5", "telemetry: malformed OTLP json (invalid type: integer `5`, expected struct ExportLogsServiceRequest)"},
        {R"("x")", R"(telemetry: malformed OTLP json (invalid type: string "x", expected struct ExportLogsServiceRequest))"},
        {R"({"resourceLogs":[{"resource":{"attributes":[{"key":"anon.id","value":{"stringValue":"a"}}]},"scopeLogs":[{"logRecords":[{"eventName":"e"},{"timeUnixNano":5}]}]}]})",
         "telemetry: malformed OTLP json (invalid type: integer `5`, expected a string)"},
    };
    for (const auto& c : cases) {
        Channels channels;
        testing::LogCapture log;
        const json document = json::parse(c.document);
        EXPECT_EQ(ingest_otlp_logs(*channels.egress, document), 0u) << c.document;
        EXPECT_TRUE(channels.take_events().empty());
        auto batches = channels.take_log_batches();
        ASSERT_EQ(batches.size(), 1u) << c.document;
        EXPECT_EQ(batches[0], document) << c.document;
        if (c.debug_line != nullptr) EXPECT_TRUE(log.contains(std::string("DEBUG vantrel_tool::otel: ") + c.debug_line)) << c.document;
    }
}

// The first event is taken and the other two refused; the first call's log batch is taken and the
// second call's refused.
TEST_F(Ingest, RefusedItemsAreDroppedAndEventsStillCounted) {
    Channels channels(true, 1);
    testing::LogCapture log;
    const char* document = R"({"resourceLogs":[{"resource":{"attributes":[{"key":"anon.id","value":{"stringValue":"a"}}]},
        "scopeLogs":[{"logRecords":[{"eventName":"one"},{"eventName":"two"},{"eventName":"three"}]}]}]})";
    // Still three: the count is of events built, not of events the channel accepted.
    EXPECT_EQ(ingest_otlp_logs(*channels.egress, json::parse(document)), 3u);
    // Even a document with no events sends a log batch, which is the one refused batch counted
    // below.
    EXPECT_EQ(ingest_otlp_logs(*channels.egress, json::parse("{}")), 0u);
    EXPECT_EQ(log.count("DEBUG vantrel_tool::otel::posthog: telemetry: dropped event (no available capacity)"), 2u);
    EXPECT_EQ(log.count("DEBUG vantrel_tool::otel::posthog: telemetry: dropped OTLP log batch (no available capacity)"), 1u);
    auto events = channels.take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, "one");

    // Once the tasks at the other end are gone, the channels refuse as closed.
    channels.events.reset();
    channels.logs.reset();
    // With both receiving sides reset, every send is refused as closed, yet the count is still
    // three.
    EXPECT_EQ(ingest_otlp_logs(*channels.egress, json::parse(document)), 3u);
    EXPECT_EQ(log.count("telemetry: dropped event (channel closed)"), 3u);
    EXPECT_EQ(log.count("telemetry: dropped OTLP log batch (channel closed)"), 1u);
}

// Text is read as an optional sign and digits: empty text, a lone sign, a decimal point, a leading
// space, an exponent and the three 39-digit values all give nullopt. A negative whole number of
// seconds converts, yet -1 does not. Years outside four digits print with an explicit sign.
TEST(UnixNanosTimestamp, Table) {
    struct Case {
        const char* text;
        std::optional<std::string> rfc3339;
    } cases[] = {
        {"1700000000123000000", "2023-11-14T22:13:20.123+00:00"},
        {"1700000000123456789", "2023-11-14T22:13:20.123456789+00:00"},
        {"1700000000123456000", "2023-11-14T22:13:20.123456+00:00"},
        {"1700000000000000000", "2023-11-14T22:13:20+00:00"},
        {"+1700000000000000000", "2023-11-14T22:13:20+00:00"},
        {"0", "1970-01-01T00:00:00+00:00"},
        {"-1000000000", "1969-12-31T23:59:59+00:00"},
        {"-62135596800000000000", "0001-01-01T00:00:00+00:00"},
        {"-62167219200000000000", "0000-01-01T00:00:00+00:00"},
        {"-62167219201000000000", "-0001-12-31T23:59:59+00:00"},
        {"253402300800000000000", "+10000-01-01T00:00:00+00:00"},
        {"-1", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"1.5", std::nullopt},
        {" 1", std::nullopt},
        {"1e9", std::nullopt},
        {"170141183460469231731687303715884105727", std::nullopt},
        {"170141183460469231731687303715884105728", std::nullopt},
        {"-170141183460469231731687303715884105728", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(rfc3339_from_unix_nanos(c.text), c.rfc3339) << c.text;
}

}  // namespace
}  // namespace vantrel::otel
