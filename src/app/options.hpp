#pragma once
// The command line: the version option, `--transport` and `--port`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantrel::app {

inline constexpr std::uint16_t kDefaultPort = 7890;

// True when any argument, the program's own name included, is exactly "-V" or "--version".
bool wants_version(const std::vector<std::string>& args);

// The value after the first argument equal to `flag`: absent when the flag is not there; throws
// vantrel::Error when the flag is last or followed by something that looks like another flag.
std::optional<std::string> arg_value(const std::vector<std::string>& args, std::string_view flag);

enum class PortError { Empty, InvalidDigit, TooLarge };
std::string_view port_error_text(PortError error);

// A decimal port number: an optional leading "+", then digits only, 0 to 65535.
std::variant<std::uint16_t, PortError> parse_port(std::string_view text);

struct Options {
    std::string transport = "stdio";
    std::uint16_t port = kDefaultPort;
};

// Reads `--transport` and `--port`; throws vantrel::Error with the option's message.
Options read_options(const std::vector<std::string>& args);

}  // namespace vantrel::app
