/*
 * Takes one OTLP/JSON log export, strips it down to allowed, redacted attributes, forwards the
 * stripped document as logs, and turns each log record that has an event name into a PostHog
 * event. strip_otlp_document works in place on the raw JSON; ingest_otlp_logs then decodes the
 * stripped JSON into the model types and builds events from them, so events see only what survived
 * the strip. Timestamps go from OTLP's decimal nanosecond text to RFC 3339 text in UTC through
 * read_decimal_i128 and civil_from_days.
 */
#include "otel/ingest.hpp"

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "core/log.hpp"
#include "otel/attributes.hpp"
#include "otel/model.hpp"
#include "otel/redact.hpp"
#include "serde/decode.hpp"

namespace vantrel::otel {
namespace {

constexpr std::string_view kTarget = "vantrel_tool::otel";
constexpr std::string_view kEgressTarget = "vantrel_tool::otel::posthog";

using json = nlohmann::json;

// Attribute texts that identify rather than describe, and so are never redacted.
bool is_identifier_key(std::string_view key) { return key == "session.id" || key == "anon.id"; }

// Null when `object` is not an object or lacks the member, which lets each step below skip shapes
// it does not expect.
json* member(json& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(name);
    return it == object.end() ? nullptr : &*it;
}

// Values that are not strings are left as they are.
void redact_string(json& value) {
    if (value.is_string()) value = redact_user_paths(value.get_ref<const std::string&>());
}

// Filters an "attributes" array at `level` and redacts the texts of what remains.
void strip_attributes(json* attributes, AttributeLevel level) {
    // Filtering comes first, so only allowed attributes are redacted; the stringValue texts of
    // session.id and anon.id stay intact.
    if (attributes == nullptr || !attributes->is_array()) return;
    filter_attributes(*attributes, level);
    for (json& attribute : *attributes) {
        const json* key = member(attribute, "key");
        if (key != nullptr && key->is_string() && is_identifier_key(key->get_ref<const std::string&>())) continue;
        if (json* value = member(attribute, "value")) {
            if (json* text = member(*value, "stringValue")) redact_string(*text);
        }
    }
}

// Every text anywhere in a record body, nested key-value lists and arrays included.
void redact_all_strings(json& value) {
    if (value.is_string()) {
        redact_string(value);
    } else if (value.is_array() || value.is_object()) {
        // Object members and array elements are both walked; object keys themselves are not
        // redacted.
        for (json& child : value) redact_all_strings(child);
    }
}

// ---- events -------------------------------------------------------------------------------------

std::optional<json> property_value(const KeyValue& attribute) {
    if (!attribute.value) return std::nullopt;
    const AnyValue& value = *attribute.value;
    if (value.string_value) {
        return is_identifier_key(attribute.key) ? json(*value.string_value) : json(redact_user_paths(*value.string_value));
    }
    if (value.bool_value) return json(*value.bool_value);
    if (value.double_value) {
        if (!std::isfinite(*value.double_value)) return std::nullopt;
        return json(*value.double_value);
    }
    if (value.int_value) {
        const json& held = *value.int_value;
        // intValue may arrive as a JSON number or as decimal text: "42" becomes 42 and "4x" is
        // dropped.
        if (held.is_number()) return held;
        if (held.is_string()) {
            if (auto number = read_decimal_i64(held.get_ref<const std::string&>())) return json(*number);
        }
    }
    return std::nullopt;
}

void insert_property(json& properties, const std::string& key, const KeyValue& attribute) {
    if (std::optional<json> value = property_value(attribute)) properties[key] = std::move(*value);
}

// Resource attributes copied to every event under their own names; anon.id becomes the distinct id
// instead, and host.surface the property "source".
constexpr std::string_view kResourcePropertyKeys[] = {"os.type",    "os.arch",      "os.version",
                                                      "session.id", "service.name", "service.version"};

struct ResourceView {
    json properties = json::object();
    std::optional<std::string> anon_id;
};

// When several anon.id attributes appear the last decides, and one whose value is not a string
// leaves anon_id empty, which drops the whole resourceLogs later.
ResourceView read_resource(const std::optional<Resource>& resource) {
    ResourceView view;
    if (!resource) return view;
    for (const KeyValue& attribute : resource->attributes) {
        if (!attribute.value) continue;
        if (attribute.key == "anon.id") {
            view.anon_id = attribute.value->string_value;
        } else if (attribute.key == "host.surface") {
            insert_property(view.properties, "source", attribute);
        } else {
            for (std::string_view key : kResourcePropertyKeys) {
                if (attribute.key == key) insert_property(view.properties, attribute.key, attribute);
            }
        }
    }
    return view;
}

// Requires record.event_name and resource.anon_id, both checked by ingest_otlp_logs. Properties
// start from the resource's, then "$lib", the severity text and the record's allowed attributes,
// which overwrite any same-named entry. The timestamp is what rfc3339_from_unix_nanos returns, so
// it is absent for time text it refuses.
PosthogEvent make_event(const ResourceView& resource, const LogRecord& record) {
    PosthogEvent event;
    event.event = *record.event_name;
    event.distinct_id = *resource.anon_id;
    event.properties = resource.properties;
    event.properties["$lib"] = "vantrel-tool";
    if (record.severity_text) event.properties["severity"] = *record.severity_text;
    for (const KeyValue& attribute : record.attributes) {
        if (is_allowed_attribute_key(attribute.key, AttributeLevel::Record)) {
            insert_property(event.properties, attribute.key, attribute);
        }
    }
    if (record.time_unix_nano) event.timestamp = rfc3339_from_unix_nanos(*record.time_unix_nano);
    return event;
}

// ---- time ---------------------------------------------------------------------------------------

// Nanoseconds since the epoch are read as 128-bit integers (GCC's extension).
__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

// Dates whose year falls outside this range are refused.
constexpr std::int64_t kMinYear = -262143;
constexpr std::int64_t kMaxYear = 262142;

struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// The proleptic Gregorian date `days` after 1970-01-01.
CivilDate civil_from_days(std::int64_t days) {
    // era is the 400-year block of 146097 days that holds the day, rounded down for negative days
    // so that day_of_era stays in 0..146096.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto day_of_era = static_cast<unsigned>(days - era * 146097);
    const unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // mp counts months from March: mp 0 is March, 9 December, 10 January and 11 February, which is
    // why January and February add one to the year. Days -1 gives 1969-12-31 and days 0 gives
    // 1970-01-01.
    const unsigned mp = (5 * day_of_year + 2) / 153;
    const unsigned day = day_of_year - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    const std::int64_t year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

// An optional sign and one or more ASCII digits; anything else, or a value outside the signed
// 128-bit range, gives nullopt.
std::optional<Int128> read_decimal_i128(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulated as a negative number, whose range holds the most negative value too.
    constexpr Int128 kMin = static_cast<Int128>(static_cast<UInt128>(1) << 127);
    Int128 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        // The digit is taken away only while value * 10 - digit stays at or above kMin; otherwise
        // the magnitude is too large and the text is refused.
        if (value < (kMin + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    // A positive text equal in magnitude to kMin has no positive counterpart and is refused; "-5"
    // returns -5 straight from the loop, and "+5" negates -5.
    if (value == kMin) return std::nullopt;
    return -value;
}

}  // namespace

// "1500000000" splits into 1 second and 500000000 ns and gives 1970-01-01T00:00:01.500+00:00.
// Division truncates toward zero, so a negative count with a nanosecond part, such as "-1", leaves
// a negative fraction and is refused, while "-1000000000" gives 1969-12-31T23:59:59+00:00.
std::optional<std::string> rfc3339_from_unix_nanos(std::string_view text) {
    const std::optional<Int128> nanos = read_decimal_i128(text);
    if (!nanos) return std::nullopt;
    const Int128 seconds = *nanos / 1000000000;
    const auto fraction = static_cast<std::int64_t>(*nanos % 1000000000);
    if (fraction < 0) return std::nullopt;
    // Beyond this the year is outside the calendar anyway; it keeps the arithmetic in 64 bits.
    constexpr Int128 kSecondsBound = static_cast<Int128>(400000) * 366 * 86400;
    // The bound is 400000 years of 366 days in seconds, which keeps whole, days and second_of_day
    // within 64 bits.
    if (seconds > kSecondsBound || seconds < -kSecondsBound) return std::nullopt;
    const auto whole = static_cast<std::int64_t>(seconds);
    // Truncating division leaves a negative remainder before the epoch; borrowing a day moves it
    // into 0..86399, so -1 second becomes day -1 at second 86399.
    std::int64_t days = whole / 86400;
    std::int64_t second_of_day = whole % 86400;
    if (second_of_day < 0) {
        second_of_day += 86400;
        --days;
    }
    const CivilDate date = civil_from_days(days);
    if (date.year < kMinYear || date.year > kMaxYear) return std::nullopt;

    char buffer[64];
    std::string out;
    // Years 0 to 9999 take four digits; other years carry a sign and at least four digits, so -1
    // is written "-0001" and 10000 "+10000".
    if (date.year >= 0 && date.year <= 9999) {
        std::snprintf(buffer, sizeof buffer, "%04lld", static_cast<long long>(date.year));
    } else {
        std::snprintf(buffer, sizeof buffer, "%+05lld", static_cast<long long>(date.year));
    }
    out += buffer;
    std::snprintf(buffer, sizeof buffer, "-%02u-%02uT%02lld:%02lld:%02lld", date.month, date.day,
                  static_cast<long long>(second_of_day / 3600), static_cast<long long>(second_of_day / 60 % 60),
                  static_cast<long long>(second_of_day % 60));
    out += buffer;
    // The fraction uses the shortest exact form of 3, 6 or 9 digits: 5000000 ns gives ".005", 5000
    // ".000005" and 5 ".000000005"; a whole second gets none.
    if (fraction != 0) {
        if (fraction % 1000000 == 0) {
            std::snprintf(buffer, sizeof buffer, ".%03lld", static_cast<long long>(fraction / 1000000));
        } else if (fraction % 1000 == 0) {
            std::snprintf(buffer, sizeof buffer, ".%06lld", static_cast<long long>(fraction / 1000));
        } else {
            std::snprintf(buffer, sizeof buffer, ".%09lld", static_cast<long long>(fraction));
        }
        out += buffer;
    }
    out += "+00:00";
    return out;
}

// Works in place on raw JSON and skips any part whose shape is unexpected rather than failing.
// Resource attributes pass the resource-level list, scope and record attributes the record-level
// list, and every text in a record body is redacted.
void strip_otlp_document(json& document) {
    json* resource_logs = member(document, "resourceLogs");
    if (resource_logs == nullptr || !resource_logs->is_array()) return;
    for (json& entry : *resource_logs) {
        if (!entry.is_object()) continue;
        if (json* resource = member(entry, "resource")) strip_attributes(member(*resource, "attributes"), AttributeLevel::Resource);
        json* scope_logs = member(entry, "scopeLogs");
        if (scope_logs == nullptr || !scope_logs->is_array()) continue;
        for (json& scope_entry : *scope_logs) {
            // A scope's own attributes pass the record-level list, like the records beneath it.
            if (json* scope = member(scope_entry, "scope")) strip_attributes(member(*scope, "attributes"), AttributeLevel::Record);
            json* records = member(scope_entry, "logRecords");
            if (records == nullptr || !records->is_array()) continue;
            for (json& record : *records) {
                if (!record.is_object()) continue;
                if (json* body = member(record, "body")) redact_all_strings(*body);
                strip_attributes(member(record, "attributes"), AttributeLevel::Record);
            }
        }
    }
}

// The stripped document goes to the logs egress, when there is one, before decoding, so a batch
// that then fails to decode has still been offered as logs and yields 0. A refusal by either
// egress is only logged.
std::uint64_t ingest_otlp_logs(const PosthogEgress& egress, json body) {
    strip_otlp_document(body);

    if (const auto& logs = egress.logs()) {
        if (auto refused = logs->try_send(body)) {
            log::debug(kEgressTarget, "telemetry: dropped OTLP log batch (" +
                                          std::string(platform::refusal_reason(*refused)) + ")");
        }
    }

    ExportLogsServiceRequest request;
    try {
        request = read_export_logs_request(body);
    } catch (const serde::DecodeError& e) {
        log::debug(kTarget, "telemetry: malformed OTLP json (" + e.text() + ")");
        return 0;
    }
    // The raw document is released once it has been decoded; only the model is used from here on.
    body = json();

    std::uint64_t count = 0;
    for (const ResourceLogs& resource_logs : request.resource_logs) {
        const ResourceView resource = read_resource(resource_logs.resource);
        // A resourceLogs without anon.id produces no events, since make_event uses it as the
        // distinct id.
        if (!resource.anon_id) {
            log::debug(kTarget, "telemetry: dropping resourceLogs with no anon.id");
            continue;
        }
        for (const ScopeLogs& scope : resource_logs.scope_logs) {
            for (const LogRecord& record : scope.log_records) {
                if (!record.event_name) continue;
                if (auto refused = egress.events().try_send(make_event(resource, record))) {
                    log::debug(kEgressTarget,
                               "telemetry: dropped event (" + std::string(platform::refusal_reason(*refused)) + ")");
                }
                // The count includes events the egress refused: it counts records turned into
                // events, not events delivered.
                ++count;
            }
        }
    }
    return count;
}

}  // namespace vantrel::otel
