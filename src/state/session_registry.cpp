/*
 * Turns session records into snapshots and JSON text for the session event stream, and converts
 * between time points and RFC 3339 text for session expiry. Snapshots and events are written as
 * ordered_json, so keys appear in the order put_snapshot sets them. The calendar helpers count
 * days in 400-year eras of 146097 days with March as the first month, which puts the leap day at
 * the end of each year. parse_rfc3339 checks its text strictly, and is_session_expired builds on
 * it.
 */
#include "state/session_registry.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace vantrel::state {
namespace {

using ordered = nlohmann::ordered_json;

template <class T>
ordered optional_value(const std::optional<T>& value) {
    // An absent optional becomes JSON null, so every snapshot key is written for every snapshot.
    return value ? ordered(*value) : ordered(nullptr);
}

void put_snapshot(ordered& out, const SessionSnapshot& s) {
    out["session_id"] = s.session_id;
    out["mcp_connected"] = s.mcp_connected;
    out["cloud_session_id"] = optional_value(s.cloud_session_id);
    out["effort_id"] = optional_value(s.effort_id);
    out["effort_name"] = optional_value(s.effort_name);
    out["stage_id"] = optional_value(s.stage_id);
    out["stage_name"] = optional_value(s.stage_name);
    out["stage_index"] = optional_value(s.stage_index);
    out["stage_total"] = optional_value(s.stage_total);
    out["connected"] = s.connected;
    out["expires_at"] = optional_value(s.expires_at);
    out["tab_nonce"] = optional_value(s.tab_nonce);
    out["has_socket_events"] = s.has_socket_events;
    out["waiting_for_prompt"] = s.waiting_for_prompt;
}

std::string dump(const ordered& value) { return value.dump(); }

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // January and February count as the last months of the previous year: 2024-02-10 is computed
    // as month 12 of a year starting in March 2023.
    y -= m <= 2;
    // Floors the division for negative years, so era -1 covers years -400 to -1.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year. Check: 1970-01-01 gives doy 306 and doe 135080, and 4 * 146097
    // + 135080 - 719468 is 0.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    // Moves day 0 to the March 1st that begins an era, mirroring the offset subtracted in
    // days_from_civil.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // Back from March-based to January-based months; the next line then moves January and February
    // into the following year.
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(std::int64_t y, unsigned m) {
    static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1 to 12; parse_rfc3339 checks the month before it calls this.
    return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// Reads exactly `n` digits at `pos`.
bool digits(std::string_view text, std::size_t& pos, std::size_t n, unsigned& value) {
    // On failure pos stays where it was, so the caller just rejects the text.
    if (pos + n > text.size()) return false;
    value = 0;
    for (std::size_t i = 0; i < n; ++i) {
        char c = text[pos + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    pos += n;
    return true;
}

bool expect(std::string_view text, std::size_t& pos, char c) {
    if (pos >= text.size() || text[pos] != c) return false;
    ++pos;
    return true;
}

}  // namespace

SessionSnapshot snapshot_of(const std::string& session_id, const LocalSession& r) {
    SessionSnapshot s;
    s.session_id = session_id;
    s.mcp_connected = r.mcp_connected;
    s.cloud_session_id = r.cloud_session_id;
    s.effort_id = r.effort_id;
    s.effort_name = r.effort_name;
    s.stage_id = r.stage_id;
    s.stage_name = r.stage_name;
    s.stage_index = r.stage_index;
    s.stage_total = r.stage_total;
    s.connected = r.connected;
    s.expires_at = r.expires_at;
    s.tab_nonce = r.tab_nonce;
    s.has_socket_events = r.has_socket_events;
    s.waiting_for_prompt = r.waiting_for_prompt;
    return s;
}

std::vector<SessionSnapshot> collect_session_snapshots(const SessionRegistry& registry) {
    std::vector<SessionSnapshot> out;
    out.reserve(registry.size());
    for (const auto& [id, record] : registry) out.push_back(snapshot_of(id, record));
    return out;
}

std::string serialize_session_snapshot(const SessionSnapshot& snapshot) {
    ordered out = ordered::object();
    put_snapshot(out, snapshot);
    return dump(out);
}

// Joins the objects by hand; an empty list gives [].
std::string write_session_snapshot_list(const std::vector<SessionSnapshot>& snapshots) {
    std::string out = "[";
    for (std::size_t i = 0; i < snapshots.size(); ++i) {
        if (i) out.push_back(',');
        out.append(serialize_session_snapshot(snapshots[i]));
    }
    out.push_back(']');
    return out;
}

std::string_view session_event_type(const SessionEvent& event) {
    // The names follow the alternatives' index order in SessionEvent, matching the get_if checks
    // in serialize_session_event.
    switch (event.index()) {
        case 0: return "session_registered";
        case 1: return "session_updated";
        default: return "session_deregistered";
    }
}

std::string serialize_session_event(const SessionEvent& event) {
    ordered out = ordered::object();
    out["type"] = session_event_type(event);
    if (const auto* registered = std::get_if<SessionRegistered>(&event)) {
        put_snapshot(out, registered->snapshot);
    } else if (const auto* updated = std::get_if<SessionUpdated>(&event)) {
        put_snapshot(out, updated->snapshot);
    } else {
        // A deregistration carries only the id, with no snapshot fields.
        out["session_id"] = std::get<SessionDeregistered>(event).session_id;
    }
    return dump(out);
}

Instant instant_of(std::chrono::system_clock::time_point time) {
    auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    std::int64_t seconds = since / 1'000'000'000;
    std::int64_t nanos = since % 1'000'000'000;
    // Times before 1970 give a negative remainder, which borrows a second: -1.5 s becomes seconds
    // -2 and nanos 500000000.
    if (nanos < 0) {
        nanos += 1'000'000'000;
        --seconds;
    }
    return Instant{seconds, static_cast<std::uint32_t>(nanos)};
}

std::optional<Instant> parse_rfc3339(std::string_view text) {
    std::size_t pos = 0;
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!digits(text, pos, 4, year) || !expect(text, pos, '-') || !digits(text, pos, 2, month) ||
        !expect(text, pos, '-') || !digits(text, pos, 2, day)) {
        return std::nullopt;
    }
    // Accepts T, t or a space between date and time.
    if (pos >= text.size() || (text[pos] != 'T' && text[pos] != 't' && text[pos] != ' ')) return std::nullopt;
    ++pos;
    if (!digits(text, pos, 2, hour) || !expect(text, pos, ':') || !digits(text, pos, 2, minute) ||
        !expect(text, pos, ':') || !digits(text, pos, 2, second)) {
        return std::nullopt;
    }
    std::uint32_t nanos = 0;
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        std::size_t count = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // Digits after the ninth are consumed but ignored, truncating to nanoseconds.
            if (count < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(text[pos] - '0');
            ++count;
            ++pos;
        }
        if (count == 0) return std::nullopt;
        // Scales to nanoseconds: ".5" gives 500000000.
        for (std::size_t i = count; i < 9; ++i) nanos *= 10;
    }
    std::int64_t offset = 0;
    if (pos < text.size() && (text[pos] == 'Z' || text[pos] == 'z')) {
        ++pos;
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        int sign = text[pos] == '-' ? -1 : 1;
        ++pos;
        unsigned oh = 0, om = 0;
        if (!digits(text, pos, 2, oh) || !expect(text, pos, ':') || !digits(text, pos, 2, om)) return std::nullopt;
        if (oh > 23 || om > 59) return std::nullopt;
        // Subtracted below to reach UTC: 10:00+02:00 becomes 08:00 UTC.
        offset = sign * static_cast<std::int64_t>(oh * 3600 + om * 60);
    } else {
        return std::nullopt;
    }
    if (pos != text.size()) return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
    // Second 60 is let through and lands on the first second of the next minute.
    if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
    std::int64_t seconds = days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
    return Instant{seconds, nanos};
}

std::string format_rfc3339_utc(std::chrono::system_clock::time_point time) {
    Instant at = instant_of(time);
    // Floor division for times before 1970, so rest stays in 0 to 86399.
    std::int64_t days = at.seconds >= 0 ? at.seconds / 86400 : (at.seconds - 86399) / 86400;
    std::int64_t rest = at.seconds - days * 86400;
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    civil_from_days(days, year, month, day);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(year), month,
                  day, static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                  static_cast<long long>(rest % 60));
    std::string out = buffer;
    // The fraction is written at the shortest exact width of 3, 6 or 9 digits: 250000000 nanos
    // gives ".250"; a zero fraction is omitted.
    if (at.nanos != 0) {
        if (at.nanos % 1'000'000 == 0) {
            std::snprintf(buffer, sizeof buffer, ".%03u", at.nanos / 1'000'000);
        } else if (at.nanos % 1'000 == 0) {
            std::snprintf(buffer, sizeof buffer, ".%06u", at.nanos / 1'000);
        } else {
            std::snprintf(buffer, sizeof buffer, ".%09u", at.nanos);
        }
        out += buffer;
    }
    // Always ends with +00:00 rather than Z; parse_rfc3339 reads either.
    out += "+00:00";
    return out;
}

bool is_session_expired(Instant now, const LocalSession& record) {
    // No expiry means never expired; an expiry that fails to parse also counts as not expired.
    if (!record.expires_at) return false;
    auto at = parse_rfc3339(*record.expires_at);
    // A session counts as expired from the parsed instant itself onward.
    return at && *at <= now;
}

}  // namespace vantrel::state
