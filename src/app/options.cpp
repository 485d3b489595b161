/*
 * Reads the command line. wants_version looks for a version flag, arg_value fetches the word after
 * a flag, and read_options fills Options from `--transport` and `--port`. The port goes through
 * parse_port, and a PortError becomes a thrown Error worded by port_error_text.
 */
#include "app/options.hpp"

#include <fmt/format.h>

#include "core/error.hpp"

namespace vantrel::app {

bool wants_version(const std::vector<std::string>& args) {
    for (const auto& a : args)
        if (a == "-V" || a == "--version") return true;
    return false;
}

// Only the first occurrence of `flag` counts. A following word that starts with a single "-", such
// as "-5", is still taken as the value; only a "--" prefix is refused. For example, ["tool",
// "--port", "--transport"] throws here.
std::optional<std::string> arg_value(const std::vector<std::string>& args, std::string_view flag) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != flag) continue;
        if (i + 1 == args.size())
            throw Error(fmt::format("flag `{}` requires a value but reached end of arguments", flag));
        const std::string& next = args[i + 1];
        if (next.size() >= 2 && next.compare(0, 2, "--") == 0)
            throw Error(fmt::format("flag `{}` requires a value but got `{}` (looks like another flag)", flag, next));
        return next;
    }
    return std::nullopt;
}

std::string_view port_error_text(PortError error) {
    switch (error) {
        case PortError::Empty: return "cannot parse integer from empty string";
        case PortError::InvalidDigit: return "invalid digit found in string";
        case PortError::TooLarge: return "number too large to fit in target type";
    }
    return "";
}

std::variant<std::uint16_t, PortError> parse_port(std::string_view text) {
    if (text.empty()) return PortError::Empty;
    std::string_view digits = text;
    // A lone "+" becomes empty after this strip and is reported as InvalidDigit, not Empty. A
    // leading "-" also fails, as InvalidDigit.
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return PortError::InvalidDigit;
    std::uint32_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return PortError::InvalidDigit;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        // Checking after every digit keeps `value` at most 65535*10+9, so the uint32 cannot
        // overflow. For "70000", the check passes at 7000 and fails at 70000, giving TooLarge.
        if (value > 65535) return PortError::TooLarge;
    }
    return static_cast<std::uint16_t>(value);
}

Options read_options(const std::vector<std::string>& args) {
    Options options;
    if (auto transport = arg_value(args, "--transport")) options.transport = *transport;
    if (auto port_text = arg_value(args, "--port")) {
        auto port = parse_port(*port_text);
        if (auto* err = std::get_if<PortError>(&port))
            throw Error(fmt::format("invalid --port value `{}`: {} (must be 0–65535)", *port_text,
                                    port_error_text(*err)));
        options.port = std::get<std::uint16_t>(port);
    }
    return options;
}

}  // namespace vantrel::app
