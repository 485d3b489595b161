/*
 * Walks an already parsed nlohmann::json tree through current_. peek and the read functions look
 * at current_; next_element and member_value move it to a child. Nothing moves it back to the
 * parent when a container ends, so current_ is meaningful only after the call that positioned it.
 * Depth is counted against the same kMaxDepth as the text reader, and the root must outlive the
 * source and every view it returns.
 */
#pragma once
// A decoding source over an already parsed value: object members come in ascending byte order of
// their names (the value's map order), failures carry no position. Internal to the serde module.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "serde/source.hpp"

namespace vantrel::serde::detail {

// Depth of nested arrays and objects in `v`, counting stops once it passes `limit`.
inline int nesting(const json& v, int limit) {
    // Scalars add no depth. At a limit of 0 it returns 1 without looking at children, enough to
    // show the limit was passed. [[1]] with limit 5 gives 2.
    if (!v.is_array() && !v.is_object()) return 0;
    if (limit <= 0) return 1;
    int deepest = 0;
    for (const auto& child : v) {
        const int d = nesting(child, limit - 1);
        if (d > deepest) deepest = d;
        if (deepest >= limit) break;
    }
    return deepest + 1;
}

class ValueSource {
public:
    // null_name_ is what take_unexpected reports for a null; the view must outlive the source.
    explicit ValueSource(const json& root, std::string_view null_name = "null") : current_(&root), null_name_(null_name) {}

    struct ArrayCursor {
        const json* array;
        std::size_t next = 0;
    };
    struct ObjectCursor {
        json::const_iterator it;
        json::const_iterator end;
        // Holds the value of the key just returned, until member_value selects it.
        const json* pending = nullptr;
    };

    [[noreturn]] void fail(std::string message) { throw DecodeError(std::move(message)); }

    Token peek() {
        switch (current_->type()) {
            case json::value_t::boolean: return Token::Bool;
            case json::value_t::number_integer:
            case json::value_t::number_unsigned:
            case json::value_t::number_float: return Token::Number;
            case json::value_t::string: return Token::String;
            case json::value_t::array:
            // Binary values are classified as arrays.
            case json::value_t::binary: return Token::Array;
            case json::value_t::object: return Token::Object;
            // Both null and discarded values read as Null.
            case json::value_t::null:
            case json::value_t::discarded: break;
        }
        return Token::Null;
    }

    // The view points into the stored string, so it stays valid while the tree is unchanged.
    std::string_view read_string() { return current_->get_ref<const std::string&>(); }
    bool read_bool() { return current_->get<bool>(); }
    void read_null() {}
    // The number of elements of the array being read, when known in advance.
    std::size_t array_size() const { return current_->size(); }

    Number read_number() {
        Number n;
        switch (current_->type()) {
            case json::value_t::number_unsigned:
                n.u = current_->get<std::uint64_t>();
                break;
            case json::value_t::number_integer: {
                const auto v = current_->get<std::int64_t>();
                // Non-negative signed integers are put in Unsigned, as the text reader does, so 5
                // describes and converts the same whichever way the tree stores it.
                if (v >= 0) {
                    n.u = static_cast<std::uint64_t>(v);
                } else {
                    n.kind = Number::Kind::Signed;
                    n.i = v;
                }
                break;
            }
            default:
                n.kind = Number::Kind::Float;
                n.f = current_->get<double>();
                break;
        }
        return n;
    }

    // What was found, for "invalid type" failures.
    std::string take_unexpected() {
        switch (peek()) {
            case Token::Null: return std::string(null_name_);
            case Token::Bool: return describe_bool(read_bool());
            case Token::Number: return describe_number(read_number());
            case Token::String: return describe_string(read_string());
            case Token::Array: return "sequence";
            case Token::Object: return "map";
        }
        return "null";
    }

    ArrayCursor begin_array() {
        enter();
        return ArrayCursor{current_};
    }
    bool next_element(ArrayCursor& cursor) {
        // A binary value passes peek as Array but is not an array, so it yields no elements.
        if (cursor.array->is_array() && cursor.next < cursor.array->size()) {
            current_ = &(*cursor.array)[cursor.next++];
            return true;
        }
        --depth_;
        return false;
    }
    // Reports the array's whole length, as in "invalid length 3, expected fewer elements in
    // array".
    [[noreturn]] void too_many_elements(const ArrayCursor& cursor) {
        std::string message = "invalid length ";
        append_uint(message, cursor.array->size());
        message += ", expected fewer elements in array";
        fail(std::move(message));
    }

    ObjectCursor begin_object() {
        enter();
        return ObjectCursor{current_->cbegin(), current_->cend()};
    }
    bool next_key(ObjectCursor& cursor, std::string_view& key) {
        if (cursor.it == cursor.end) {
            --depth_;
            return false;
        }
        key = cursor.it.key();
        cursor.pending = &cursor.it.value();
        ++cursor.it;
        return true;
    }
    void member_value(ObjectCursor& cursor) { current_ = cursor.pending; }
    // Nothing needs consuming: next_key already advanced the iterator.
    void skip_member(ObjectCursor&) {}

    json take_json() {
        // The whole subtree is copied only after its nesting, added to the current depth, is
        // checked against kMaxDepth. The limit passed is the remaining room, so counting stops
        // just past it.
        if (depth_ + nesting(*current_, kMaxDepth - depth_) > kMaxDepth) fail("recursion limit exceeded");
        return *current_;
    }

private:
    void enter() {
        if (depth_ + 1 > kMaxDepth) fail("recursion limit exceeded");
        ++depth_;
    }

    const json* current_;
    std::string_view null_name_;
    int depth_ = 0;
};

}  // namespace vantrel::serde::detail
