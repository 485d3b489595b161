#pragma once
// Where a channel connects: the server address parsed as a URL, and the Engine.IO request
// targets built on it.

#include <string>
#include <string_view>

namespace vantrel::socketio_client {

struct ServerAddress {
    bool tls = false;
    std::string host;         // for name resolution: an IPv6 literal without its brackets
    std::string port;         // explicit, or 80 / 443 by scheme
    std::string host_header;  // the Host header: the host (IPv6 in brackets) and a non-default port
    std::string path;         // "/socket.io/" when the address has no path of its own
    std::string query;        // the address's own query, without "?" (usually empty)
    bool host_is_ip = false;

    // The request target of an Engine.IO request: the path and the query with EIO=4, the
    // transport and, once known, the session id.
    std::string target(std::string_view transport, std::string_view sid = {}) const;
};

// Parses `text` as an http, https, ws or wss URL the way a browser would (surrounding blanks and
// control characters, tabs and newlines are dropped; backslashes count as slashes; the host is
// lower-cased; a default port is dropped). Throws vantrel::Error with the parser's message
// ("relative URL without a base", "invalid port number", ...) when it does not parse.
ServerAddress parse_server_address(std::string_view text);

}  // namespace vantrel::socketio_client
