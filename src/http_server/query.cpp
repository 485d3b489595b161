/*
 * Turns a query string into ordered name/value pairs using form-style decoding, and picks the last
 * value given for a name. parse_query splits on "&" and then on the first "=", and decodes only
 * after that. An escaped "&" or "=" therefore stays inside its name or value instead of splitting
 * it.
 */
#include "http_server/query.hpp"

namespace vantrel::http_server {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string form_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() && hex_digit(text[i + 1]) >= 0 &&
                   hex_digit(text[i + 2]) >= 0) {
            // An escape needs two hex digits after "%": "%41" gives "A", while "%4" or "%zz" are
            // copied as written.
            out.push_back(static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2])));
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

QueryPairs parse_query(std::string_view query) {
    QueryPairs pairs;
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (piece.empty()) continue;
        std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos) {
            pairs.emplace_back(form_decode(piece), std::string());
        } else {
            pairs.emplace_back(form_decode(piece.substr(0, eq)), form_decode(piece.substr(eq + 1)));
        }
    }
    return pairs;
}

std::optional<std::string> last_query_value(const QueryPairs& pairs, std::string_view name) {
    std::optional<std::string> value;
    for (const auto& [key, v] : pairs)
        if (key == name) value = v;
    return value;
}

}  // namespace vantrel::http_server
