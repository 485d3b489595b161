/*
 * Each record is paired with a describe overload, picked by its serde::of tag, that maps JSON
 * member names onto struct members. The parse_ functions in auth.cpp decode a body against these
 * descriptions, and api_get_me decodes through the same UserInfo description. An optional member
 * is one the answer may leave out, which is how TokenResponse and OIDCTokenResponse differ: only
 * in refresh_token.
 */
#pragma once
// The records of the backend's /auth/ answers, their decoders, and the current-user call.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "api/client.hpp"
#include "serde/describe.hpp"

namespace vantrel::api {

// Password sign-in and refresh: the refresh token is required.
struct TokenResponse {
    std::string access_token;
    std::string refresh_token;
    // Optional in both token records, so an answer without it still decodes; no unit is applied to
    // it here.
    std::optional<std::int64_t> expires_in;
};
inline auto describe(serde::of<TokenResponse>) {
    return serde::record<TokenResponse>(
        "TokenResponse", serde::field("access_token", &TokenResponse::access_token),
        serde::field("refresh_token", &TokenResponse::refresh_token),
        serde::field("expires_in", &TokenResponse::expires_in));
}

// The device-code grant: the refresh token may be missing.
struct OIDCTokenResponse {
    std::string access_token;
    std::optional<std::string> refresh_token;
    std::optional<std::int64_t> expires_in;
};
inline auto describe(serde::of<OIDCTokenResponse>) {
    return serde::record<OIDCTokenResponse>(
        "OIDCTokenResponse", serde::field("access_token", &OIDCTokenResponse::access_token),
        serde::field("refresh_token", &OIDCTokenResponse::refresh_token),
        serde::field("expires_in", &OIDCTokenResponse::expires_in));
}

// Member names follow the OAuth device authorization response; verification_uri_complete and
// interval are the only members the answer may omit.
struct DeviceAuthorizationResponse {
    std::string device_code;
    std::string user_code;
    std::string verification_uri;
    std::optional<std::string> verification_uri_complete;
    // Not optional, unlike interval; 0 is only what a default-constructed record holds.
    std::uint64_t expires_in = 0;
    std::optional<std::uint64_t> interval;
};
inline auto describe(serde::of<DeviceAuthorizationResponse>) {
    return serde::record<DeviceAuthorizationResponse>(
        "DeviceAuthorizationResponse", serde::field("device_code", &DeviceAuthorizationResponse::device_code),
        serde::field("user_code", &DeviceAuthorizationResponse::user_code),
        serde::field("verification_uri", &DeviceAuthorizationResponse::verification_uri),
        serde::field("verification_uri_complete", &DeviceAuthorizationResponse::verification_uri_complete),
        serde::field("expires_in", &DeviceAuthorizationResponse::expires_in),
        serde::field("interval", &DeviceAuthorizationResponse::interval));
}

// Both members are optional, so an answer naming neither gives a UserInfo with both empty.
struct UserInfo {
    std::optional<std::string> email;
    std::optional<std::string> username;
};
inline auto describe(serde::of<UserInfo>) {
    return serde::record<UserInfo>(
        "UserInfo", serde::field("email", &UserInfo::email).alias("emailAddress").alias("email_address"),
        serde::field("username", &UserInfo::username).alias("userName"));
}

// The body of a 400 answer of the device-token endpoint.
struct ErrBody {
    // The only member described, so error is the one part of the 400 body this record keeps.
    std::string error;
};
inline auto describe(serde::of<ErrBody>) {
    return serde::record<ErrBody>("ErrBody", serde::field("error", &ErrBody::error));
}

// Each throws serde::DecodeError with the reader's message.
TokenResponse parse_token_response(std::string_view body);
OIDCTokenResponse parse_oidc_token_response(std::string_view body);
DeviceAuthorizationResponse parse_device_authorization_response(std::string_view body);
UserInfo parse_user_info(std::string_view body);
ErrBody parse_err_body(std::string_view body);

// GET /auth/me with the token and without a workspace.
UserInfo api_get_me(const ApiClient& client, const std::string& access_token);

}  // namespace vantrel::api
