/*
 * Decides whether a request may reach the application by checking its Host header, and on MCP
 * paths its Origin header, against the three loopback names. Both headers are lowercased and split
 * into host and port by the same helpers before the host is compared. check_host_and_origin
 * applies these rules, and with_host_and_origin_check runs them before any Handler.
 */
#include "http_server/origin_check.hpp"

#include <string>

namespace vantrel::http_server {
namespace {

// Only ASCII letters are lowercased; every other byte passes unchanged.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool loopback_host(std::string_view host) { return host == "127.0.0.1" || host == "localhost" || host == "[::1]"; }

// Splits "host:port" (host may be a bracketed IPv6 literal); the port is empty when absent.
bool split_authority(std::string_view authority, std::string_view& host, std::string_view& port) {
    if (authority.empty()) return false;
    std::size_t colon;
    if (authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return false;
        // For "[::1]:8080", close is 4 and colon is 5, so the host keeps its brackets as "[::1]".
        // For a bare "[::1]" there is no colon and the port is empty.
        colon = close + 1 < authority.size() ? close + 1 : std::string_view::npos;
        if (colon != std::string_view::npos && authority[colon] != ':') return false;
    } else {
        colon = authority.rfind(':');
    }
    host = authority.substr(0, colon);
    port = colon == std::string_view::npos ? std::string_view() : authority.substr(colon + 1);
    return !host.empty();
}

bool digits_only(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

bool host_allowed(std::string_view value, std::uint16_t port) {
    std::string authority = lower(value);
    std::string_view host, port_text;
    if (!split_authority(authority, host, port_text) || !loopback_host(host)) return false;
    // A Host with no port text stands for the default HTTP port, so it passes only when the server
    // listens on 80.
    if (port_text.empty()) return port == 80;
    return digits_only(port_text) && port_text.size() <= 5 && std::stoul(std::string(port_text)) == port;
}

bool origin_allowed(std::string_view value) {
    std::string origin = lower(value);
    std::string_view rest = origin;
    if (rest.substr(0, 7) == "http://") {
        rest.remove_prefix(7);
    } else if (rest.substr(0, 8) == "https://") {
        rest.remove_prefix(8);
    } else {
        return false;
    }
    std::string_view host, port_text;
    if (!split_authority(rest, host, port_text) || !loopback_host(host)) return false;
    // An Origin may name any numeric port, so a loopback page served on another port is still
    // accepted.
    return port_text.empty() || (digits_only(port_text) && port_text.size() <= 5);
}

bool is_mcp_path(std::string_view path) { return path == "/mcp" || path.substr(0, 5) == "/mcp/"; }

Response forbidden() { return Response::json(403, R"({"error":"forbidden"})"); }

}  // namespace

std::optional<Response> check_host_and_origin(const Request& request, std::uint16_t port) {
    auto host = request.header("host");
    if (!host || !host_allowed(*host, port)) return forbidden();
    if (is_mcp_path(request.path)) {
        // A missing Origin passes; only a present one that names no loopback host is refused.
        if (auto origin = request.header("origin"); origin && !origin_allowed(*origin)) return forbidden();
    }
    return std::nullopt;
}

Handler with_host_and_origin_check(Handler app, std::uint16_t port) {
    return [app = std::move(app), port](Request request, Responder respond) {
        if (auto refusal = check_host_and_origin(request, port)) return respond(std::move(*refusal));
        app(std::move(request), std::move(respond));
    };
}

}  // namespace vantrel::http_server
