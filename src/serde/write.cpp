/*
 * Turns values described by TypeDesc descriptors into JSON, either as text appended straight to a
 * string by Writer or as an ordered_json tree built by ordered. Writer::value dispatches on the
 * descriptor's kind and recurses through lists, optionals and records. Writer::generic walks
 * nlohmann values of either kind. Both share begin, separator and end, which track the nesting
 * depth that pretty style indents by. Both paths leave out empty skip_if_absent fields and write a
 * clearable field holding the text null as the JSON literal. Each entry point builds a fresh
 * Writer, so the depth never carries over between calls.
 */
#include "serde/write.hpp"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "serde/forms.hpp"

namespace vantrel::serde {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Searches the variants in order for the integer the descriptor reads from the value and returns
// the first match. It returns nullptr when the value matches no declared variant, and both writers
// then write null.
const EnumVariantDesc* find_variant(const EnumDesc& e, const void* value) {
    const std::int64_t v = e.get(value);
    for (const auto& variant : e.variants) {
        if (variant.value == v) return &variant;
    }
    return nullptr;
}

// A clearable text: the exact text "null" stands for the JSON literal null.
bool clears(const FieldDesc& f, const void* member) {
    // The size test comes first, so at(member, 0) is only read when the field holds a value; a
    // field that is not clearable, or is empty, never clears.
    return f.clearable && f.type->size(member) != 0 &&
           *static_cast<const std::string*>(f.type->at(member, 0)) == "null";
}

// Appends to a string the caller owns. level_ counts the open brackets, so every begin must be
// paired with an end. In pretty style each separator starts a new line indented two spaces per
// level.
class Writer {
public:
    Writer(std::string& out, Style style) : out_(out), pretty_(style == Style::Pretty) {}

    // v must point to an object of the C++ type the descriptor describes, because each case
    // reinterprets it as that kind's type.
    void value(const TypeDesc& type, const void* v) {
        switch (type.kind) {
            case Kind::String: detail::append_json_string(out_, *static_cast<const std::string*>(v)); return;
            case Kind::Bool: out_ += *static_cast<const bool*>(v) ? "true" : "false"; return;
            case Kind::I32: detail::append_int(out_, *static_cast<const std::int32_t*>(v)); return;
            case Kind::I64: detail::append_int(out_, *static_cast<const std::int64_t*>(v)); return;
            case Kind::U32: detail::append_uint(out_, *static_cast<const std::uint32_t*>(v)); return;
            case Kind::U64: detail::append_uint(out_, *static_cast<const std::uint64_t*>(v)); return;
            case Kind::F32: detail::append_float(out_, *static_cast<const float*>(v), detail::FloatForm::Json); return;
            case Kind::F64: detail::append_double(out_, *static_cast<const double*>(v), detail::FloatForm::Json); return;
            case Kind::List: {
                const std::size_t n = type.size(v);
                begin('[');
                for (std::size_t i = 0; i < n; ++i) {
                    // Passing whether this is the first element puts commas only between elements.
                    // For example, three elements in compact style give [a,b,c].
                    separator(i == 0);
                    value(*type.inner, type.at(v, i));
                }
                // An empty list closes with no newline, so it reads [] even in pretty style.
                end(']', n != 0);
                return;
            }
            case Kind::Optional:
                // An empty optional becomes null; a present one is written as its inner value,
                // with no wrapper.
                if (type.size(v) == 0) {
                    out_ += "null";
                } else {
                    value(*type.inner, type.at(v, 0));
                }
                return;
            case Kind::Record: record(type.record(), v); return;
            case Kind::Enum: {
                const auto* variant = find_variant(type.enumeration(), v);
                // An integer matching no declared variant is written as null rather than as a
                // number.
                if (variant == nullptr) {
                    out_ += "null";
                } else {
                    detail::append_json_string(out_, variant->json_name);
                }
                return;
            }
            case Kind::Json: generic(*static_cast<const json*>(v)); return;
        }
    }

    // Instantiated for both json and ordered_json; objects come out in whatever order the
    // container iterates.
    template <class J>
    void generic(const J& j) {
        switch (j.type()) {
            case J::value_t::null:
            // A discarded value, which nlohmann uses for parse results that were filtered out, is
            // written as null.
            case J::value_t::discarded: out_ += "null"; return;
            case J::value_t::boolean: out_ += j.template get<bool>() ? "true" : "false"; return;
            case J::value_t::number_integer: detail::append_int(out_, j.template get<std::int64_t>()); return;
            case J::value_t::number_unsigned: detail::append_uint(out_, j.template get<std::uint64_t>()); return;
            case J::value_t::number_float:
                detail::append_double(out_, j.template get<double>(), detail::FloatForm::Json);
                return;
            case J::value_t::string: detail::append_json_string(out_, j.template get_ref<const std::string&>()); return;
            // Binary data has no JSON form here other than an array of its bytes as unsigned
            // numbers, for example [1,255].
            case J::value_t::binary: {
                const auto& bytes = j.get_binary();
                begin('[');
                for (std::size_t i = 0; i < bytes.size(); ++i) {
                    separator(i == 0);
                    detail::append_uint(out_, bytes[i]);
                }
                end(']', !bytes.empty());
                return;
            }
            case J::value_t::array: {
                begin('[');
                // Range iteration has no index, so first records whether any element has been
                // written yet; it also tells end whether the array was empty.
                bool first = true;
                for (const auto& element : j) {
                    separator(first);
                    first = false;
                    generic(element);
                }
                end(']', !first);
                return;
            }
            case J::value_t::object: {
                begin('{');
                bool first = true;
                for (auto it = j.begin(); it != j.end(); ++it) {
                    separator(first);
                    first = false;
                    key(it.key());
                    generic(it.value());
                }
                end('}', !first);
                return;
            }
        }
    }

private:
    // Fields come out in declared order. first changes only when a field is actually written, so a
    // skipped leading field leaves no stray comma.
    void record(const RecordDesc& r, const void* v) {
        begin('{');
        bool first = true;
        for (const FieldDesc& f : r.fields) {
            const void* member = f.in(v);
            // A skipped field writes neither key nor value, unlike an empty optional, which writes
            // its key followed by null.
            if (f.skip_if_absent && f.type->size(member) == 0) continue;
            separator(first);
            first = false;
            key(f.name);
            if (clears(f, member)) {
                out_ += "null";
            } else {
                value(*f.type, member);
            }
        }
        end('}', !first);
    }

    void begin(char bracket) {
        out_ += bracket;
        // The depth rises after the bracket is written, so the elements inside sit one indent
        // deeper than the line that opened it.
        ++level_;
    }
    void separator(bool first) {
        if (!first) out_ += ',';
        if (pretty_) {
            out_ += '\n';
            out_.append(static_cast<std::size_t>(level_) * 2, ' ');
        }
    }
    void end(char bracket, bool any) {
        // The depth drops before the newline, so the closing bracket lines up with its opening
        // line. In pretty style {"a":1} at depth 0 becomes {, then two spaces and "a": 1, then }
        // on three lines.
        --level_;
        if (pretty_ && any) {
            out_ += '\n';
            out_.append(static_cast<std::size_t>(level_) * 2, ' ');
        }
        out_ += bracket;
    }
    void key(std::string_view name) {
        detail::append_json_string(out_, name);
        out_ += pretty_ ? ": " : ":";
    }

    std::string& out_;
    bool pretty_;
    int level_ = 0;
};

// Builds the same content as Writer as a tree. Non-finite numbers become null here, because a tree
// has no text in which to place them.
ordered_json ordered(const TypeDesc& type, const void* v) {
    switch (type.kind) {
        case Kind::String: return *static_cast<const std::string*>(v);
        case Kind::Bool: return *static_cast<const bool*>(v);
        case Kind::I32: return *static_cast<const std::int32_t*>(v);
        case Kind::I64: return *static_cast<const std::int64_t*>(v);
        case Kind::U32: return *static_cast<const std::uint32_t*>(v);
        case Kind::U64: return *static_cast<const std::uint64_t*>(v);
        case Kind::F32: {
            // The double whose shortest digits are the float's shortest digits, so that it is
            // written the same way the float is.
            const float f = *static_cast<const float*>(v);
            if (!std::isfinite(f)) return nullptr;
            char buffer[32];
            // Shortest float digits parsed as a double carry the float's short text into the
            // double. For example, 0.1f gives "0.1" and then the double 0.1, rather than
            // 0.100000001490116….
            const auto end = std::to_chars(buffer, buffer + sizeof buffer, f).ptr;
            double d = 0;
            std::from_chars(buffer, end, d);
            return d;
        }
        case Kind::F64: {
            const double d = *static_cast<const double*>(v);
            if (!std::isfinite(d)) return nullptr;
            return d;
        }
        case Kind::List: {
            ordered_json array = ordered_json::array();
            const std::size_t n = type.size(v);
            for (std::size_t i = 0; i < n; ++i) array.push_back(ordered(*type.inner, type.at(v, i)));
            return array;
        }
        case Kind::Optional:
            if (type.size(v) == 0) return nullptr;
            return ordered(*type.inner, type.at(v, 0));
        case Kind::Record: {
            ordered_json object = ordered_json::object();
            for (const FieldDesc& f : type.record().fields) {
                const void* member = f.in(v);
                if (f.skip_if_absent && f.type->size(member) == 0) continue;
                // ordered_json keeps insertion order, so the keys end up in the record's declared
                // order.
                object[std::string(f.name)] = clears(f, member) ? ordered_json(nullptr) : ordered(*f.type, member);
            }
            return object;
        }
        case Kind::Enum: {
            const auto* variant = find_variant(type.enumeration(), v);
            if (variant == nullptr) return nullptr;
            return std::string(variant->json_name);
        }
        case Kind::Json: return ordered_json(*static_cast<const json*>(v));
    }
    // Reached only when the kind holds a value outside the enumerators the switch handles.
    return nullptr;
}

}  // namespace

namespace detail {

void write_value(std::string& out, const TypeDesc& type, const void* value, Style style) {
    // A temporary Writer starting at depth 0 writes the whole value into out.
    Writer(out, style).value(type, value);
}

void write_ordered(std::string& out, const nlohmann::ordered_json& value, Style style) {
    Writer(out, style).generic(value);
}

void to_ordered_value(nlohmann::ordered_json& out, const TypeDesc& type, const void* value) {
    // Replaces whatever out held.
    out = ordered(type, value);
}

}  // namespace detail

// Non-template overload for values composed by hand. It writes through Writer::generic, so the
// members keep their insertion order.
std::string to_text(const nlohmann::ordered_json& value, Style style) {
    std::string out;
    detail::write_ordered(out, value, style);
    return out;
}

}  // namespace vantrel::serde
