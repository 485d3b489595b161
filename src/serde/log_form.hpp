#pragma once
// The log form of a described record: the single line a tool's span shows as its `input` field.
//
//     ListComponentsInput { search: None, limit: Some(20), offset: None }
//
// A record is its type name, then " { ", each field as "name: value" separated by ", ", then
// " }" (the name alone when it has no fields). Texts are quoted with \0 \t \r \n \\ \" escaped and
// characters that extend a grapheme or are not printable written as \u{hex}; optionals are None or
// Some(...); enumerations show their variant's type-level name (Feature, not "feature"); lists are
// [a, b]; floats are plain from 1e-4 up to 1e16 (12.0, 0.5) and otherwise take an exponent (5e-5,
// 1e16). A field marked secret shows "***" in place of its text; one marked shortened_in_log
// shows its first 200 characters followed by " (N bytes)", N the whole text's length. Any JSON
// value shows as its compact JSON text.

#include <string>
#include <string_view>

#include "serde/describe.hpp"

namespace vantrel::serde {

namespace detail {
void append_log_form(std::string& out, const TypeDesc& type, const void* value);
}  // namespace detail

template <class T>
std::string log_form(const T& value) {
    std::string out;
    detail::append_log_form(out, TypeOf<T>::desc, &value);
    return out;
}

// A text in the log form: between quotation marks, escaped as above.
std::string log_text(std::string_view text);

}  // namespace vantrel::serde
