/*
 * Finds the program's data folder from the APPDATA environment variable. A value that is unset,
 * not well-formed UTF-8, or empty falls back to the bare folder name, which is relative to the
 * working directory.
 */
#include "platform/app_data.hpp"

#include <cstdlib>

namespace vantrel::platform {

std::optional<std::string> app_data_dir() {
    const char* value = std::getenv("APPDATA");
    // An unset variable or one with malformed UTF-8 is treated as absent.
    if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

std::string program_data_dir(const std::optional<std::string>& app_data) {
    constexpr std::string_view kFolder = "vantrel-tool";
    // With "/data" the result is "/data/vantrel-tool". With an absent or empty value it is just
    // "vantrel-tool".
    if (!app_data || app_data->empty()) return std::string(kFolder);
    return *app_data + "/" + std::string(kFolder);
}

std::string program_data_dir() { return program_data_dir(app_data_dir()); }

// Follows the standard UTF-8 byte ranges, so overlong forms, surrogates and code points above
// U+10FFFF are rejected. For example, C3 A9 passes, while ED A0 80 fails because its second byte
// exceeds 9F.
bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        auto b0 = static_cast<unsigned char>(bytes[i]);
        if (b0 < 0x80) {
            ++i;
            continue;
        }
        std::size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            len = 2;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            len = 3;
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            len = 4;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // A sequence cut short by the end of the input fails before any byte past the end is read.
        if (i + len > n) return false;
        auto b1 = static_cast<unsigned char>(bytes[i + 1]);
        if (b1 < lo || b1 > hi) return false;
        for (std::size_t k = 2; k < len; ++k) {
            auto b = static_cast<unsigned char>(bytes[i + k]);
            if (b < 0x80 || b > 0xBF) return false;
        }
        i += len;
    }
    return true;
}

}  // namespace vantrel::platform
