/*
 * Builds the ClientError values that backend and database calls throw, and their two texts. The
 * constructor is private, so each error comes from one of the static factories. The constructor
 * fixes the display sentence once, from kind, detail and status. debug() builds a structural form
 * on demand. stopped() differs from network_error only by the flag it sets.
 */
#include "api/client_error.hpp"

#include <fmt/format.h>

#include "core/error.hpp"

namespace vantrel::api {
namespace {

// NotAuthenticated and TokenExpired ignore detail, and only ApiError shows the status: status 404
// with detail "not found" gives "API error 404: not found". The return after the switch is reached
// only for a value outside the six named kinds.
std::string display(ClientError::Kind kind, const std::string& detail, std::uint16_t status) {
    switch (kind) {
        case ClientError::Kind::NotAuthenticated: return "Not authenticated — run vantrel_login first";
        case ClientError::Kind::ApiError: return fmt::format("API error {}: {}", status, detail);
        case ClientError::Kind::DbError: return "Database error: " + detail;
        case ClientError::Kind::NetworkError: return "Network error: " + detail;
        case ClientError::Kind::TokenExpired: return "Token expired — run vantrel_login to re-authenticate";
        case ClientError::Kind::Internal: return "Internal error: " + detail;
    }
    return detail;
}

// Only the quote, the backslash, newline, carriage return and tab are escaped, and other bytes
// pass as they are: a"b becomes "a\"b" with the outer quotes added.
std::string debug_text(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out += c;
        }
    }
    return out + "\"";
}

}  // namespace

// text_ is declared after kind_, detail_ and status_, so those are already set when display reads
// them. Declaring text_ earlier would make it read unset members.
ClientError::ClientError(Kind kind, std::string detail, std::uint16_t status, std::optional<std::string> code)
    : kind_(kind), detail_(std::move(detail)), status_(status), code_(std::move(code)),
      text_(display(kind_, detail_, status_)) {}

// Kinds without a status keep status 0 and no code.
ClientError ClientError::not_authenticated() { return ClientError(Kind::NotAuthenticated, ""); }
ClientError ClientError::api_error(std::uint16_t status, std::string message, std::optional<std::string> code) {
    return ClientError(Kind::ApiError, std::move(message), status, std::move(code));
}
ClientError ClientError::db_error(std::string description) { return ClientError(Kind::DbError, std::move(description)); }
ClientError ClientError::network_error(std::string description) {
    return ClientError(Kind::NetworkError, std::move(description));
}
ClientError ClientError::stopped(std::string description) {
    // The kind stays NetworkError, so the text reads "Network error: ..." and only the stopped_
    // flag tells a cancelled request apart.
    ClientError error(Kind::NetworkError, std::move(description));
    error.stopped_ = true;
    return error;
}
ClientError ClientError::token_expired() { return ClientError(Kind::TokenExpired, ""); }
ClientError ClientError::internal(std::string text) { return ClientError(Kind::Internal, std::move(text)); }

// The doubled braces are fmt's escape for literal braces: status 404, message "not found" and no
// code give ApiError { status: 404, message: "not found", code: None }.
std::string ClientError::debug() const {
    switch (kind_) {
        case Kind::NotAuthenticated: return "NotAuthenticated";
        case Kind::TokenExpired: return "TokenExpired";
        case Kind::ApiError:
            return fmt::format("ApiError {{ status: {}, message: {}, code: {} }}", status_, debug_text(detail_),
                               code_ ? "Some(" + debug_text(*code_) + ")" : std::string("None"));
        case Kind::DbError: return "DbError(" + debug_text(detail_) + ")";
        case Kind::NetworkError: return "NetworkError(" + debug_text(detail_) + ")";
        case Kind::Internal: return "Internal(" + debug_text(detail_) + ")";
    }
    return "";
}

ClientError api_error_with_status(std::uint16_t status, std::string_view message) {
    return ClientError::api_error(status, std::string(message), std::nullopt);
}

// This wraps the display sentence and not the debug form, e.g. "device authorization failed:
// Network error: timeout".
vantrel::Error device_authorization_error(const ClientError& error) {
    return vantrel::Error("device authorization failed: " + error.text());
}

}  // namespace vantrel::api
