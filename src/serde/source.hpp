#pragma once
// What the decoding algorithm (decode.cpp) asks of a source of JSON, and the pieces both sources
// share. A source offers, for the value at hand:
//   peek()                      its kind (a text source fails here on a byte that starts no value)
//   read_string/_bool/_null/_number()   consume a scalar of that kind
//   take_unexpected()           describe it for "invalid type" (consuming a scalar)
//   begin_array/next_element, begin_object/next_key/member_value/skip_member   walk containers
//   too_many_elements()         the failure for a positional record given too many elements
//   take_json()                 the whole value as a generic value
//   fail(message)               throw the DecodeError, with the position where the source has one
// Internal to the serde module.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "serde/decode.hpp"
#include "serde/forms.hpp"

namespace vantrel::serde::detail {

using nlohmann::json;

enum class Token : std::uint8_t { Null, Bool, Number, String, Array, Object };

// A JSON number as read: a non-negative integer, a negative integer, or anything else as a double.
struct Number {
    enum class Kind : std::uint8_t { Unsigned, Signed, Float } kind = Kind::Unsigned;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;

    double as_double() const {
        switch (kind) {
            case Kind::Unsigned: return static_cast<double>(u);
            case Kind::Signed: return static_cast<double>(i);
            case Kind::Float: break;
        }
        return f;
    }
    json to_json() const {
        switch (kind) {
            case Kind::Unsigned: return json(u);
            case Kind::Signed: return json(i);
            case Kind::Float: break;
        }
        return json(f);
    }
};

inline std::string describe_number(const Number& n) {
    std::string text;
    switch (n.kind) {
        case Number::Kind::Unsigned:
            text = "integer `";
            append_uint(text, n.u);
            break;
        case Number::Kind::Signed:
            text = "integer `";
            append_int(text, n.i);
            break;
        case Number::Kind::Float:
            text = "floating point `";
            append_double(text, n.f, FloatForm::Message);
            break;
    }
    text += '`';
    return text;
}

inline std::string describe_string(std::string_view s) {
    std::string text = "string ";
    append_debug_text(text, s);
    return text;
}

inline std::string describe_bool(bool b) { return b ? "boolean `true`" : "boolean `false`"; }

inline std::string concat(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (auto p : parts) size += p.size();
    std::string text;
    text.reserve(size);
    for (auto p : parts) text += p;
    return text;
}

}  // namespace vantrel::serde::detail
