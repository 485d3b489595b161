/*
 * Writes the log form of a described value by walking its TypeDesc recursively. Records appear as
 * Name { field: value, ... }, optionals as None or Some(...), lists in brackets, enumerations by
 * their debug name and texts in debug-escaped quotation marks. The treatment of texts (whole,
 * secret or shortened) is picked per record field from its FieldDesc flags and carried down
 * through lists and optionals to the texts inside. JSON values are written as compact JSON by the
 * writers.
 */
#include "serde/log_form.hpp"

#include "platform/unicode_text.hpp"
#include "serde/forms.hpp"
#include "serde/write.hpp"

namespace vantrel::serde {

namespace {

enum class TextForm { Whole, Secret, Shortened };

// The limit handed to platform::first_characters for shortened texts.
constexpr std::size_t kShortenedCharacters = 200;

void append(std::string& out, const TypeDesc& type, const void* v, TextForm form) {
    switch (type.kind) {
        case Kind::String: {
            const auto& text = *static_cast<const std::string*>(v);
            // The content is never looked at, so an empty secret also shows as "***".
            if (form == TextForm::Secret) {
                out += "\"***\"";
            } else if (form == TextForm::Shortened) {
                detail::append_debug_text(out, std::string(platform::first_characters(text, kShortenedCharacters)));
                // The byte count is that of the whole text, not of the shown start: "# Design
                // notes" gives "# Design notes" (14 bytes).
                out += " (" + std::to_string(text.size()) + " bytes)";
            } else {
                detail::append_debug_text(out, text);
            }
            return;
        }
        case Kind::Bool: out += *static_cast<const bool*>(v) ? "true" : "false"; return;
        case Kind::I32: detail::append_int(out, *static_cast<const std::int32_t*>(v)); return;
        case Kind::I64: detail::append_int(out, *static_cast<const std::int64_t*>(v)); return;
        case Kind::U32: detail::append_uint(out, *static_cast<const std::uint32_t*>(v)); return;
        case Kind::U64: detail::append_uint(out, *static_cast<const std::uint64_t*>(v)); return;
        case Kind::F32: detail::append_float(out, *static_cast<const float*>(v), detail::FloatForm::Log); return;
        case Kind::F64: detail::append_double(out, *static_cast<const double*>(v), detail::FloatForm::Log); return;
        case Kind::List: {
            out += '[';
            const std::size_t n = type.size(v);
            for (std::size_t i = 0; i < n; ++i) {
                if (i != 0) out += ", ";
                // The form travels to the elements, so a secret optional text shows as
                // Some("***").
                append(out, *type.inner, type.at(v, i), form);
            }
            out += ']';
            return;
        }
        case Kind::Optional:
            if (type.size(v) == 0) {
                out += "None";
            } else {
                out += "Some(";
                append(out, *type.inner, type.at(v, 0), form);
                out += ')';
            }
            return;
        case Kind::Record: {
            const RecordDesc& r = type.record();
            out += r.name;
            // A record with no fields is written as its bare name.
            if (r.fields.empty()) return;
            out += " { ";
            bool first = true;
            for (const FieldDesc& f : r.fields) {
                if (!first) out += ", ";
                first = false;
                out += f.name;
                out += ": ";
                // Each field picks its own form, and secret takes precedence over shortened; the
                // form a nested record arrived with does not reach its fields.
                append(out, *f.type, f.in(v),
                       f.secret ? TextForm::Secret : f.shortened_in_log ? TextForm::Shortened : TextForm::Whole);
            }
            out += " }";
            return;
        }
        case Kind::Enum: {
            const EnumDesc& e = type.enumeration();
            const std::int64_t value = e.get(v);
            // An enumeration value that matches no variant is written as its integer.
            for (const auto& variant : e.variants) {
                if (variant.value == value) {
                    out += variant.debug_name;
                    return;
                }
            }
            detail::append_int(out, value);
            return;
        }
        case Kind::Json: detail::write_value(out, type, v, Style::Compact); return;
    }
}

}  // namespace

namespace detail {
// A top-level value starts whole; only record fields can be marked secret or shortened.
void append_log_form(std::string& out, const TypeDesc& type, const void* value) { append(out, type, value, TextForm::Whole); }
}  // namespace detail

// The debug form of a loose text outside any record, quotation marks included.
std::string log_text(std::string_view text) {
    std::string out;
    detail::append_debug_text(out, text);
    return out;
}

}  // namespace vantrel::serde
