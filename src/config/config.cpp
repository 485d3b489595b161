/*
 * Builds Config from three layers of settings: built-in defaults, then the top-level keys of the
 * TOML file text, then environment variables prefixed "vantrel_" in any case. A later layer
 * replaces an earlier one key by key, and keys are lower-cased. Each merged value keeps the type
 * its layer gave it, and environment text is typed first by type_env_value. At the end, to_text,
 * to_u64 and to_bool convert each field, throwing Error on an unusable type or value.
 * ConfigSources::from_process collects the app data folder and the environment, and the caller
 * supplies the file text.
 */
#include "config/config.hpp"

#include <fmt/format.h>

#include <toml++/toml.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <variant>

#include "core/error.hpp"
#include "platform/app_data.hpp"

// The process environment, walked by ConfigSources::from_process.
extern char** environ;

namespace vantrel::config {
namespace {

// One merged setting, typed as its layer gave it.
struct Table {};
struct Array {};
using Value = std::variant<bool, std::int64_t, double, std::string, Table, Array>;

// One value per lower-cased key in Settings; a later layer overwrites the whole Setting.
struct Setting {
    Value value;
    // The variable's text as written, for settings from the environment: text settings keep it.
    std::optional<std::string> raw;
};

using Settings = std::map<std::string, Setting>;

// ASCII-only lower-casing; bytes outside A-Z are kept as they are.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Shortest text that reads back as the same double; "NaN" only if to_chars reports an error.
std::string float_text(double d) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    if (ec != std::errc{}) return "NaN";
    return std::string(buf, end);
}

// Names a value with its type for error messages, for example integer `-3` or string "abc".
std::string describe(const Value& v) {
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, bool>) return fmt::format("boolean `{}`", x ? "true" : "false");
            else if constexpr (std::is_same_v<T, std::int64_t>) return fmt::format("integer `{}`", x);
            else if constexpr (std::is_same_v<T, double>) return fmt::format("floating point `{}`", float_text(x));
            else if constexpr (std::is_same_v<T, std::string>) return fmt::format("string \"{}\"", x);
            else if constexpr (std::is_same_v<T, Table>) return "map";
            else return "sequence";
        },
        v);
}

// `invalid_value` separates a value of an acceptable type that is out of range (a negative
// integer) from a value of the wrong type. This gives e.g. "invalid value: integer `-1`, expected
// ... for key `request_timeout_seconds`".
Error conversion_error(const std::string& key, const Value& v, std::string_view expected, bool invalid_value = false) {
    return Error::with_context("failed to deserialize config",
                               fmt::format("invalid {}: {}, expected {} for key `{}`",
                                           invalid_value ? "value" : "type", describe(v), expected, key));
}

// from_chars does not take a "+", so one is stripped here; "++5", "+" and "12abc" give nullopt,
// while "-5" parses.
std::optional<std::int64_t> parse_i64(std::string_view s) {
    if (s.empty()) return std::nullopt;
    if (s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return std::nullopt;
    std::int64_t out = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (ec != std::errc{} || ptr != s.data() + s.size()) return std::nullopt;
    return out;
}

// The sign is handled here so that "inf", "infinity" and "nan" match in any case; "-INF" gives
// negative infinity. A sign followed by another sign, such as "+-1", is refused.
std::optional<double> parse_f64(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::string_view body = s;
    if (body.front() == '+' || body.front() == '-') body.remove_prefix(1);
    std::string lw = lower(body);
    if (lw == "inf" || lw == "infinity") return s.front() == '-' ? -INFINITY : INFINITY;
    if (lw == "nan") return std::nan("");
    if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
    double out = 0;
    auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), out);
    if (ptr != body.data() + body.size()) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
        // Too large: infinity; too small: zero (either sign).
        out = std::fabs(out) < 1.0 ? 0.0 : INFINITY;
    } else if (ec != std::errc{}) {
        return std::nullopt;
    }
    return s.front() == '-' ? -out : out;
}

// Environment values are typed before they are merged: boolean, then integer, then float, else text.
Value type_env_value(const std::string& text) {
    // Example: VANTREL_REQUEST_TIMEOUT_SECONDS=45 becomes integer 45, "TRUE" becomes boolean true,
    // and "1.5" becomes a double. Text like "007" types as integer 7, but the kept raw text lets
    // to_text return "007".
    std::string lw = lower(text);
    if (lw == "true") return true;
    if (lw == "false") return false;
    if (auto i = parse_i64(text)) return *i;
    if (auto d = parse_f64(text)) return *d;
    return text;
}

// Dates and times have no Value alternative, so they are stored as their TOML text.
Value from_toml(const toml::node& node) {
    if (auto v = node.as_boolean()) return v->get();
    if (auto v = node.as_integer()) return v->get();
    if (auto v = node.as_floating_point()) return v->get();
    if (auto v = node.as_string()) return v->get();
    if (node.is_table()) return Table{};
    if (node.is_array()) return Array{};
    std::ostringstream os;  // dates and times: their TOML text
    if (auto v = node.as_date()) os << v->get();
    else if (auto t = node.as_time()) os << t->get();
    else if (auto dt = node.as_date_time()) os << dt->get();
    return os.str();
}

// Text that is not valid UTF-8 is skipped silently, while a TOML syntax error throws with the
// file's path, line and column.
void merge_file(Settings& settings, const std::optional<std::string>& text, const std::string& path) {
    if (!text || !platform::is_valid_utf8(*text)) return;  // no file, or not UTF-8: no file layer
    toml::table table;
    try {
        table = toml::parse(*text, std::string_view(path));
    } catch (const toml::parse_error& e) {
        const auto& where = e.source().begin;
        throw Error::with_context("failed to build config",
                                  fmt::format("TOML parse error in {} at line {}, column {}: {}", path, where.line,
                                              where.column, e.description()));
    }
    for (const auto& [key, node] : table) settings[lower(key.str())] = Setting{from_toml(node), std::nullopt};
}

// The name must be longer than the prefix, so a bare "VANTREL_" is skipped. VANTREL_DB_PATH sets
// db_path. Keys that load_config never reads are stored and ignored.
void merge_environment(Settings& settings, const std::vector<std::pair<std::string, std::string>>& environment) {
    constexpr std::string_view prefix = "vantrel_";
    for (const auto& [name, value] : environment) {
        if (name.size() <= prefix.size() || lower(name.substr(0, prefix.size())) != prefix) continue;
        settings[lower(name.substr(prefix.size()))] = Setting{type_env_value(value), value};
    }
}

// load_config seeds every key it reads with a default, so there this lookup never throws.
const Setting& get(const Settings& settings, const std::string& key) {
    auto it = settings.find(key);
    if (it == settings.end())
        throw Error::with_context("failed to deserialize config", fmt::format("missing field `{}`", key));
    return it->second;
}

// Environment values return their raw text unchanged. Booleans, numbers and strings become text,
// and tables or arrays throw.
std::string to_text(const Settings& settings, const std::string& key) {
    const Setting& s = get(settings, key);
    if (s.raw) return *s.raw;
    return std::visit(
        [&](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, bool>) return x ? "true" : "false";
            else if constexpr (std::is_same_v<T, std::int64_t>) return std::to_string(x);
            else if constexpr (std::is_same_v<T, double>) return float_text(x);
            else if constexpr (std::is_same_v<T, std::string>) return x;
            else throw conversion_error(key, s.value, "a string");
        },
        s.value);
}

// Booleans give 0 or 1, and a negative integer is an invalid value. Strings accept on/yes/off/no
// or plain decimal digits; a file value "45" gives 45.
std::uint64_t to_u64(const Settings& settings, const std::string& key) {
    const Setting& s = get(settings, key);
    return std::visit(
        [&](const auto& x) -> std::uint64_t {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, bool>) {
                return x ? 1 : 0;
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                if (x < 0) throw conversion_error(key, s.value, "an unsigned 64 bit or less integer", true);
                return static_cast<std::uint64_t>(x);
            } else if constexpr (std::is_same_v<T, double>) {
                // Doubles are rounded and clamped instead of refused: 2.5 gives 3, -4.2 gives 0,
                // and NaN gives 0.
                if (std::isnan(x)) return 0;
                double r = std::round(x);  // halves away from zero
                if (r <= 0) return 0;
                // As a double this literal equals 2^64, so every double too large for uint64_t is
                // clamped to the maximum.
                if (r >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
                return static_cast<std::uint64_t>(r);
            } else if constexpr (std::is_same_v<T, std::string>) {
                std::string lw = lower(x);
                if (lw == "true" || lw == "on" || lw == "yes") return 1;
                if (lw == "false" || lw == "off" || lw == "no") return 0;
                std::uint64_t out = 0;
                auto [ptr, ec] = std::from_chars(x.data(), x.data() + x.size(), out);
                if (x.empty() || ec != std::errc{} || ptr != x.data() + x.size())
                    throw conversion_error(key, s.value, "an integer");
                return out;
            } else {
                throw conversion_error(key, s.value, "an integer");
            }
        },
        s.value);
}

// Any nonzero number, NaN included, is true. An environment "1" is already an integer by now and
// lands in the number branch.
bool to_bool(const Settings& settings, const std::string& key) {
    const Setting& s = get(settings, key);
    return std::visit(
        [&](const auto& x) -> bool {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, bool>) {
                return x;
            } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) {
                return x != 0;
            } else if constexpr (std::is_same_v<T, std::string>) {
                std::string lw = lower(x);
                if (lw == "1" || lw == "true" || lw == "on" || lw == "yes") return true;
                if (lw == "0" || lw == "false" || lw == "off" || lw == "no") return false;
                throw conversion_error(key, s.value, "a boolean");
            } else {
                throw conversion_error(key, s.value, "a boolean");
            }
        },
        s.value);
}

}  // namespace

// Each entry is split at its first '=', so values may contain '='; entries without one are
// skipped.
ConfigSources ConfigSources::from_process() {
    ConfigSources sources;
    sources.app_data = platform::app_data_dir();
    for (char** env = environ; env != nullptr && *env != nullptr; ++env) {
        std::string_view entry(*env);
        auto eq = entry.find('=');
        if (eq == std::string_view::npos) continue;
        sources.environment.emplace_back(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
    }
    return sources;
}

std::string config_file_path(const std::optional<std::string>& app_data) {
    return platform::program_data_dir(app_data) + "/config.toml";
}

// Defaults are written first so that every key read below exists. The file and then the
// environment override them; a db_path in the file loses to VANTREL_DB_PATH.
Config load_config(const ConfigSources& sources) {
    Settings settings;
    settings["api_base_url"] = Setting{std::string(VANTREL_DEFAULT_API_BASE_URL), std::nullopt};
    settings["db_path"] = Setting{platform::program_data_dir(sources.app_data) + "/state.db", std::nullopt};
    // The request time-out defaults to 30 seconds.
    settings["request_timeout_seconds"] = Setting{std::int64_t{30}, std::nullopt};
    settings["posthog_api_key"] = Setting{std::string(VANTREL_DEFAULT_POSTHOG_KEY), std::nullopt};
    settings["posthog_host"] = Setting{std::string(VANTREL_DEFAULT_POSTHOG_HOST), std::nullopt};
    settings["posthog_logs_enabled"] = Setting{true, std::nullopt};
    settings["anon_id"] = Setting{std::string(), std::nullopt};

    merge_file(settings, sources.file_text, config_file_path(sources.app_data));
    merge_environment(settings, sources.environment);

    Config config;
    config.api_base_url = to_text(settings, "api_base_url");
    config.db_path = to_text(settings, "db_path");
    config.request_timeout_seconds = to_u64(settings, "request_timeout_seconds");
    config.posthog_api_key = to_text(settings, "posthog_api_key");
    config.posthog_host = to_text(settings, "posthog_host");
    config.posthog_logs_enabled = to_bool(settings, "posthog_logs_enabled");
    config.anon_id = to_text(settings, "anon_id");
    return config;
}

}  // namespace vantrel::config
