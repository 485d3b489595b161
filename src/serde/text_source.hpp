/*
 * Reads JSON text byte by byte through p_, a pointer into the caller's buffer; that buffer must
 * outlive the source and every string view it returns. The decoder calls peek to classify the next
 * value, then one matching read or container walk, and each read assumes peek has left p_ on the
 * value's first byte. begin_array and begin_object consume the opening bracket and raise depth_.
 * next_element and next_key consume separators and the closing bracket, and lower depth_ again.
 * Every failure rescans the text from begin_ to the failing point to compute its line and column.
 */
#pragma once
// Our strict JSON text reader as a decoding source: members in document order, positions in every
// failure (line and column of the last byte read, columns counting bytes), the depth limit,
// UTF-8 checked inside strings, nothing but blanks after the value. It reads straight into the
// typed record; no intermediate value is built. Internal to the serde module.

#include <charconv>
#include <cstddef>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "serde/source.hpp"

namespace vantrel::serde::detail {

// ASCII digits only.
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

class TextSource {
public:
    explicit TextSource(std::string_view text) : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

    // Remembers whether an element has been returned yet, so the first call expects no comma.
    struct ArrayCursor {
        bool first = true;
    };
    struct ObjectCursor {
        bool first = true;
    };

    // A failure at the place where reading stopped: after the last byte consumed.
    [[noreturn]] void fail(std::string message) { fail_at(std::move(message), p_); }

    // Skips blanks and classifies by the first byte alone, consuming nothing more; "tru" is
    // classified Bool and only fails later in literal.
    Token peek() {
        skip_blanks();
        if (p_ == end_) fail_peek("EOF while parsing a value");
        switch (*p_) {
            case '"': return Token::String;
            case '-':
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9': return Token::Number;
            case 't':
            case 'f': return Token::Bool;
            case 'n': return Token::Null;
            case '[': return Token::Array;
            case '{': return Token::Object;
            default: break;
        }
        // The byte that starts no value counts as read, so the column points at it.
        fail_peek("expected value");
    }

    std::string_view read_string() { return read_str(scratch_); }
    // The length of an array in text is not known before it is read.
    std::size_t array_size() const { return 0; }

    bool read_bool() {
        // Relies on peek having seen 't' or 'f'; anything starting with 'f' is checked against
        // "false".
        if (*p_ == 't') {
            literal("true");
            return true;
        }
        literal("false");
        return false;
    }
    void read_null() { literal("null"); }

    // Follows the JSON grammar: an optional minus, then either a lone 0 or digits not starting
    // with 0, then an optional fraction and an optional exponent; "01" and "-" fail.
    Number read_number() {
        const char* start = p_;
        bool negative = false;
        if (*p_ == '-') {
            negative = true;
            ++p_;
        }
        if (p_ == end_) fail_peek("invalid number");
        std::uint64_t magnitude = 0;
        bool overflow = false;
        if (*p_ == '0') {
            ++p_;
            if (p_ < end_ && is_digit(*p_)) fail_peek("invalid number");
        } else if (is_digit(*p_)) {
            while (p_ < end_ && is_digit(*p_)) {
                const auto d = static_cast<std::uint64_t>(*p_ - '0');
                // magnitude * 10 + d would pass 2^64 - 1 exactly when magnitude > (max - d) / 10.
                // After that the digits are still consumed but no longer accumulated, and the
                // number is read as a double.
                if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
                if (!overflow) magnitude = magnitude * 10 + d;
                ++p_;
            }
        } else {
            fail_peek("invalid number");
        }
        bool integral = true;
        if (p_ < end_ && *p_ == '.') {
            ++p_;
            digits_required();
            integral = false;
        }
        if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
            ++p_;
            if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
            digits_required();
            integral = false;
        }
        Number n;
        if (integral && !overflow) {
            constexpr auto kMinMagnitude = std::uint64_t{1} << 63;
            // Non-negative integers, and "-0", are Unsigned.
            if (!negative || magnitude == 0) {
                n.u = magnitude;  // "-0" is the integer 0
                return n;
            }
            // A negative magnitude up to 2^63 fits int64. The magnitude 2^63 itself cannot be
            // negated as an int64, so -9223372036854775808 takes the minimum directly.
            if (magnitude <= kMinMagnitude) {
                n.kind = Number::Kind::Signed;
                n.i = magnitude == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                 : -static_cast<std::int64_t>(magnitude);
                return n;
            }
        }
        // A fraction, an exponent, or an integer past 64 bits: a double, as a parsed value holds it.
        n.kind = Number::Kind::Float;
        // from_chars parses the whole lexeme, sign included, which it accepts because the grammar
        // was already checked.
        const auto result = std::from_chars(start, p_, n.f);
        // Underflow becomes a zero of the lexeme's sign and overflow fails: "1e-400" gives 0.0,
        // "-1e-400" gives -0.0, "1e400" fails.
        if (result.ec == std::errc::result_out_of_range) {
            if (exceeds_range(start, p_)) fail("number out of range");
            n.f = negative ? -0.0 : 0.0;
        } else if (result.ec != std::errc() || result.ptr != p_) {
            fail("invalid number");
        }
        return n;
    }

    // Scalars are consumed so decoding can go on, but containers are not: only "sequence" or "map"
    // is returned, and the reader stays before the bracket.
    std::string take_unexpected() {
        switch (peek()) {
            case Token::Null: read_null(); return "null";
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
        return ArrayCursor{};
    }
    // The first call returns true without a comma. A ']' is consumed and leaves the container.
    // Blanks are skipped after a comma so that "[1, ]" is caught as a trailing comma.
    bool next_element(ArrayCursor& cursor) {
        skip_blanks();
        if (p_ == end_) fail_peek("EOF while parsing a list");
        if (*p_ == ']') {
            ++p_;
            --depth_;
            return false;
        }
        if (cursor.first) {
            cursor.first = false;
            return true;
        }
        if (*p_ != ',') fail_peek("expected `,` or `]`");
        ++p_;
        skip_blanks();
        if (p_ < end_ && *p_ == ']') fail_peek("trailing comma");
        return true;
    }
    // Reported at the next unread byte after the last accepted element.
    [[noreturn]] void too_many_elements(const ArrayCursor&) { fail_peek("trailing characters"); }

    ObjectCursor begin_object() {
        enter();
        return ObjectCursor{};
    }
    // Keys are read into key_scratch_, apart from the value scratch, so reading a member's value
    // does not overwrite the key view before the decoder is done with it.
    bool next_key(ObjectCursor& cursor, std::string_view& key) {
        skip_blanks();
        if (p_ == end_) fail_peek("EOF while parsing an object");
        if (*p_ == '}') {
            ++p_;
            --depth_;
            return false;
        }
        if (cursor.first) {
            cursor.first = false;
        } else {
            if (*p_ != ',') fail_peek("expected `,` or `}`");
            ++p_;
            skip_blanks();
            if (p_ == end_) fail_peek("EOF while parsing a value");
            if (*p_ == '}') fail_peek("trailing comma");
        }
        if (*p_ != '"') {
            // Separates a byte that starts a non-string value from any other byte. The '\0' test
            // is needed because strchr also matches the terminator.
            if (std::strchr("{[-0123456789tfn", *p_) != nullptr && *p_ != '\0') fail_peek("key must be a string");
            fail_peek("expected `\"`");
        }
        key = read_str(key_scratch_);
        return true;
    }
    // Consumes the colon, leaving p_ before the value for the next peek.
    void member_value(ObjectCursor&) {
        skip_blanks();
        if (p_ == end_) fail_peek("EOF while parsing an object");
        if (*p_ != ':') fail_peek("expected `:`");
        ++p_;
    }
    // Skipped members are still read in full, so their syntax, the UTF-8 in their strings and the
    // depth limit are checked.
    void skip_member(ObjectCursor& cursor) {
        member_value(cursor);
        skip_value();
    }

    void skip_value() {
        switch (peek()) {
            case Token::Null: read_null(); break;
            case Token::Bool: read_bool(); break;
            case Token::Number: read_number(); break;
            case Token::String: read_str(scratch_); break;
            case Token::Array: {
                auto cursor = begin_array();
                while (next_element(cursor)) skip_value();
                break;
            }
            case Token::Object: {
                auto cursor = begin_object();
                std::string_view key;
                while (next_key(cursor, key)) {
                    member_value(cursor);
                    skip_value();
                }
                break;
            }
        }
    }

    // Numbers keep their unsigned, signed or float kind through Number::to_json.
    json take_json() {
        switch (peek()) {
            case Token::Null: read_null(); return json(nullptr);
            case Token::Bool: return json(read_bool());
            case Token::Number: return read_number().to_json();
            case Token::String: return json(std::string(read_string()));
            case Token::Array: {
                json array = json::array();
                auto cursor = begin_array();
                while (next_element(cursor)) array.push_back(take_json());
                return array;
            }
            case Token::Object: {
                json object = json::object();
                auto cursor = begin_object();
                std::string_view key_view;
                while (next_key(cursor, key_view)) {
                    std::string key(key_view);
                    member_value(cursor);
                    object[key] = take_json();  // a repeated name keeps the last value
                }
                return object;
            }
        }
        return json(nullptr);
    }

    // Only blanks may follow the value.
    void finish() {
        // Must be called after the top-level value, or bytes after it go unchecked.
        skip_blanks();
        if (p_ != end_) fail_peek("trailing characters");
    }

private:
    [[noreturn]] void fail_at(std::string message, const char* at) {
        std::size_t line = 1;
        const char* line_start = begin_;
        for (const char* q = begin_; q < at; ++q) {
            if (*q == '\n') {
                ++line;
                line_start = q + 1;
            }
        }
        throw DecodeError(std::move(message), line, static_cast<std::size_t>(at - line_start));
    }
    // A failure at the byte being looked at, which counts as read.
    [[noreturn]] void fail_peek(std::string message) { fail_at(std::move(message), p_ < end_ ? p_ + 1 : p_); }
    // A failure whose offending byte has been consumed.
    [[noreturn]] void fail_consumed(std::string message) { fail_at(std::move(message), p_); }

    void skip_blanks() {
        while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\t' || *p_ == '\r')) ++p_;
    }

    // The limit is checked before the bracket is consumed, and the failure counts the bracket as
    // read.
    void enter() {
        if (depth_ + 1 > kMaxDepth) fail_peek("recursion limit exceeded");
        ++depth_;
        ++p_;
    }

    // On a mismatch the wrong byte is consumed first, so the column points at it; "nul" at the end
    // of the text fails as EOF instead.
    void literal(std::string_view word) {
        ++p_;  // the first letter was looked at by peek
        for (std::size_t i = 1; i < word.size(); ++i) {
            if (p_ == end_) fail_consumed("EOF while parsing a value");
            if (*p_ != word[i]) {
                ++p_;
                fail_consumed("expected ident");
            }
            ++p_;
        }
    }

    // At least one digit must follow '.' or the exponent sign, so "1." and "1e+" fail.
    void digits_required() {
        if (p_ == end_) fail_peek("EOF while parsing a value");
        if (!is_digit(*p_)) fail_peek("invalid number");
        while (p_ < end_ && is_digit(*p_)) ++p_;
    }

    // Whether a number that from_chars found out of range is too large (rather than too small).
    static bool exceeds_range(const char* p, const char* end) {
        // Finds the mantissa's first nonzero digit and its decimal exponent, whole_digits - 1 -
        // first_significant + exponent. For "0.00123e-400" that is 1 - 1 - 3 - 400 = -403, too
        // small; for "123e400" it is 3 - 1 - 0 + 400 = 402, too large. Exponent digits stop
        // accumulating past 1e9, so the sum cannot overflow.
        if (*p == '-') ++p;
        long long whole_digits = 0;   // digits before the decimal point
        long long digit_index = 0;    // position among all digits, the point left out
        long long first_significant = -1;
        bool in_fraction = false;
        for (; p < end && *p != 'e' && *p != 'E'; ++p) {
            if (*p == '.') {
                in_fraction = true;
                continue;
            }
            if (first_significant < 0 && *p != '0') first_significant = digit_index;
            if (!in_fraction) ++whole_digits;
            ++digit_index;
        }
        if (first_significant < 0) return false;  // zero is never out of range
        long long exponent = 0;
        if (p < end) {
            ++p;
            bool negative = false;
            if (*p == '+' || *p == '-') negative = *p++ == '-';
            for (; p < end; ++p) {
                if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p - '0');
            }
            if (negative) exponent = -exponent;
        }
        // The decimal exponent of the first significant digit.
        return whole_digits - 1 - first_significant + exponent > 0;
    }

    // Called just after the backslash; writes the decoded bytes to out.
    void escape(std::string& out) {
        if (p_ == end_) fail_consumed("EOF while parsing a string");
        const char c = *p_++;
        switch (c) {
            case '"': out += '"'; return;
            case '\\': out += '\\'; return;
            case '/': out += '/'; return;
            case 'b': out += '\b'; return;
            case 'f': out += '\f'; return;
            case 'n': out += '\n'; return;
            case 'r': out += '\r'; return;
            case 't': out += '\t'; return;
            case 'u': break;
            default: fail_consumed("invalid escape");
        }
        char32_t unit = hex_escape();
        if (unit >= 0xDC00 && unit <= 0xDFFF) fail_consumed("invalid unicode code point");
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (p_ == end_) fail_consumed("EOF while parsing a string");
            // The offending byte is consumed before failing, so the position includes it.
            if (*p_ != '\\') {
                ++p_;
                fail_consumed("unexpected end of hex escape");
            }
            ++p_;
            if (p_ == end_) fail_consumed("EOF while parsing a string");
            if (*p_ != 'u') {
                ++p_;
                fail_consumed("unexpected end of hex escape");
            }
            ++p_;
            const char32_t low = hex_escape();
            if (low < 0xDC00 || low > 0xDFFF) fail_consumed("lone leading surrogate in hex escape");
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, unit);
    }

    // Exactly four hex digits, in either case.
    char32_t hex_escape() {
        char32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            if (p_ == end_) fail_consumed("EOF while parsing a string");
            const char c = *p_++;
            int digit;
            if (c >= '0' && c <= '9') {
                digit = c - '0';
            } else if (c >= 'a' && c <= 'f') {
                digit = c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                digit = c - 'A' + 10;
            } else {
                fail_consumed("invalid escape");
            }
            value = value * 16 + static_cast<char32_t>(digit);
        }
        return value;
    }

    // Reads the string at p_ (its opening quotation mark). The view points into the text when
    // the string holds no escape, else into `scratch`; it is valid until the next read.
    std::string_view read_str(std::string& scratch) {
        // The inner loop passes over plain printable ASCII. A quote, backslash, control byte or
        // non-ASCII byte stops it for individual handling.
        ++p_;
        const char* run = p_;
        bool escaped = false;
        for (;;) {
            while (p_ < end_) {
                const auto c = static_cast<unsigned char>(*p_);
                if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
                ++p_;
            }
            if (p_ == end_) fail_consumed("EOF while parsing a string");
            const auto c = static_cast<unsigned char>(*p_);
            if (c == '"') {
                std::string_view result;
                // With an escape, the result is in scratch and needs the final run appended;
                // otherwise the view points into the text.
                if (escaped) {
                    scratch.append(run, p_);
                    result = scratch;
                } else {
                    result = std::string_view(run, static_cast<std::size_t>(p_ - run));
                }
                ++p_;
                return result;
            }
            if (c == '\\') {
                if (!escaped) {
                    // scratch is cleared only at this string's first escape. This drops the
                    // previous read's contents, so a view returned earlier from the same scratch
                    // is invalidated.
                    scratch.clear();
                    escaped = true;
                }
                scratch.append(run, p_);
                ++p_;
                escape(scratch);
                run = p_;
                continue;
            }
            // Raw control bytes must be escaped inside a string.
            if (c < 0x20) {
                ++p_;
                fail_consumed("control character (\\u0000-\\u001F) found while parsing a string");
            }
            char32_t code_point;
            // A non-ASCII byte must begin a valid UTF-8 sequence. n is its length in bytes, 0 when
            // invalid; the bytes stay in the run and are copied only if an escape follows.
            const std::size_t n = utf8_sequence(reinterpret_cast<const unsigned char*>(p_),
                                                        static_cast<std::size_t>(end_ - p_), code_point);
            if (n == 0) {
                ++p_;
                fail_consumed("invalid unicode code point");
            }
            p_ += n;
        }
    }

    const char* begin_;
    const char* p_;
    const char* end_;
    // The number of containers currently open; each begin raises it and each closing bracket
    // lowers it.
    int depth_ = 0;
    std::string scratch_;
    std::string key_scratch_;
};

}  // namespace vantrel::serde::detail
