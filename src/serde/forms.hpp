#pragma once
// The small text forms the decoder's messages, the writers and the log form share: numbers,
// JSON strings, debug-escaped texts and UTF-8 reading. Internal to the serde module.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vantrel::serde::detail {

enum class FloatForm : std::uint8_t {
    Json,     // writers: plain from 1e-5 up to 1e16, else exponent with its sign (1e+16, 1.5e-7);
              // non-finite is null
    Message,  // decoding failures: always plain, however large or small (1e20 is
              // 100000000000000000000.0, 1e-7 is 0.0000001)
    Log,      // log form: plain from 1e-4 up to 1e16, else exponent without "+" (5e-5); NaN, inf, -inf
};

// The shortest digits that read back as the same value, laid out as `form` says. An integral
// value in plain notation keeps ".0" (3 is 3.0).
void append_double(std::string& out, double value, FloatForm form);
void append_float(std::string& out, float value, FloatForm form);

void append_int(std::string& out, std::int64_t value);
void append_uint(std::string& out, std::uint64_t value);

// A JSON string in double quotation marks: only the quotation mark, the backslash and the control
// characters are escaped (\b \t \n \f \r, others \u00XX); everything else, U+007F and non-ASCII
// included, is written unchanged. A byte that is not part of valid UTF-8 is written as U+FFFD.
void append_json_string(std::string& out, std::string_view text);

// The debug form of a text, in double quotation marks: \0 \t \r \n \\ \" escaped, characters with
// Grapheme_Extend and characters that are not printable as \u{hex}, everything else unchanged.
void append_debug_text(std::string& out, std::string_view text);

// Length of the valid UTF-8 sequence starting at `p` (at most `available` bytes), or 0 when the
// bytes there are not valid UTF-8 (overlong forms, surrogates and values past U+10FFFF refused).
// `code_point` receives the decoded value.
std::size_t utf8_sequence(const unsigned char* p, std::size_t available, char32_t& code_point);

void append_utf8(std::string& out, char32_t code_point);

}  // namespace vantrel::serde::detail
