#pragma once
// The local OTLP logs intake: a document posted to /v1/logs is stripped to the allowed
// attributes and redacted, offered whole as one log batch to the logs forwarder (when log
// forwarding is on), and every log record with an event name becomes one analytics event.
// Nothing here waits or fails: what a channel refuses, or what cannot be read, is dropped with a
// debug line.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "otel/posthog.hpp"

namespace vantrel::otel {

// Handles one posted document and returns the number of analytics events built (those a full or
// closed channel refused included).
std::uint64_t ingest_otlp_logs(const PosthogEgress& egress, nlohmann::json body);

// Removes what may not leave the machine, in place: attributes outside the allow-list (of the
// resource, of each scope and of each log record) and user paths and secret-like tokens in the
// texts of the remaining attributes (session.id and anon.id excepted) and of record bodies.
// Only a document that is an object with a "resourceLogs" array is touched.
void strip_otlp_document(nlohmann::json& document);

// `timeUnixNano` text (signed decimal nanoseconds since the epoch) as RFC 3339 in UTC with
// "+00:00", the fraction written only when not zero (3, 6 or 9 digits); absent when the text
// does not read or the time lies outside the calendar (years -262143 to 262142).
std::optional<std::string> rfc3339_from_unix_nanos(std::string_view text);

}  // namespace vantrel::otel
