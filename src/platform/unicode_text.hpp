#pragma once
// Unicode questions about UTF-8 text, answered by ICU.

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrel::platform {

// `text` without the Unicode White_Space at both ends.
std::string trim_unicode(std::string_view text);

// The number of Unicode scalar values (characters) in well-formed UTF-8 `text`.
std::size_t count_characters(std::string_view text);

// The first `n` characters (Unicode scalar values) of well-formed UTF-8 `text`; all of it when
// it has no more.
std::string_view first_characters(std::string_view text, std::size_t n);

// True when every character of `text` is alphanumeric in the Unicode sense (Alphabetic, or of
// the general category Nd, Nl or No) or one of the bytes in `also`; false for ill-formed UTF-8.
bool all_alphanumeric_or(std::string_view text, std::string_view also);

}  // namespace vantrel::platform
