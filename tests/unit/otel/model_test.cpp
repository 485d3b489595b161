// Reading OTLP/JSON logs into the typed request: defaults of absent members, null, the array
// form of records, and the reader's error texts.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "otel/model.hpp"
#include "serde/decode.hpp"

namespace vantrel::otel {
namespace {

using nlohmann::json;

// Returns the DecodeError text, or an empty string when the document reads, so a case that
// unexpectedly succeeds fails its comparison.
std::string failure(const char* document) {
    try {
        read_export_logs_request(json::parse(document));
    } catch (const serde::DecodeError& e) {
        return e.text();
    }
    return "";
}

// A null where a sequence is expected is an error, unlike a null resource or value, which reads as
// absent; an attribute in array form needs exactly two elements, and a record in array form at
// most four.
TEST(OtlpModel, ErrorTexts) {
    struct Case {
        const char* document;
        const char* error;
    } cases[] = {
        {R"({"resourceLogs":null})", "invalid type: unit value, expected a sequence"},
        {R"({"resourceLogs":[{"scopeLogs":null}]})", "invalid type: unit value, expected a sequence"},
        {R"({"resourceLogs":[{"scopeLogs":[{"logRecords":null}]}]})", "invalid type: unit value, expected a sequence"},
        {R"({"resourceLogs":[{"resource":{"attributes":null}}]})", "invalid type: unit value, expected a sequence"},
        {R"({"resourceLogs":[{"resource":{"attributes":[{"value":{}}]}}]})", "missing field `key`"},
        {R"({"resourceLogs":[{"resource":{"attributes":[{"key":null}]}}]})", "invalid type: unit value, expected a string"},
        {R"({"resourceLogs":[{"resource":{"attributes":[{"key":"k","value":"text"}]}}]})",
         R"(invalid type: string "text", expected struct AnyValue)"},
        {R"({"resourceLogs":[{"resource":{"attributes":[{"key":"k","value":{"doubleValue":"3"}}]}}]})",
         R"(invalid type: string "3", expected f64)"},
        {R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"timeUnixNano":1700000000}]}]}]})",
         "invalid type: integer `1700000000`, expected a string"},
        {R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"severityText":true}]}]}]})",
         "invalid type: boolean `true`, expected a string"},
        {R"({"resourceLogs":[{"resource":{"attributes":[[]]}}]})", "invalid length 0, expected struct KeyValue with 2 elements"},
        {R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[["1","INFO","e",[],"extra"]]}]}]})",
         "invalid length 5, expected fewer elements in array"},
        {R"({"resourceLogs":[{"resource":5}]})", "invalid type: integer `5`, expected struct Resource"},
        {R"({"resourceLogs":"x"})", R"(invalid type: string "x", expected a sequence)"},
        {R"("text")", R"(invalid type: string "text", expected struct ExportLogsServiceRequest)"},
        {R"({"resourceLogs":[{"resource":{"attributes":[{"key":"k","value":{"boolValue":1}}]}}]})",
         "invalid type: integer `1`, expected a boolean"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure(c.document), c.error) << c.document;
}

TEST(OtlpModel, AbsentAndNullMembersAndUnknownKeys) {
    // {} and [] read as an empty request, and so does an object with only unknown keys:
    // resource_logs in snake case is not the member's name and is ignored.
    for (const char* empty : {"{}", R"({"resource_logs":[1],"other":{"x":null}})", "[]"}) {
        EXPECT_TRUE(read_export_logs_request(json::parse(empty)).resource_logs.empty()) << empty;
    }
    auto request = read_export_logs_request(json::parse(R"({"resourceLogs":[
        {"resource":null},
        {},
        {"resource":{},"schemaUrl":"s","scopeLogs":[{"scope":{"name":"n"},"logRecords":[
            {"body":{"stringValue":"b"},"traceId":"t","attributes":[{"key":"k"},{"key":"n","value":null}]}]}]}
    ]})"));
    ASSERT_EQ(request.resource_logs.size(), 3u);
    // A null resource and an absent one both read as nullopt, while {} gives a resource with no
    // attributes; unknown members such as schemaUrl and traceId are ignored.
    EXPECT_FALSE(request.resource_logs[0].resource.has_value());
    EXPECT_FALSE(request.resource_logs[1].resource.has_value());
    ASSERT_TRUE(request.resource_logs[2].resource.has_value());
    EXPECT_TRUE(request.resource_logs[2].resource->attributes.empty());
    const LogRecord& record = request.resource_logs[2].scope_logs.at(0).log_records.at(0);
    EXPECT_FALSE(record.event_name.has_value());
    ASSERT_EQ(record.attributes.size(), 2u);
    // An attribute whose value is absent or null still reads, with no value.
    EXPECT_FALSE(record.attributes[0].value.has_value());
    EXPECT_FALSE(record.attributes[1].value.has_value());
}

// Each AnyValue member is read on its own: intValue stays raw JSON (text, number or even an
// object), doubleValue 3 reads as 3.0, several members may be set at once, and an arrayValue fills
// none of the four scalar members.
TEST(OtlpModel, AnyValueMembersAreIndependent) {
    auto request = read_export_logs_request(json::parse(R"({"resourceLogs":[{"resource":{"attributes":[
        {"key":"a","value":{"intValue":"42"}},
        {"key":"b","value":{"intValue":42}},
        {"key":"c","value":{"doubleValue":3}},
        {"key":"d","value":{"stringValue":"s","boolValue":false,"intValue":{"x":[1]}}},
        {"key":"e","value":{"arrayValue":{"values":[{"stringValue":"x"}]}}}
    ]}}]})"));
    const auto& attributes = request.resource_logs.at(0).resource->attributes;
    ASSERT_EQ(attributes.size(), 5u);
    EXPECT_EQ(attributes[0].value->int_value, json("42"));
    EXPECT_EQ(attributes[1].value->int_value, json(42));
    EXPECT_EQ(attributes[2].value->double_value, 3.0);
    EXPECT_EQ(attributes[3].value->string_value, "s");
    EXPECT_EQ(attributes[3].value->bool_value, false);
    EXPECT_EQ(attributes[3].value->int_value, json::parse(R"({"x":[1]})"));
    const AnyValue& skipped = *attributes[4].value;
    EXPECT_FALSE(skipped.string_value || skipped.bool_value || skipped.int_value || skipped.double_value);
}

// A record may be an array whose positions are time, severity, event name and attributes, and a
// KeyValue a two-element array of key and value.
TEST(OtlpModel, ArrayFormReadsLikeTheObjectForm) {
    const char* object = R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[
        {"timeUnixNano":"1","severityText":"INFO","eventName":"e","attributes":[{"key":"k","value":{"stringValue":"v"}}]}]}]}]})";
    const char* array = R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[["1","INFO","e",[["k",{"stringValue":"v"}]]]]}]}]})";
    const LogRecord a = read_export_logs_request(json::parse(object)).resource_logs[0].scope_logs[0].log_records[0];
    const LogRecord b = read_export_logs_request(json::parse(array)).resource_logs[0].scope_logs[0].log_records[0];
    EXPECT_EQ(a.time_unix_nano, b.time_unix_nano);
    EXPECT_EQ(a.severity_text, b.severity_text);
    EXPECT_EQ(a.event_name, b.event_name);
    ASSERT_EQ(b.attributes.size(), 1u);
    EXPECT_EQ(b.attributes[0].key, "k");
    EXPECT_EQ(b.attributes[0].value->string_value, "v");

    // Members beyond a short array take their defaults.
    const LogRecord c = read_export_logs_request(json::parse(R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[["9"]]}]}]})"))
                            .resource_logs[0].scope_logs[0].log_records[0];
    // Positions past the end of a short array keep their defaults.
    EXPECT_EQ(c.time_unix_nano, "9");
    EXPECT_FALSE(c.event_name.has_value());
    EXPECT_TRUE(c.attributes.empty());
}

}  // namespace
}  // namespace vantrel::otel
