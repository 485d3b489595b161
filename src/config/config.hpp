#pragma once
// The program's seven settings: built-in defaults, overridden by config.toml in the program's
// folder under APPDATA, overridden in turn by VANTREL_-prefixed environment variables.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel::config {

// The program's version, as -V prints it and /health answers it.
inline constexpr std::string_view kVersion = VANTREL_VERSION_TEXT;

struct Config {
    std::string api_base_url;
    std::string db_path;
    std::uint64_t request_timeout_seconds = 30;
    std::string posthog_api_key;
    std::string posthog_host;
    bool posthog_logs_enabled = true;
    std::string anon_id;

    bool operator==(const Config&) const = default;
};

// What load_config is given: APPDATA (absent when unset or not UTF-8), the environment variables
// as name/value pairs, and the text of config.toml. The settings file is read by start-up, which
// keeps it to the user, so the text is given here rather than read from the path.
struct ConfigSources {
    std::optional<std::string> app_data;
    std::vector<std::pair<std::string, std::string>> environment;
    std::optional<std::string> file_text;  // absent: there is no file, or it cannot be read

    // APPDATA and the environment of the process; no file text.
    static ConfigSources from_process();
};

// Throws vantrel::Error with the context "failed to build config" (the file does not parse) or
// "failed to deserialize config" (a value does not fit its setting).
Config load_config(const ConfigSources& sources);

// The path of config.toml, which parse errors name.
std::string config_file_path(const std::optional<std::string>& app_data);

}  // namespace vantrel::config
