/*
 * Turns a server address text into a ServerAddress and builds Engine.IO request targets from it.
 * parse_server_address cleans the text, reads the scheme to pick TLS and the default port, and
 * splits the authority into host and port. It keeps the path and query with the bytes a browser
 * would escape written as %XX. target() only joins the stored path and query with the Engine.IO
 * parameters, so it relies on the fields that parse_server_address has already normalised.
 */
#include "socketio_client/address.hpp"

#include <boost/asio/ip/address.hpp>

#include "core/error.hpp"

namespace vantrel::socketio_client {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Casting to unsigned char keeps bytes from 0x80 up out of this test: as a signed char they would
// be negative and so compare below 0x20.
bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Code points a host may not hold.
bool is_forbidden_host_char(char c) {
    static constexpr std::string_view forbidden = " #%/:<>?@[\\]^|";
    return is_c0_or_space(c) || c == 0x7F || forbidden.find(c) != std::string_view::npos;
}

// Characters of a path that a browser writes percent-encoded.
bool needs_path_escape(unsigned char c) {
    return c <= 0x20 || c >= 0x7F || c == '"' || c == '#' || c == '<' || c == '>' || c == '`' || c == '{' ||
           c == '}';
}
// Differs from the path set: it also escapes the single quote, but leaves the backtick and braces
// as they are.
bool needs_query_escape(unsigned char c) { return c <= 0x20 || c >= 0x7F || c == '"' || c == '#' || c == '<' || c == '>' || c == '\''; }

// Writes each byte that `needs` selects as "%" and two upper-case hex digits (0x20 becomes "%20"),
// and copies the others. A multi-byte UTF-8 character is escaped byte by byte, one triplet per
// byte.
void append_escaped(std::string& out, std::string_view text, bool (*needs)(unsigned char)) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (needs(c)) {
            out += '%';
            // High nibble first, then the low one: 0xE9 gives "E" then "9".
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
}

}  // namespace

// With path "/socket.io/", an empty query, transport "polling" and no sid, this gives
// "/socket.io/?EIO=4&transport=polling". With query "a=1" it gives
// "/socket.io/?a=1&EIO=4&transport=polling".
std::string ServerAddress::target(std::string_view transport, std::string_view sid) const {
    std::string out = path;
    out += '?';
    if (!query.empty()) {
        out += query;
        out += '&';
    }
    out += "EIO=4&transport=";
    out += transport;
    if (!sid.empty()) {
        out += "&sid=";
        out += sid;  // the server's id: letters, digits, "-" and "_"
    }
    return out;
}

ServerAddress parse_server_address(std::string_view raw) {
    // Leading and trailing C0 controls and spaces are dropped, tabs and newlines anywhere.
    while (!raw.empty() && is_c0_or_space(raw.front())) raw.remove_prefix(1);
    while (!raw.empty() && is_c0_or_space(raw.back())) raw.remove_suffix(1);
    std::string text;
    for (char c : raw)
        if (c != '\t' && c != '\n' && c != '\r') text += c;

    std::size_t colon = 0;
    // Without a leading letter there is no scheme: "/path" fails here. "localhost:3000" passes
    // this test, reads "localhost" as its scheme, and is then rejected as unsupported.
    if (text.empty() || !is_alpha(text[0])) throw Error("relative URL without a base");
    while (colon < text.size() && (is_alpha(text[colon]) || is_digit(text[colon]) || text[colon] == '+' ||
                                   text[colon] == '-' || text[colon] == '.'))
        ++colon;
    if (colon >= text.size() || text[colon] != ':') throw Error("relative URL without a base");
    std::string scheme;
    // The scheme is compared in lower case, so "WSS:" selects TLS just as "wss:" does.
    for (std::size_t i = 0; i < colon; ++i) scheme += lower(text[i]);

    ServerAddress address;
    if (scheme == "http" || scheme == "ws") {
        address.tls = false;
    } else if (scheme == "https" || scheme == "wss") {
        address.tls = true;
    } else {
        throw Error("unsupported URL scheme: " + scheme);
    }
    const std::string default_port = address.tls ? "443" : "80";

    std::size_t i = colon + 1;
    while (i < text.size() && (text[i] == '/' || text[i] == '\\')) ++i;
    std::size_t authority_end = i;
    // The authority runs up to the first slash, backslash, "?" or "#".
    while (authority_end < text.size() && text[authority_end] != '/' && text[authority_end] != '\\' &&
           text[authority_end] != '?' && text[authority_end] != '#')
        ++authority_end;
    std::string_view authority = std::string_view(text).substr(i, authority_end - i);
    // Credentials before the last "@" are not used: nothing but the address reaches the server.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.empty()) throw Error("empty host");

    std::string_view host_part;
    std::string_view port_part;
    bool has_port = false;
    if (authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos) throw Error("invalid IPv6 address");
        host_part = authority.substr(0, close + 1);
        auto rest = authority.substr(close + 1);
        if (!rest.empty()) {
            // After "]" only ":port" may follow; "[::1]x" is rejected.
            if (rest.front() != ':') throw Error("invalid IPv6 address");
            port_part = rest.substr(1);
            has_port = true;
        }
        boost::system::error_code ec;
        // The brackets are stripped for Boost to parse the literal. The stored host is Boost's own
        // text form of the address, not the text as written.
        auto literal = std::string(host_part.substr(1, host_part.size() - 2));
        auto ip = boost::asio::ip::make_address_v6(literal, ec);
        if (ec) throw Error("invalid IPv6 address");
        address.host = ip.to_string();
        address.host_header = "[" + address.host + "]";
        address.host_is_ip = true;
    } else {
        // The last colon divides host from port, and a host without a colon keeps the whole
        // authority. "h:" sets has_port with an empty port, which later falls back to the default.
        auto pcolon = authority.rfind(':');
        host_part = authority.substr(0, pcolon);
        if (pcolon != std::string_view::npos) {
            port_part = authority.substr(pcolon + 1);
            has_port = true;
        }
        if (host_part.empty()) throw Error("empty host");
        for (char c : host_part) {
            // Bytes from 0x80 up are rejected, not converted, so only ASCII host names pass.
            if (static_cast<unsigned char>(c) >= 0x80) throw Error("invalid international domain name");
            if (is_forbidden_host_char(c)) throw Error("invalid domain character");
            address.host += lower(c);
        }
        boost::system::error_code ec;
        boost::asio::ip::make_address_v4(address.host, ec);
        address.host_is_ip = !ec;
        address.host_header = address.host;
    }

    if (has_port && !port_part.empty()) {
        unsigned long value = 0;
        for (char c : port_part) {
            if (!is_digit(c)) throw Error("invalid port number");
            // The bound is checked after each digit, so a long run of digits stops early. "65536"
            // throws. "0080" becomes "80", because to_string drops the leading zeros.
            value = value * 10 + static_cast<unsigned long>(c - '0');
            if (value > 65535) throw Error("invalid port number");
        }
        address.port = std::to_string(value);
    } else {
        address.port = default_port;
    }
    if (address.port != default_port) address.host_header += ":" + address.port;

    std::size_t path_end = authority_end;
    while (path_end < text.size() && text[path_end] != '?' && text[path_end] != '#') ++path_end;
    std::string path;
    // Backslashes in the path become slashes, as they did for the separators after the scheme.
    for (std::size_t k = authority_end; k < path_end; ++k) path += text[k] == '\\' ? '/' : text[k];
    // Only an empty path or "/" gets the default; any other path, such as "/chat", is used as
    // given with nothing appended.
    if (path.empty() || path == "/") {
        address.path = "/socket.io/";
    } else {
        append_escaped(address.path, path, needs_path_escape);
    }

    if (path_end < text.size() && text[path_end] == '?') {
        std::size_t query_end = text.find('#', path_end);
        if (query_end == std::string::npos) query_end = text.size();
        append_escaped(address.query, std::string_view(text).substr(path_end + 1, query_end - path_end - 1),
                       needs_query_escape);
    }
    return address;
}

}  // namespace vantrel::socketio_client
