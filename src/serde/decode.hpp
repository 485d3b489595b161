#pragma once
// Strict decoding of described records (describe.hpp) from a parsed JSON value or from JSON text.
//
// From a value (tool arguments): object members are visited in ascending byte order of their
// names, members that name no field are ignored, null is the same as absent for an optional
// field. From text (backend replies): members in document order, a repeated field fails, the
// text must hold exactly one value, nesting deeper than 128 levels fails, and the failure text
// ends with " at line L column C" (the place where reading stopped; columns count bytes).
// A failure is a DecodeError carrying the exact message; no partly filled record is returned.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "serde/describe.hpp"

namespace vantrel::serde {

// Nesting of arrays and objects deeper than this is refused ("recursion limit exceeded").
inline constexpr int kMaxDepth = 128;

class DecodeError : public std::exception {
public:
    explicit DecodeError(std::string message);
    DecodeError(std::string message, std::size_t line, std::size_t column);

    // The whole text: the message, followed by " at line L column C" when decoding from text.
    const char* what() const noexcept override { return text_.c_str(); }
    const std::string& text() const noexcept { return text_; }
    // The message alone, without the position.
    const std::string& message() const noexcept { return message_; }
    bool has_position() const noexcept { return line_ != 0; }
    std::size_t line() const noexcept { return line_; }
    std::size_t column() const noexcept { return column_; }

private:
    std::string message_;
    std::string text_;
    std::size_t line_ = 0;
    std::size_t column_ = 0;
};

// How a JSON null is named in "invalid type" failures when decoding from a value: "null", or
// "unit value" for documents whose readers quote that wording.
enum class NullName : std::uint8_t { Null, UnitValue };

namespace detail {
void decode_value(const TypeDesc& type, void* out, const nlohmann::json& value, NullName null_name = NullName::Null);
void decode_arguments(const TypeDesc& type, void* out, const nlohmann::json* arguments);
void decode_text(const TypeDesc& type, void* out, std::string_view text);
}  // namespace detail

// Decodes an already parsed value. The failure carries no position.
template <class T>
T from_value(const nlohmann::json& value, NullName null_name = NullName::Null) {
    T out{};
    detail::decode_value(TypeOf<T>::desc, &out, value, null_name);
    return out;
}

// Decodes tool arguments: absent arguments (a null pointer or a JSON null) count as an empty object.
template <class T>
T from_arguments(const nlohmann::json* arguments) {
    T out{};
    detail::decode_arguments(TypeOf<T>::desc, &out, arguments);
    return out;
}

// Decodes JSON text holding exactly one value, optionally surrounded by blanks, tabs, carriage
// returns and line feeds.
template <class T>
T from_text(std::string_view text) {
    T out{};
    detail::decode_text(TypeOf<T>::desc, &out, text);
    return out;
}

// Reads JSON text into a generic value with the same strict reader (positions in failures, the
// 128-level limit, nothing after the value). A repeated member name keeps the last value.
nlohmann::json parse_json(std::string_view text);

}  // namespace vantrel::serde
