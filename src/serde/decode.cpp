// The decoding algorithm, written once against the source interface of source.hpp and run over
// two sources: a parsed value (value_source.hpp) and our strict text reader (text_source.hpp).
// Members are matched to fields, absent and null members resolved by the field's presence rule,
// and every failure text is composed here, so both paths say the same thing.

#include "serde/decode.hpp"

#include <limits>
#include <utility>
#include <vector>

#include "serde/forms.hpp"
#include "serde/text_source.hpp"
#include "serde/value_source.hpp"

namespace vantrel::serde {

namespace {
std::string with_position(const std::string& message, std::size_t line, std::size_t column) {
    std::string text = message;
    text += " at line ";
    detail::append_uint(text, line);
    text += " column ";
    detail::append_uint(text, column);
    return text;
}
}  // namespace

DecodeError::DecodeError(std::string message) : message_(std::move(message)), text_(message_) {}

DecodeError::DecodeError(std::string message, std::size_t line, std::size_t column)
    : message_(std::move(message)), text_(with_position(message_, line, column)), line_(line), column_(column) {}

namespace {

using detail::concat;
using detail::describe_number;
using detail::json;
using detail::Number;
using detail::TextSource;
using detail::Token;
using detail::ValueSource;

// ---- the algorithm ---------------------------------------------------------------------------

// Which fields of a record got a member; inline for up to 64 fields.
class SeenFields {
public:
    // With 64 fields or fewer the vector stays empty and the bits of one integer record the
    // fields; a record of 65 fields uses one vector entry per field instead.
    explicit SeenFields(std::size_t count) {
        if (count > 64) more_.assign(count, false);
    }
    bool test(std::size_t i) const { return more_.empty() ? ((bits_ >> i) & 1U) != 0 : more_[i]; }
    void set(std::size_t i) {
        if (more_.empty()) {
            bits_ |= std::uint64_t{1} << i;
        } else {
            more_[i] = true;
        }
    }

private:
    std::uint64_t bits_ = 0;
    std::vector<bool> more_;
};

// Example: variants a, b and c give "one of `a`, `b`, `c`"; a and b alone give "`a` or `b`"; a
// alone gives "`a`".
std::string expected_variants(const EnumDesc& e) {
    std::string text;
    const auto& v = e.variants;
    if (v.empty()) return "no variants";
    if (v.size() == 1) return concat({"`", v[0].json_name, "`"});
    if (v.size() == 2) return concat({"`", v[0].json_name, "` or `", v[1].json_name, "`"});
    text = "one of ";
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i != 0) text += ", ";
        text += '`';
        text += v[i].json_name;
        text += '`';
    }
    return text;
}

// A number beyond the range of float becomes an infinity of its sign (converting it directly
// would be undefined).
float narrow_to_float(double d) {
    // Example: 1e39 exceeds float's maximum of about 3.4e38, so it becomes positive infinity.
    if (d > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
    if (d < std::numeric_limits<float>::lowest()) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

// The search is linear. Each field's own name is tried before its aliases, and the first field
// that matches wins, so a key shared by two fields always lands on the earlier one. Returns -1
// when no field matches.
int find_field(const RecordDesc& record, std::string_view key) {
    const auto count = static_cast<int>(record.fields.size());
    for (int i = 0; i < count; ++i) {
        const FieldDesc& f = record.fields[static_cast<std::size_t>(i)];
        if (f.name == key) return i;
        for (auto alias : f.aliases) {
            if (alias == key) return i;
        }
    }
    return -1;
}

// One decoder serves both sources. The source reports the next token, reads values, walks arrays
// and objects with cursors, and builds every failure through fail, which stops decoding; this
// class only chooses the messages.
template <class Source>
class Decoder {
public:
    explicit Decoder(Source& source) : src_(source) {}

    void value(const TypeDesc& type, void* out) {
        switch (type.kind) {
            case Kind::String: {
                if (src_.peek() != Token::String) invalid_type("a string");
                const auto text = src_.read_string();
                // The text is copied into the string because it is a view that the source owns.
                static_cast<std::string*>(out)->assign(text.data(), text.size());
                return;
            }
            case Kind::Bool:
                if (src_.peek() != Token::Bool) invalid_type("a boolean");
                *static_cast<bool*>(out) = src_.read_bool();
                return;
            case Kind::I32: integer<std::int32_t>(out, "i32"); return;
            case Kind::I64: integer<std::int64_t>(out, "i64"); return;
            case Kind::U32: integer<std::uint32_t>(out, "u32"); return;
            case Kind::U64: integer<std::uint64_t>(out, "u64"); return;
            case Kind::F32:
                if (src_.peek() != Token::Number) invalid_type("f32");
                *static_cast<float*>(out) = narrow_to_float(src_.read_number().as_double());
                return;
            case Kind::F64:
                if (src_.peek() != Token::Number) invalid_type("f64");
                *static_cast<double*>(out) = src_.read_number().as_double();
                return;
            case Kind::List: {
                if (src_.peek() != Token::Array) invalid_type("a sequence");
                type.clear(out);
                // Any previous content is cleared first. Space is reserved only when the source
                // reports a non-zero size, and each element is decoded into the slot that append
                // returns.
                if (const std::size_t n = src_.array_size(); n != 0) type.reserve(out, n);
                auto cursor = src_.begin_array();
                while (src_.next_element(cursor)) value(*type.inner, type.append(out));
                return;
            }
            case Kind::Optional:
                // A null clears the optional; any other value is decoded as the inner type into
                // the slot that append provides.
                if (src_.peek() == Token::Null) {
                    src_.read_null();
                    type.clear(out);
                } else {
                    value(*type.inner, type.append(out));
                }
                return;
            case Kind::Record: record(type.record(), out); return;
            case Kind::Enum: enumeration(type.enumeration(), out); return;
            // A Json field takes the value whole, whatever its type.
            case Kind::Json: *static_cast<json*>(out) = src_.take_json(); return;
        }
    }

private:
    [[noreturn]] void invalid_type(std::string_view expected) {
        // found describes the unexpected value the source has just taken, for example a string
        // where a number belongs.
        const std::string found = src_.take_unexpected();
        src_.fail(concat({"invalid type: ", found, ", expected ", expected}));
    }

    template <class I>
    void integer(void* out, std::string_view expected) {
        // Example: -1 read into a u32 is a Signed number, and since u32 is unsigned fits stays
        // false, giving "invalid value: ..., expected u32". A fractional number such as 1.5 is
        // refused as an invalid type before any range check.
        if (src_.peek() != Token::Number) invalid_type(expected);
        const Number n = src_.read_number();
        bool fits = false;
        switch (n.kind) {
            case Number::Kind::Float:
                src_.fail(concat({"invalid type: ", describe_number(n), ", expected ", expected}));
            case Number::Kind::Unsigned:
                fits = n.u <= static_cast<std::uint64_t>(std::numeric_limits<I>::max());
                if (fits) *static_cast<I*>(out) = static_cast<I>(n.u);
                break;
            case Number::Kind::Signed:
                if constexpr (std::is_signed_v<I>) {
                    fits = n.i >= static_cast<std::int64_t>(std::numeric_limits<I>::min());
                    if (fits) *static_cast<I*>(out) = static_cast<I>(n.i);
                }
                break;
        }
        if (!fits) src_.fail(concat({"invalid value: ", describe_number(n), ", expected ", expected}));
    }

    void enumeration(const EnumDesc& e, void* out) {
        const Token token = src_.peek();
        // An enum accepts either the variant name as a string or the single-key map form.
        if (token == Token::Object) return variant_map(e, out);
        if (token != Token::String) invalid_type("string or map");
        const auto name = src_.read_string();
        e.set(out, variant_named(e, name).value);
    }

    const EnumVariantDesc& variant_named(const EnumDesc& e, std::string_view name) {
        for (const auto& variant : e.variants) {
            if (variant.json_name == name) return variant;
        }
        // An unknown name fails with the full list of accepted variant names.
        src_.fail(concat({"unknown variant `", name, "`, expected ", expected_variants(e)}));
    }

    // The map form of a variant: its name as the one key, null as the value ({"feature": null}).
    void variant_map(const EnumDesc& e, void* out) {
        // The same message covers an empty map and a map with a second key. The check for a second
        // key runs only after the first member's null has been read.
        static constexpr std::string_view kSingleKey = "invalid value: map, expected map with a single key";
        auto cursor = src_.begin_object();
        std::string_view key;
        if (!src_.next_key(cursor, key)) src_.fail(std::string(kSingleKey));
        const EnumVariantDesc& variant = variant_named(e, key);
        src_.member_value(cursor);
        if (src_.peek() != Token::Null) invalid_type("unit");
        src_.read_null();
        if (src_.next_key(cursor, key)) src_.fail(std::string(kSingleKey));
        e.set(out, variant.value);
    }

    void record(const RecordDesc& r, void* out) {
        const Token token = src_.peek();
        if (token == Token::Object) {
            // An object is matched by member names, and an array by field order.
            members(r, out);
        } else if (token == Token::Array) {
            positional(r, out);
        } else {
            invalid_type(concat({"struct ", r.name}));
        }
    }

    // Members whose keys match no field are skipped. A repeat is caught before its value is read,
    // so a text failure points at the repeated key. After the loop, every field that got no member
    // is resolved by its presence rule.
    void members(const RecordDesc& r, void* out) {
        SeenFields seen(r.fields.size());
        auto cursor = src_.begin_object();
        std::string_view key;
        while (src_.next_key(cursor, key)) {
            const int index = find_field(r, key);
            if (index < 0) {
                src_.skip_member(cursor);
                continue;
            }
            const auto i = static_cast<std::size_t>(index);
            // The field is named by its own member name, whichever alias brought the repeat.
            if (seen.test(i)) src_.fail(concat({"duplicate field `", r.fields[i].name, "`"}));
            src_.member_value(cursor);
            const FieldDesc& f = r.fields[i];
            value(*f.type, f.in(out));
            seen.set(i);
        }
        for (std::size_t i = 0; i < r.fields.size(); ++i) {
            if (seen.test(i)) continue;
            const FieldDesc& f = r.fields[i];
            switch (f.presence) {
                case Presence::Optional: f.type->clear(f.in(out)); break;
                // A defaulted field receives its declared default_value rather than a cleared
                // value.
                case Presence::Defaulted: f.assign(f.in(out), f.default_value); break;
                case Presence::Required:
                    if (f.type->kind == Kind::Json) {
                        *static_cast<json*>(f.in(out)) = nullptr;  // any JSON value: absent is null
                        break;
                    }
                    src_.fail(concat({"missing field `", f.name, "`"}));
            }
        }
    }

    void positional(const RecordDesc& r, void* out) {
        const std::size_t count = r.fields.size();
        auto cursor = src_.begin_array();
        std::size_t given = 0;
        while (src_.next_element(cursor)) {
            // An element beyond the last field fails through the source, which composes the length
            // message itself.
            if (given == count) src_.too_many_elements(cursor);
            const FieldDesc& f = r.fields[given];
            value(*f.type, f.in(out));
            ++given;
        }
        // Trailing fields may be left out only when defaulted. Example: struct R has 3 fields and
        // the array gives 1 element; if field 2 is not defaulted, the failure is "invalid length
        // 1, expected struct R with 3 elements".
        for (std::size_t i = given; i < count; ++i) {
            const FieldDesc& f = r.fields[i];
            if (f.presence != Presence::Defaulted) {
                std::string message = "invalid length ";
                detail::append_uint(message, given);
                message += ", expected struct ";
                message += r.name;
                message += " with ";
                detail::append_uint(message, count);
                message += count == 1 ? " element" : " elements";
                src_.fail(std::move(message));
            }
            f.assign(f.in(out), f.default_value);
        }
    }

    Source& src_;
};

}  // namespace

namespace detail {

void decode_value(const TypeDesc& type, void* out, const nlohmann::json& value, NullName null_name) {
    // The null wording chosen here reaches every invalid-type message composed while decoding this
    // value.
    ValueSource source(value, null_name == NullName::UnitValue ? "unit value" : "null");
    Decoder<ValueSource> decoder(source);
    decoder.value(type, out);
}

void decode_arguments(const TypeDesc& type, void* out, const nlohmann::json* arguments) {
    if (arguments == nullptr || arguments->is_null()) {
        // A static empty object stands in for absent arguments, so all of their fields are
        // resolved by presence rules: a required field fails as missing.
        static const json empty = json::object();
        decode_value(type, out, empty);
        return;
    }
    decode_value(type, out, *arguments);
}

void decode_text(const TypeDesc& type, void* out, std::string_view text) {
    TextSource source(text);
    Decoder<TextSource> decoder(source);
    decoder.value(type, out);
    // finish runs after the value is read, so trailing text is refused only once the value itself
    // decoded.
    source.finish();
}

}  // namespace detail

nlohmann::json parse_json(std::string_view text) {
    TextSource source(text);
    json value = source.take_json();
    // Like decode_text, the finish check rejects anything but blanks after the single value.
    source.finish();
    return value;
}

}  // namespace vantrel::serde
