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

struct KeyValue {
    std::string key;
    std::optional<AnyValue> value;
};

struct LogRecord {
    std::optional<std::string> time_unix_nano;  // nanoseconds since the epoch, as decimal text
    std::optional<std::string> severity_text;
    std::optional<std::string> event_name;
    std::vector<KeyValue> attributes;
};

struct ScopeLogs {
    std::vector<LogRecord> log_records;
};

struct Resource {
    std::vector<KeyValue> attributes;
};

struct ResourceLogs {
    std::optional<Resource> resource;
    std::vector<ScopeLogs> scope_logs;
};

struct ExportLogsServiceRequest {
    std::vector<ResourceLogs> resource_logs;
};

// Reads the request from a parsed document; throws serde::DecodeError with the reader's text.
ExportLogsServiceRequest read_export_logs_request(const nlohmann::json& document);

}  // namespace vantrel::otel

namespace vantrel {
// clang-format off
template <> inline const auto serde::describe<otel::AnyValue> = serde::record<otel::AnyValue>(
    "AnyValue",
    serde::field("stringValue", &otel::AnyValue::string_value).defaulted(),
    serde::field("boolValue", &otel::AnyValue::bool_value).defaulted(),
    serde::field("intValue", &otel::AnyValue::int_value).defaulted(),
    serde::field("doubleValue", &otel::AnyValue::double_value).defaulted());

template <> inline const auto serde::describe<otel::KeyValue> = serde::record<otel::KeyValue>(
    "KeyValue",
    serde::field("key", &otel::KeyValue::key),
    serde::field("value", &otel::KeyValue::value).defaulted());

template <> inline const auto serde::describe<otel::LogRecord> = serde::record<otel::LogRecord>(
    "LogRecord",
    serde::field("timeUnixNano", &otel::LogRecord::time_unix_nano).defaulted(),
    serde::field("severityText", &otel::LogRecord::severity_text).defaulted(),
    serde::field("eventName", &otel::LogRecord::event_name).defaulted(),
    serde::field("attributes", &otel::LogRecord::attributes).defaulted());

template <> inline const auto serde::describe<otel::ScopeLogs> = serde::record<otel::ScopeLogs>(
    "ScopeLogs",
    serde::field("logRecords", &otel::ScopeLogs::log_records).defaulted());

template <> inline const auto serde::describe<otel::Resource> = serde::record<otel::Resource>(
    "Resource",
    serde::field("attributes", &otel::Resource::attributes).defaulted());

template <> inline const auto serde::describe<otel::ResourceLogs> = serde::record<otel::ResourceLogs>(
    "ResourceLogs",
    serde::field("resource", &otel::ResourceLogs::resource).defaulted(),
    serde::field("scopeLogs", &otel::ResourceLogs::scope_logs).defaulted());

template <> inline const auto serde::describe<otel::ExportLogsServiceRequest> =
    serde::record<otel::ExportLogsServiceRequest>(
        "ExportLogsServiceRequest",
        serde::field("resourceLogs", &otel::ExportLogsServiceRequest::resource_logs).defaulted());
// clang-format on
}  // namespace vantrel
