#pragma once
// The system's real-time clock in whole seconds since the Unix epoch (fraction dropped).

#include <chrono>
#include <cstdint>
#include <optional>

namespace vantrel::platform {

// Absent when the clock reads earlier than 1970; each caller says what stands in for it.
inline std::optional<std::int64_t> unix_seconds() {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    if (seconds < 0) return std::nullopt;
    return static_cast<std::int64_t>(seconds);
}

}  // namespace vantrel::platform
