#include "serde/forms.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include <unicode/uchar.h>

namespace vantrel::serde::detail {

namespace {

// Shortest round-trip digits in scientific form from to_chars, laid out by hand.
template <class F>
void append_floating(std::string& out, F value, FloatForm form) {
    // JSON has no NaN, so the writers give null; the log and message forms spell it out.
    if (std::isnan(value)) {
        out += form == FloatForm::Json ? "null" : "NaN";
        return;
    }
    if (std::isinf(value)) {
        if (form == FloatForm::Json) {
            out += "null";
        } else {
            out += value < 0 ? "-inf" : "inf";
        }
        return;
    }
    char buffer[64];
    // With no precision given, scientific to_chars yields the shortest digits that read back
    // exactly, e.g. 1234.5 gives "1.2345e+03"; 64 bytes is far more than a double needs.
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));

    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    // Scientific output always contains 'e', so e_at is a real position and both substrings are
    // well formed.
    const std::size_t e_at = text.find('e');
    std::string_view mantissa = text.substr(0, e_at);
    std::string_view exponent_text = text.substr(e_at + 1);
    bool exponent_negative = false;
    if (!exponent_text.empty() && (exponent_text.front() == '+' || exponent_text.front() == '-')) {
        exponent_negative = exponent_text.front() == '-';
        exponent_text.remove_prefix(1);
    }
    int exponent = 0;
    // The exponent text comes with at least two digits ("03"); from_chars reads it as the plain
    // integer 3.
    std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
    if (exponent_negative) exponent = -exponent;

    // The mantissa's digits without the decimal point; trailing zeros are then trimmed but one
    // digit is always kept, so zero ("0e+00") keeps its single "0".
    char digits[40];
    std::size_t count = 0;
    for (char c : mantissa) {
        if (c != '.') digits[count++] = c;
    }
    while (count > 1 && digits[count - 1] == '0') --count;

    // Plain notation runs from exponent -4 (Log) or -5 (Json) up to 15, so 1e16 and above take the
    // exponent form in both; Message is plain at every size.
    const int lower = form == FloatForm::Log ? -4 : -5;
    const bool zero = value == 0;
    // Example in Message form: 1e20 has digits "1" and exponent 20, so it is written as "1"
    // followed by 20 zeros and ".0".
    const bool plain = zero || form == FloatForm::Message || (exponent >= lower && exponent < 16);

    if (negative) out += '-';
    if (plain) {
        // The sign was written above, so negative zero comes out as "-0.0".
        if (zero) {
            out += "0.0";
        } else if (exponent >= 0) {
            // whole is the count of digits before the point: 1234.5 has digits "12345" and
            // exponent 3, so whole is 4, giving "1234.5"; 3 has digits "3", giving "3.0".
            const auto whole = static_cast<std::size_t>(exponent) + 1;
            if (count <= whole) {
                out.append(digits, count);
                out.append(whole - count, '0');
                out += ".0";
            } else {
                out.append(digits, whole);
                out += '.';
                out.append(digits + whole, count - whole);
            }
        } else {
            // Below one, exponent -3 with digits "15" gives "0." plus two zeros plus "15", that is
            // 0.0015.
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out.append(digits, count);
        }
        return;
    }
    // Exponent form: 1.5e-7 gives "1.5e-7", 1e16 gives "1e16", and Json adds "+" for a
    // non-negative exponent ("1e+16"); append_int drops the leading zeros of the exponent.
    out += digits[0];
    if (count > 1) {
        out += '.';
        out.append(digits + 1, count - 1);
    }
    out += 'e';
    if (exponent < 0) {
        out += '-';
    } else if (form == FloatForm::Json) {
        out += '+';
    }
    append_int(out, exponent < 0 ? -exponent : exponent);
}

constexpr char kHex[] = "0123456789abcdef";

void append_code_point_escape(std::string& out, char32_t c) {
    char buffer[8];
    std::size_t n = 0;
    do {
        buffer[n++] = kHex[c & 0xF];
        c >>= 4;
    } while (c != 0);
    out += "\\u{";
    while (n > 0) out += buffer[--n];
    out += '}';
}

// Printable in the sense of the log form: not a control, format, surrogate, private-use or
// unassigned code point, and not a separator other than the plain space.
bool printable(char32_t c) {
    // Decided by the ICU general category of the code point.
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_UNASSIGNED:
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
            return false;
        case U_SPACE_SEPARATOR:
            return c == U' ';
        default:
            return true;
    }
}

}  // namespace

void append_double(std::string& out, double value, FloatForm form) { append_floating(out, value, form); }
void append_float(std::string& out, float value, FloatForm form) { append_floating(out, value, form); }

void append_int(std::string& out, std::int64_t value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void append_uint(std::string& out, std::uint64_t value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

// The lead byte sets the length and its payload bits; C0, C1, F5 to FF and lone continuation bytes
// are refused. Only the second byte's range is narrowed, for E0, ED, F0 and F4. Example: E2 82 AC
// decodes to U+20AC and returns 3. p[0] is read unconditionally, so callers pass at least one
// byte.
std::size_t utf8_sequence(const unsigned char* p, std::size_t available, char32_t& code_point) {
    const unsigned char b0 = p[0];
    if (b0 < 0x80) {
        code_point = b0;
        return 1;
    }
    std::size_t length = 0;
    char32_t c = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        c = b0 & 0x0F;
        if (b0 == 0xE0) low = 0xA0;   // no overlong forms
        if (b0 == 0xED) high = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        c = b0 & 0x07;
        if (b0 == 0xF0) low = 0x90;   // no overlong forms
        if (b0 == 0xF4) high = 0x8F;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as invalid.
    if (available < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char b = p[i];
        if (i == 1 ? (b < low || b > high) : (b < 0x80 || b > 0xBF)) return 0;
        c = (c << 6) | (b & 0x3F);
    }
    code_point = c;
    return length;
}

// Writes one to four bytes, chosen by the code point's range: 0x20AC falls below 0x10000 and
// becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void append_json_string(std::string& out, std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    // Room for the unescaped text and both quotation marks; escapes may still grow the string.
    out.reserve(out.size() + text.size() + 2);
    out += '"';
    // run marks the first byte not yet copied; printable ASCII, DEL and valid multibyte sequences
    // are skipped over and copied together later.
    const unsigned char* run = p;
    while (p < end) {
        const unsigned char c = *p;
        if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
            ++p;
            continue;
        }
        if (c >= 0x80) {
            char32_t code_point;
            const std::size_t n = utf8_sequence(p, static_cast<std::size_t>(end - p), code_point);
            if (n != 0) {
                p += n;
                continue;
            }
            // Only the failing byte is replaced and skipped, so E2 82 followed by 'A' gives two
            // U+FFFD, one for each of E2 and 82, then 'A'.
            out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
            out += "\xEF\xBF\xBD";
            run = ++p;
            continue;
        }
        out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
                break;
        }
        run = ++p;
    }
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    out += '"';
}

void append_debug_text(std::string& out, std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    out += '"';
    const unsigned char* run = p;
    auto flush = [&] { out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run)); };
    while (p < end) {
        const unsigned char c = *p;
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            ++p;
            continue;
        }
        if (c < 0x80) {
            flush();
            switch (c) {
                case 0: out += "\\0"; break;
                case '\t': out += "\\t"; break;
                case '\r': out += "\\r"; break;
                case '\n': out += "\\n"; break;
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                default: append_code_point_escape(out, c); break;  // other controls and DEL
            }
            run = ++p;
            continue;
        }
        char32_t code_point;
        const std::size_t n = utf8_sequence(p, static_cast<std::size_t>(end - p), code_point);
        // An invalid byte becomes U+FFFD unescaped, one replacement per byte, as in the JSON form.
        if (n == 0) {
            flush();
            out += "\xEF\xBF\xBD";
            run = ++p;
            continue;
        }
        if (u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_GRAPHEME_EXTEND) || !printable(code_point)) {
            flush();
            append_code_point_escape(out, code_point);
            p += n;
            run = p;
            continue;
        }
        p += n;
    }
    flush();
    out += '"';
}

}  // namespace vantrel::serde::detail
