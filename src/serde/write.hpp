#pragma once
// JSON writers for described records (describe.hpp) and generic values.
//
// Compact: no whitespace anywhere. Pretty: two-space indentation, one member or element per line,
// ": " between key and value, empty arrays and objects as [] and {}. Records are written in
// declared order; nlohmann::json objects with their keys in ascending byte order; ordered_json
// objects in insertion order. Only the quotation mark, the backslash and the control characters
// are escaped; non-ASCII characters and U+007F are written as they are. Numbers: an integral
// double keeps ".0" (3.0), magnitudes below 1e-5 or from 1e16 on take an exponent with its sign
// (1e+16, 1.5e-7), the shortest digits that read back as the same value; a non-finite number is
// null. An empty optional is written as null unless the field is `skip_if_absent`.

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "serde/describe.hpp"

namespace vantrel::serde {

enum class Style : std::uint8_t { Compact, Pretty };

namespace detail {
void write_value(std::string& out, const TypeDesc& type, const void* value, Style style);
void write_ordered(std::string& out, const nlohmann::ordered_json& value, Style style);
void to_ordered_value(nlohmann::ordered_json& out, const TypeDesc& type, const void* value);
}  // namespace detail

// The JSON text of a record, list, scalar or nlohmann::json value.
template <class T>
std::string to_text(const T& value, Style style = Style::Compact) {
    std::string out;
    detail::write_value(out, TypeOf<T>::desc, &value, style);
    return out;
}

// The JSON text of an ordered value (members in insertion order), for documents composed by hand.
std::string to_text(const nlohmann::ordered_json& value, Style style = Style::Compact);

// The record as an ordered value (members in declared order, absent ones as the writer leaves
// them), for embedding in a larger document written with to_text.
template <class T>
void to_value(nlohmann::ordered_json& out, const T& value) {
    detail::to_ordered_value(out, TypeOf<T>::desc, &value);
}

}  // namespace vantrel::serde
