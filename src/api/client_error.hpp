#pragma once
// ClientError: the error of backend and database work. Its text is the sentence the agent reads.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {
class Error;
}

namespace vantrel::api {

class ClientError : public std::exception {
public:
    enum class Kind { NotAuthenticated, ApiError, DbError, NetworkError, TokenExpired, Internal };

    static ClientError not_authenticated();
    static ClientError api_error(std::uint16_t status, std::string message, std::optional<std::string> code);
    static ClientError db_error(std::string description);
    static ClientError network_error(std::string description);
    // The NetworkError of a request that a cancel stopped.
    static ClientError stopped(std::string description);
    static ClientError token_expired();
    static ClientError internal(std::string text);

    Kind kind() const noexcept { return kind_; }
    // ApiError only: the HTTP status, the body text and the x-vantrel-error-code header.
    std::uint16_t status() const noexcept { return status_; }
    const std::string& message() const noexcept { return detail_; }
    const std::optional<std::string>& code() const noexcept { return code_; }
    // True for a request stopped by a cancel: it has no outcome of its own.
    bool stopped() const noexcept { return stopped_; }

    // The display text, e.g. "API error 404: not found".
    const char* what() const noexcept override { return text_.c_str(); }
    const std::string& text() const noexcept { return text_; }
    // The structural form used in diagnostics only.
    std::string debug() const;

private:
    ClientError(Kind kind, std::string detail, std::uint16_t status = 0, std::optional<std::string> code = std::nullopt);
    Kind kind_;
    std::string detail_;
    std::uint16_t status_;
    std::optional<std::string> code_;
    std::string text_;
    bool stopped_ = false;
};

// The ApiError with `status`, a copy of `message` and no code.
ClientError api_error_with_status(std::uint16_t status, std::string_view message);

// The general error "device authorization failed: {}" with the ClientError's text.
vantrel::Error device_authorization_error(const ClientError& error);

}  // namespace vantrel::api
