// libFuzzer target for the telemetry logs intake: the bytes are the body of a POST to /v1/logs,
// read by the panel's JSON body reader and handed to the intake, which strips and redacts the
// document, offers it to the logs forwarder and builds analytics events from its named records.
// What the two channels receive is then written as the sending tasks write it.
//
// Findings, besides crashes, hangs and sanitizer reports: a forwarded document that stripping
// would still change (an attribute outside the allow-list or an unredacted text left in it), a
// forwarded document or event batch that cannot be written as JSON, more events received than
// the intake counted, and an event time that is not RFC 3339 in UTC.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "http_server/json_body.hpp"
#include "otel/ingest.hpp"
#include "serde/write.hpp"
#include "support/telemetry_channels.hpp"

namespace {

using namespace vantrel;

[[noreturn]] void finding(const char* what, std::string_view detail) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

bool digits(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// [+|-]YYYY[YY]-MM-DDTHH:MM:SS[.fff|.ffffff|.fffffffff]+00:00
bool is_utc_rfc3339(std::string_view text) {
    std::size_t year_end = text.find('-', text.empty() ? 0 : 1);
    if (year_end == std::string_view::npos) return false;
    std::string_view year = text.substr(0, year_end);
    if (!year.empty() && (year[0] == '+' || year[0] == '-')) year.remove_prefix(1);
    if (year.size() < 4 || !digits(year)) return false;
    std::string_view rest = text.substr(year_end);
    if (rest.size() < 21 || rest.substr(rest.size() - 6) != "+00:00") return false;
    std::string_view clock = rest.substr(0, 15);  // -MM-DDTHH:MM:SS
    if (clock[0] != '-' || clock[3] != '-' || clock[6] != 'T' || clock[9] != ':' || clock[12] != ':') return false;
    for (std::size_t at : {1u, 4u, 7u, 10u, 13u})
        if (!digits(clock.substr(at, 2))) return false;
    std::string_view fraction = rest.substr(15, rest.size() - 21);
    if (fraction.empty()) return true;
    return fraction[0] == '.' && (fraction.size() == 4 || fraction.size() == 7 || fraction.size() == 10) &&
           digits(fraction.substr(1)) && fraction.find_first_not_of(".0") != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::unsetenv("USERPROFILE");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    http_server::Request request;
    request.method = "POST";
    request.target = request.path = "/v1/logs";
    request.headers.emplace_back("content-type", "application/json");
    request.body.assign(reinterpret_cast<const char*>(data), size);
    auto read = http_server::read_json_body(request);
    auto* body = std::get_if<nlohmann::json>(&read);
    if (body == nullptr) return 0;

    testing::TelemetryChannels channels;
    std::uint64_t counted = otel::ingest_otlp_logs(*channels.egress, *body);

    for (nlohmann::json& batch : channels.take_log_batches()) {
        std::string text;
        try {
            text = serde::to_text(batch);
        } catch (const std::exception& e) {
            finding("forwarded document not writable", e.what());
        }
        nlohmann::json again = batch;
        otel::strip_otlp_document(again);
        if (again != batch) finding("forwarded document changes when stripped again", text);
    }

    auto events = channels.take_events();
    if (events.size() > counted) finding("more events than counted", std::to_string(events.size()));
    for (const otel::PosthogEvent& event : events) {
        if (event.timestamp && !is_utc_rfc3339(*event.timestamp)) finding("event time not RFC 3339", *event.timestamp);
    }
    try {
        (void)otel::posthog_batch_body("key", events);
    } catch (const std::exception& e) {
        finding("event batch not writable", e.what());
    }
    return 0;
}
