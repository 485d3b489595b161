/*
 * Redacts telemetry texts in three passes: first the USERPROFILE value, then each home-folder
 * prefix with the user segment after it, then secret-like tokens. Each pass works on the output of
 * the one before it.
 */
#include "otel/redact.hpp"

#include <cstdlib>
#include <optional>

#include "platform/app_data.hpp"

namespace vantrel::otel {
namespace {

// Tokens shorter than this are never redacted. A 24-letter run with no digit stays as it is, while
// a 24-character run with a letter and a digit becomes "[REDACTED]".
constexpr std::size_t kSecretTokenLength = 24;

struct HomeFolderRule {
    std::string_view prefix;
    // The separator ends the user segment: "/" for the POSIX prefixes and "\" for the Windows one.
    char separator;
};
constexpr HomeFolderRule kHomeFolderRules[] = {
    {"/Users/", '/'},
    {"/home/", '/'},
    {"C:\\Users\\", '\\'},
};

std::optional<std::string> user_profile() {
    const char* value = std::getenv("USERPROFILE");
    // An unset or empty value gives nothing; with an empty needle, replace_all would match at the
    // same place forever.
    if (value == nullptr || *value == '\0') return std::nullopt;
    std::string text(value);
    if (!platform::is_valid_utf8(text)) return std::nullopt;
    return text;
}

std::string replace_all(std::string_view text, std::string_view needle, std::string_view with) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    // Matches do not overlap and are taken left to right: "aaa" with the needle "aa" gives "~a".
    for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, from)) {
        out.append(text.substr(from, at - from));
        out.append(with);
        from = at + needle.size();
    }
    out.append(text.substr(from));
    return out;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_token_char(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '/' || c == '_'; }

bool looks_secret(std::string_view token) {
    if (token.size() < kSecretTokenLength) return false;
    bool letter = false;
    bool digit = false;
    for (char c : token) {
        letter = letter || is_ascii_letter(c);
        digit = digit || is_ascii_digit(c);
    }
    return letter && digit;
}

std::string redact_tokens(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // Bytes outside the token set, including every byte of a non-ASCII UTF-8 sequence, are
        // copied one at a time.
        if (!is_token_char(text[i])) {
            out.push_back(text[i++]);
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && is_token_char(text[end])) ++end;
        std::string_view token = text.substr(i, end - i);
        // "/" is a token character, so a path without dots or spaces forms one token:
        // "/srv/data/build2024/cache" (25 characters) is redacted whole.
        out.append(looks_secret(token) ? std::string_view("[REDACTED]") : token);
        i = end;
    }
    return out;
}

}  // namespace

std::string replace_user_segment(std::string_view text, std::string_view prefix, char separator) {
    std::string out;
    out.reserve(text.size());
    std::string_view rest = text;
    // For "/home/ann/notes" with the prefix "/home/" and separator '/', the prefix and "ann" are
    // removed, giving "~/notes". When no separator follows the prefix, the rest of the text is
    // removed too.
    for (std::size_t at = rest.find(prefix); at != std::string_view::npos; at = rest.find(prefix)) {
        out.append(rest.substr(0, at));
        out.push_back('~');
        rest.remove_prefix(at + prefix.size());
        std::size_t segment_end = rest.find(separator);
        rest.remove_prefix(segment_end == std::string_view::npos ? rest.size() : segment_end);
    }
    out.append(rest);
    return out;
}

std::string redact_user_paths(std::string_view text) {
    std::string out(text);
    if (std::optional<std::string> profile = user_profile()) out = replace_all(out, *profile, "~");
    for (const HomeFolderRule& rule : kHomeFolderRules) out = replace_user_segment(out, rule.prefix, rule.separator);
    return redact_tokens(out);
}

}  // namespace vantrel::otel
