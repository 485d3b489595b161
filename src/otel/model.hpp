#pragma once
// The OTLP/JSON logs export request, as far as telemetry reads it: the resource's attributes and,
// for each log record, its time, severity text, event name and attributes with scalar values.
// Everything else OTLP carries is skipped while reading. Lists are empty when their member is
// absent (null is refused); optional members are absent when missing or null. A record may also
// be given as the array of its members in declared order.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "serde/describe.hpp"

namespace vantrel::otel {

// Four independent optional members, not a choice of one; `intValue` keeps the JSON as it came.
struct AnyValue {
    std::optional<std::string> string_value;
    std::optional<bool> bool_value;
    std::optional<nlohmann::json> int_value;
    std::optional<double> double_value;
};
inline auto describe(serde::of<AnyValue>) {
    return serde::record<AnyValue>(
        "AnyValue",
        serde::field("stringValue", &AnyValue::string_value).defaulted(),
        serde::field("boolValue", &AnyValue::bool_value).defaulted(),
        serde::field("intValue", &AnyValue::int_value).defaulted(),
        serde::field("doubleValue", &AnyValue::double_value).defaulted());
}

struct KeyValue {
    std::string key;
    std::optional<AnyValue> value;
};
inline auto describe(serde::of<KeyValue>) {
    return serde::record<KeyValue>(
        "KeyValue",
        serde::field("key", &KeyValue::key),
        serde::field("value", &KeyValue::value).defaulted());
}

struct LogRecord {
    std::optional<std::string> time_unix_nano;  // nanoseconds since the epoch, as decimal text
    std::optional<std::string> severity_text;
    std::optional<std::string> event_name;
    std::vector<KeyValue> attributes;
};
inline auto describe(serde::of<LogRecord>) {
    return serde::record<LogRecord>(
        "LogRecord",
        serde::field("timeUnixNano", &LogRecord::time_unix_nano).defaulted(),
        serde::field("severityText", &LogRecord::severity_text).defaulted(),
        serde::field("eventName", &LogRecord::event_name).defaulted(),
        serde::field("attributes", &LogRecord::attributes).defaulted());
}

struct ScopeLogs {
    std::vector<LogRecord> log_records;
};
inline auto describe(serde::of<ScopeLogs>) {
    return serde::record<ScopeLogs>(
        "ScopeLogs",
        serde::field("logRecords", &ScopeLogs::log_records).defaulted());
}

struct Resource {
    std::vector<KeyValue> attributes;
};
inline auto describe(serde::of<Resource>) {
    return serde::record<Resource>(
        "Resource",
        serde::field("attributes", &Resource::attributes).defaulted());
}

struct ResourceLogs {
    std::optional<Resource> resource;
    std::vector<ScopeLogs> scope_logs;
};
inline auto describe(serde::of<ResourceLogs>) {
    return serde::record<ResourceLogs>(
        "ResourceLogs",
        serde::field("resource", &ResourceLogs::resource).defaulted(),
        serde::field("scopeLogs", &ResourceLogs::scope_logs).defaulted());
}

struct ExportLogsServiceRequest {
    std::vector<ResourceLogs> resource_logs;
};
inline auto describe(serde::of<ExportLogsServiceRequest>) {
    return serde::record<ExportLogsServiceRequest>(
        "ExportLogsServiceRequest",
        serde::field("resourceLogs", &ExportLogsServiceRequest::resource_logs).defaulted());
}

// Reads the request from a parsed document; throws serde::DecodeError with the reader's text.
ExportLogsServiceRequest read_export_logs_request(const nlohmann::json& document);

}  // namespace vantrel::otel

