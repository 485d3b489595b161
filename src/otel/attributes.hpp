#pragma once
// The attribute allow-list of telemetry: which OTLP/JSON attributes may leave the machine, at the
// resource level and at the log-record level. An attribute passes when it is an object whose
// "key" is one of its level's keys and whose "value" holds exactly one scalar member.

#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vantrel::otel {

enum class AttributeLevel { Resource, Record };

// True when `key` is allowed at `level` (exact, case-sensitive).
bool is_allowed_attribute_key(std::string_view key, AttributeLevel level);

// True when `attribute` (one element of an "attributes" array, any JSON value) may be forwarded
// at `level`.
bool is_forwarded_otlp_attribute(const nlohmann::json& attribute, AttributeLevel level);

// True when `value` (an attribute's "value" member; null pointer when missing) is an object with
// exactly one member: "stringValue" holding a string, "boolValue" a boolean, "doubleValue" a
// number, or "intValue" an integer number or a text read_decimal_i64 accepts.
bool is_scalar_any_value(const nlohmann::json* value);

// Keeps, in order, the elements of the array `attributes` that may be forwarded at `level`;
// anything that is not an array is left alone.
void filter_attributes(nlohmann::json& attributes, AttributeLevel level);

// An optional "+" or "-" followed by one or more ASCII digits and nothing else, within the signed
// 64-bit range; absent otherwise.
std::optional<std::int64_t> read_decimal_i64(std::string_view text);

}  // namespace vantrel::otel
