#pragma once
// Structured logging to standard error: events with a level, a target (module path such as
// "vantrel_tool::db::schema"), a message and named fields, inside the spans in scope on the
// calling thread. Nothing is written before init_logging runs.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel::log {

enum class Level { Trace = 0, Debug = 1, Info = 2, Warn = 3, Error = 4 };

inline constexpr std::string_view kTarget = "vantrel_tool";

// One named value; `value` is already in its written form (text unquoted, or a debug text).
struct Field {
    std::string name;
    std::string value;
};
using Fields = std::vector<Field>;

// A level filter: a default level plus per-target directives ("target=level"); a target matches
// a directive when it equals it or lies below it ("a::b" is below "a"). The longest match wins.
class Filter {
public:
    static std::optional<Filter> parse(std::string_view text);
    static Filter info();
    bool enabled(Level level, std::string_view target) const;

private:
    std::optional<Level> default_level_;
    std::vector<std::pair<std::string, std::optional<Level>>> directives_;  // nullopt = off
};

// Reads VANTREL_LOG (default "info") and NO_COLOR, and installs the standard-error writer.
void init_logging();

bool enabled(Level level, std::string_view target);
void event(Level level, std::string_view target, std::string_view message, Fields fields = {});

inline void trace(std::string_view target, std::string_view message, Fields fields = {}) {
    event(Level::Trace, target, message, std::move(fields));
}
inline void debug(std::string_view target, std::string_view message, Fields fields = {}) {
    event(Level::Debug, target, message, std::move(fields));
}
inline void info(std::string_view target, std::string_view message, Fields fields = {}) {
    event(Level::Info, target, message, std::move(fields));
}
inline void warn(std::string_view target, std::string_view message, Fields fields = {}) {
    event(Level::Warn, target, message, std::move(fields));
}
inline void error(std::string_view target, std::string_view message, Fields fields = {}) {
    event(Level::Error, target, message, std::move(fields));
}

// A span entered for the lifetime of this object on the current thread; events raised inside it
// show it (name and fields in braces) before their target.
class Span {
public:
    Span(std::string name, Fields fields = {}, Level level = Level::Info, std::string_view target = kTarget);
    ~Span();
    Span(const Span&) = delete;
    Span& operator=(const Span&) = delete;

private:
    bool entered_ = false;
};

struct SpanRecord {
    std::string name;
    Fields fields;
};

// The spans in scope on the calling thread, outermost first (a copy).
std::vector<SpanRecord> spans_in_scope();

// While alive, the calling thread is inside `spans` (taken on another thread with
// spans_in_scope) in place of its own; its own come back after. Work handed to another thread
// takes the spans of the thread that handed it over this way.
class CarriedSpans {
public:
    explicit CarriedSpans(std::vector<SpanRecord> spans);
    ~CarriedSpans();
    CarriedSpans(const CarriedSpans&) = delete;
    CarriedSpans& operator=(const CarriedSpans&) = delete;

private:
    std::vector<SpanRecord> own_;
};

// The text of one log line, without the trailing newline. `time` is the formatted timestamp.
std::string format_line(std::string_view time, Level level, const std::vector<SpanRecord>& spans,
                        std::string_view target, std::string_view message, const Fields& fields, bool color);

// The current UTC time in RFC 3339 with six fractional digits and "Z".
std::string now_rfc3339_micros();

// Tests: route lines to a collector instead of standard error, with the given filter and colour.
void install_for_testing(Filter filter, bool color, void (*sink)(std::string_view line, void* user), void* user);
void uninstall_for_testing();

}  // namespace vantrel::log
