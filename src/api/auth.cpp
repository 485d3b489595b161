/*
 * Decodes each auth answer by passing its body text to serde::from_text for the matching record,
 * and fetches the current user with one GET.
 */
#include "api/auth.hpp"

namespace vantrel::api {

TokenResponse parse_token_response(std::string_view body) { return serde::from_text<TokenResponse>(body); }
OIDCTokenResponse parse_oidc_token_response(std::string_view body) { return serde::from_text<OIDCTokenResponse>(body); }
DeviceAuthorizationResponse parse_device_authorization_response(std::string_view body) {
    return serde::from_text<DeviceAuthorizationResponse>(body);
}
UserInfo parse_user_info(std::string_view body) { return serde::from_text<UserInfo>(body); }
ErrBody parse_err_body(std::string_view body) { return serde::from_text<ErrBody>(body); }

UserInfo api_get_me(const ApiClient& client, const std::string& access_token) {
    // The workspace is std::nullopt, so make_request adds the Bearer Authorization header but no
    // X-Workspace-ID, and the answer is decoded as UserInfo.
    return api_get<UserInfo>(client, "/auth/me", Auth{access_token, std::nullopt});
}

}  // namespace vantrel::api
