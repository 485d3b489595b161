#pragma once
// Small helpers for writing JSON text directly: the protocol layer assembles its messages from
// pieces that are already JSON (results, schemas) without parsing them again.

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel::mcp {

// Appends `text` as a JSON string literal: the quotation mark, the reverse solidus and the
// control characters are escaped (\b \f \n \r \t by name, the rest as \u00XX); every other
// character is written as is in UTF-8. Ill-formed UTF-8 is replaced by U+FFFD, so the output
// is always valid JSON in UTF-8.
void append_json_string(std::string& out, std::string_view text);

// `text` as a JSON string literal.
std::string json_string(std::string_view text);

// True when arrays and objects in `text` nest deeper than `max_depth` levels. Only brackets
// outside string literals count; the text need not be valid JSON.
bool nesting_exceeds(std::string_view text, std::size_t max_depth);

// The deepest nesting accepted in any JSON the program reads.
inline constexpr std::size_t kMaxJsonDepth = 128;

}  // namespace vantrel::mcp
