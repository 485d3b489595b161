/*
 * Filters and writes log lines for the whole process through one shared writer guarded by a mutex,
 * with an atomic flag that makes every call return early until init_logging or install_for_testing
 * has run. Each event is checked against the writer's filter, then formatted outside the lock with
 * a timestamp and the calling thread's span stack. It is then written under the lock to the test
 * sink or to standard error. Spans live in a per-thread stack that Span pushes and pops and
 * CarriedSpans swaps out whole.
 */
#include "core/log.hpp"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <utility>

namespace vantrel::log {
namespace {

// The installed output settings; a null sink means lines go to standard error, and `user` is
// handed back to the sink on each call.
struct Writer {
    Filter filter = Filter::info();
    bool color = false;
    void (*sink)(std::string_view, void*) = nullptr;
    void* user = nullptr;
};

std::mutex g_writer_mutex;
Writer g_writer;
std::atomic<bool> g_installed{false};

// Outermost span first; Span pushes and pops at the back, so spans must end in the reverse order
// of their start.
thread_local std::vector<SpanRecord> t_spans;

// Case-insensitive for ASCII letters only. Returns nullopt both for "off" and for unknown text;
// `off` tells the two apart.
std::optional<Level> parse_level(std::string_view text, bool& off) {
    std::string lower;
    for (char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    off = false;
    if (lower == "trace") return Level::Trace;
    if (lower == "debug") return Level::Debug;
    if (lower == "info") return Level::Info;
    if (lower == "warn") return Level::Warn;
    if (lower == "error") return Level::Error;
    if (lower == "off") {
        off = true;
        return std::nullopt;
    }
    return std::nullopt;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

bool valid_target(std::string_view t) {
    if (t.empty()) return false;
    for (char c : t) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == ':' ||
                  c == '-';
        if (!ok) return false;
    }
    return true;
}

std::string_view level_text(Level level) {
    switch (level) {
        case Level::Trace: return "TRACE";
        case Level::Debug: return "DEBUG";
        case Level::Info: return " INFO";
        case Level::Warn: return " WARN";
        case Level::Error: return "ERROR";
    }
    return "?????";
}

std::string_view level_colour(Level level) {
    switch (level) {
        case Level::Trace: return "\x1b[35m";
        case Level::Debug: return "\x1b[34m";
        case Level::Info: return "\x1b[32m";
        case Level::Warn: return "\x1b[33m";
        case Level::Error: return "\x1b[31m";
    }
    return "";
}

constexpr std::string_view kReset = "\x1b[0m";
constexpr std::string_view kBold = "\x1b[1m";
constexpr std::string_view kDim = "\x1b[2m";
constexpr std::string_view kItalic = "\x1b[3m";

void append_fields(std::string& out, const Fields& fields, bool color, bool leading_blank) {
    bool first = true;
    for (const auto& f : fields) {
        if (!first || leading_blank) out += ' ';
        first = false;
        if (color) {
            out += kItalic;
            out += f.name;
            out += kReset;
            out += kDim;
            out += '=';
            out += kReset;
        } else {
            out += f.name;
            out += '=';
        }
        out += f.value;
    }
}

}  // namespace

// Splits on commas and trims each part. A bare level sets the default, and the last one wins. A
// bare target adds target=trace, and target=level adds a directive. One bad part rejects the whole
// text, as does text with no non-empty part. Example: "warn,db=debug" gives default Warn and db at
// Debug.
std::optional<Filter> Filter::parse(std::string_view text) {
    Filter filter;
    bool any = false;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        std::string_view part = trim(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        // Past the last comma, start moves beyond the end so the loop stops after this part; a
        // trailing comma yields one empty part, which is skipped.
        start = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
        if (part.empty()) continue;
        any = true;
        auto eq = part.find('=');
        bool off = false;
        if (eq == std::string_view::npos) {
            auto level = parse_level(part, off);
            if (level || off) {
                filter.default_level_ = level;  // "off" leaves no level: nothing passes
                continue;
            }
            if (!valid_target(part)) return std::nullopt;
            filter.directives_.emplace_back(std::string(part), Level::Trace);
            continue;
        }
        std::string_view target = trim(part.substr(0, eq));
        std::string_view level_part = trim(part.substr(eq + 1));
        if (!valid_target(target)) return std::nullopt;
        auto level = parse_level(level_part, off);
        if (!level && !off) return std::nullopt;
        filter.directives_.emplace_back(std::string(target), level);
    }
    if (!any) return std::nullopt;
    // Without a bare level, targets that no directive names pass nothing.
    return filter;
}

Filter Filter::info() {
    Filter f;
    f.default_level_ = Level::Info;
    return f;
}

// Picks the longest matching directive, with a later one winning a tie, and uses the default only
// when none matches. Example: with "a=warn,a::b=debug", target "a::b::c" takes Debug, while "ab"
// matches neither, since a prefix must be followed by "::".
bool Filter::enabled(Level level, std::string_view target) const {
    std::size_t best_len = 0;
    const std::optional<Level>* best = nullptr;
    for (const auto& [name, lvl] : directives_) {
        bool matches = target == name ||
                       (target.size() > name.size() && target.substr(0, name.size()) == name &&
                        target.substr(name.size(), 2) == "::");
        if (matches && (best == nullptr || name.size() >= best_len)) {
            best = &lvl;
            best_len = name.size();
        }
    }
    const std::optional<Level>& threshold = best ? *best : default_level_;
    // An off threshold (nullopt) lets nothing through.
    return threshold.has_value() && level >= *threshold;
}

void init_logging() {
    const char* spec = std::getenv("VANTREL_LOG");
    // An unset or unparsable VANTREL_LOG falls back to info.
    std::optional<Filter> filter = spec ? Filter::parse(spec) : std::nullopt;
    const char* no_color = std::getenv("NO_COLOR");
    std::lock_guard lock(g_writer_mutex);
    g_writer.filter = filter.value_or(Filter::info());
    // Colour is on unless NO_COLOR is set to a non-empty value.
    g_writer.color = !(no_color != nullptr && no_color[0] != '\0');
    g_writer.sink = nullptr;
    g_writer.user = nullptr;
    // The release store pairs with the acquire loads in enabled and event, so a reader that sees
    // the flag also sees the writer set above.
    g_installed.store(true, std::memory_order_release);
}

void install_for_testing(Filter filter, bool color, void (*sink)(std::string_view, void*), void* user) {
    std::lock_guard lock(g_writer_mutex);
    g_writer.filter = std::move(filter);
    g_writer.color = color;
    g_writer.sink = sink;
    g_writer.user = user;
    g_installed.store(true, std::memory_order_release);
}

void uninstall_for_testing() {
    std::lock_guard lock(g_writer_mutex);
    g_installed.store(false, std::memory_order_release);
    g_writer = Writer{};
}

bool enabled(Level level, std::string_view target) {
    if (!g_installed.load(std::memory_order_acquire)) return false;
    std::lock_guard lock(g_writer_mutex);
    return g_writer.filter.enabled(level, target);
}

std::string now_rfc3339_micros() {
    using namespace std::chrono;
    auto now = system_clock::now();
    auto micros = duration_cast<microseconds>(now.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(micros / 1'000'000);
    long frac = static_cast<long>(micros % 1'000'000);
    // Integer division truncates toward zero, so before the epoch the fraction comes out negative
    // and borrows a second: micros -1 gives secs -1 and frac 999999.
    if (frac < 0) {
        frac += 1'000'000;
        --secs;
    }
    std::tm tm{};
    // A time that gmtime_r cannot convert yields a placeholder instead of throwing.
    if (gmtime_r(&secs, &tm) == nullptr) return "<unknown time>";
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec, frac);
}

// Builds "time LEVEL span{k=v}:span: target: message k=v". Each span ends in ':' and gets braces
// only when it has fields. With colour on, the parts are wrapped in ANSI dim, bold and italic
// codes, each closed by a reset.
std::string format_line(std::string_view time, Level level, const std::vector<SpanRecord>& spans,
                        std::string_view target, std::string_view message, const Fields& fields, bool color) {
    std::string out;
    out.reserve(128);
    if (color) {
        out += kDim;
        out += time;
        out += kReset;
    } else {
        out += time;
    }
    out += ' ';
    if (color) out += level_colour(level);
    out += level_text(level);
    if (color) out += kReset;
    out += ' ';
    for (const auto& span : spans) {
        if (color) out += kBold;
        out += span.name;
        if (color) out += kReset;
        if (!span.fields.empty()) {
            if (color) out += kBold;
            out += '{';
            if (color) out += kReset;
            append_fields(out, span.fields, color, false);
            if (color) out += kBold;
            out += '}';
            if (color) out += kReset;
        }
        out += ':';
    }
    if (!spans.empty()) out += ' ';
    if (color) out += kDim;
    out += target;
    out += ':';
    if (color) out += kReset;
    out += ' ';
    out += message;
    // Fields follow the message after a blank; with no message, the first field sits right after
    // "target: ".
    append_fields(out, fields, color, !message.empty());
    return out;
}

void event(Level level, std::string_view target, std::string_view message, Fields fields) {
    if (!g_installed.load(std::memory_order_acquire)) return;
    bool color = false;
    {
        std::lock_guard lock(g_writer_mutex);
        if (!g_writer.filter.enabled(level, target)) return;
        color = g_writer.color;
    }
    // The clock read and formatting run outside the lock so long lines do not block other threads;
    // the spans are this thread's own.
    std::string line = format_line(now_rfc3339_micros(), level, t_spans, target, message, fields, color);
    line += '\n';
    std::lock_guard lock(g_writer_mutex);
    if (g_writer.sink != nullptr) {
        // The sink gets the line without the newline added above.
        g_writer.sink(std::string_view(line.data(), line.size() - 1), g_writer.user);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

Span::Span(std::string name, Fields fields, Level level, std::string_view target) {
    // A span disabled for its level and target is never pushed, and entered_ keeps the destructor
    // from popping a record this span did not push.
    if (!enabled(level, target)) return;
    t_spans.push_back(SpanRecord{std::move(name), std::move(fields)});
    entered_ = true;
}

Span::~Span() {
    if (entered_) t_spans.pop_back();
}

std::vector<SpanRecord> spans_in_scope() { return t_spans; }

// Swaps the given spans in and keeps the thread's own spans until the destructor puts them back.
CarriedSpans::CarriedSpans(std::vector<SpanRecord> spans) : own_(std::exchange(t_spans, std::move(spans))) {}

CarriedSpans::~CarriedSpans() { t_spans = std::move(own_); }

}  // namespace vantrel::log
