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
    std::optional<std::int64_t> expires_in;
};

// The device-code grant: the refresh token may be missing.
struct OIDCTokenResponse {
    std::string access_token;
    std::optional<std::string> refresh_token;
    std::optional<std::int64_t> expires_in;
};

struct DeviceAuthorizationResponse {
    std::string device_code;
    std::string user_code;
    std::string verification_uri;
    std::optional<std::string> verification_uri_complete;
    std::uint64_t expires_in = 0;
    std::optional<std::uint64_t> interval;
};

struct UserInfo {
    std::optional<std::string> email;
    std::optional<std::string> username;
};

// The body of a 400 answer of the device-token endpoint.
struct ErrBody {
    std::string error;
};

}  // namespace vantrel::api

template <>
inline const auto vantrel::serde::describe<vantrel::api::TokenResponse> = vantrel::serde::record<vantrel::api::TokenResponse>(
    "TokenResponse", serde::field("access_token", &api::TokenResponse::access_token),
    serde::field("refresh_token", &api::TokenResponse::refresh_token),
    serde::field("expires_in", &api::TokenResponse::expires_in));

template <>
inline const auto vantrel::serde::describe<vantrel::api::OIDCTokenResponse> =
    vantrel::serde::record<vantrel::api::OIDCTokenResponse>(
        "OIDCTokenResponse", serde::field("access_token", &api::OIDCTokenResponse::access_token),
        serde::field("refresh_token", &api::OIDCTokenResponse::refresh_token),
        serde::field("expires_in", &api::OIDCTokenResponse::expires_in));

template <>
inline const auto vantrel::serde::describe<vantrel::api::DeviceAuthorizationResponse> =
    vantrel::serde::record<vantrel::api::DeviceAuthorizationResponse>(
        "DeviceAuthorizationResponse", serde::field("device_code", &api::DeviceAuthorizationResponse::device_code),
        serde::field("user_code", &api::DeviceAuthorizationResponse::user_code),
        serde::field("verification_uri", &api::DeviceAuthorizationResponse::verification_uri),
        serde::field("verification_uri_complete", &api::DeviceAuthorizationResponse::verification_uri_complete),
        serde::field("expires_in", &api::DeviceAuthorizationResponse::expires_in),
        serde::field("interval", &api::DeviceAuthorizationResponse::interval));

template <>
inline const auto vantrel::serde::describe<vantrel::api::UserInfo> = vantrel::serde::record<vantrel::api::UserInfo>(
    "UserInfo", serde::field("email", &api::UserInfo::email).alias("emailAddress").alias("email_address"),
    serde::field("username", &api::UserInfo::username).alias("userName"));

template <>
inline const auto vantrel::serde::describe<vantrel::api::ErrBody> =
    vantrel::serde::record<vantrel::api::ErrBody>("ErrBody", serde::field("error", &api::ErrBody::error));

namespace vantrel::api {

// Each throws serde::DecodeError with the reader's message.
TokenResponse parse_token_response(std::string_view body);
OIDCTokenResponse parse_oidc_token_response(std::string_view body);
DeviceAuthorizationResponse parse_device_authorization_response(std::string_view body);
UserInfo parse_user_info(std::string_view body);
ErrBody parse_err_body(std::string_view body);

// GET /auth/me with the token and without a workspace.
UserInfo api_get_me(const ApiClient& client, const std::string& access_token);

}  // namespace vantrel::api
