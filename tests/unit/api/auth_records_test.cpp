// The /auth/ answer records: their decoders and the current-user call.

#include <gtest/gtest.h>

#include "api/auth.hpp"
#include "support/fake_backend.hpp"

namespace vantrel::api {
namespace {

using testing::FakeBackend;
using testing::FakeReply;

// The decoder's message without its position, or "ok".
template <class F>
std::string outcome(F&& decode) {
    // Only DecodeError is turned into text; any other exception escapes and fails the test.
    try {
        decode();
        return "ok";
    } catch (const serde::DecodeError& e) {
        return e.message();
    }
}

// Each row feeds one body to all five decoders and lists each one's outcome, so a single input
// shows where the records' rules differ. The expires_in rows show the token records read it as
// i64, so -5 passes, while the device record reads it as u64 and rejects -5. All three reject
// 3600.0 and "3600", integral float or not.
TEST(AuthRecords, DecodingRulesOfEachRecord) {
    struct Case {
        const char* body;
        std::string token, oidc, device, user, err;
    };
    // Only the token record requires refresh_token; the OIDC record accepts the same body without
    // it.
    const std::string missing_refresh = "missing field `refresh_token`";
    // Arrays decode positionally. ["a","r",60] satisfies both token records, fails the device
    // record at its third element, and is too long for UserInfo (two elements) and ErrBody,
    // reported as trailing characters. ["a"] is enough for ErrBody alone. Empty input fails every
    // decoder the same way. An alias counts as the field itself: email plus email_address is a
    // duplicate `email`.
    const Case cases[] = {
        {R"({"access_token":"a","refresh_token":"r"})", "ok", "ok", "missing field `device_code`", "ok",
         "missing field `error`"},
        {R"({"access_token":"a"})", missing_refresh, "ok", "missing field `device_code`", "ok", "missing field `error`"},
        {R"({"access_token":"a","refresh_token":null})", "invalid type: null, expected a string", "ok",
         "missing field `device_code`", "ok", "missing field `error`"},
        {R"({"access_token":"a","refresh_token":"r","expires_in":-5})", "ok", "ok",
         "invalid value: integer `-5`, expected u64", "ok", "missing field `error`"},
        {R"({"access_token":"a","refresh_token":"r","expires_in":3600.0})",
         "invalid type: floating point `3600.0`, expected i64", "invalid type: floating point `3600.0`, expected i64",
         "invalid type: floating point `3600.0`, expected u64", "ok", "missing field `error`"},
        {R"({"access_token":"a","refresh_token":"r","expires_in":"3600"})",
         "invalid type: string \"3600\", expected i64", "invalid type: string \"3600\", expected i64",
         "invalid type: string \"3600\", expected u64", "ok", "missing field `error`"},
        {R"(["a","r",60])", "ok", "ok", "invalid type: integer `60`, expected a string", "trailing characters",
         "trailing characters"},
        {R"(["a"])", "invalid length 1, expected struct TokenResponse with 3 elements",
         "invalid length 1, expected struct OIDCTokenResponse with 3 elements",
         "invalid length 1, expected struct DeviceAuthorizationResponse with 6 elements",
         "invalid length 1, expected struct UserInfo with 2 elements", "ok"},
        {R"("text")", "invalid type: string \"text\", expected struct TokenResponse",
         "invalid type: string \"text\", expected struct OIDCTokenResponse",
         "invalid type: string \"text\", expected struct DeviceAuthorizationResponse",
         "invalid type: string \"text\", expected struct UserInfo", "invalid type: string \"text\", expected struct ErrBody"},
        {"", "EOF while parsing a value", "EOF while parsing a value", "EOF while parsing a value",
         "EOF while parsing a value", "EOF while parsing a value"},
        // The object is judged whole before what follows it.
        {R"({"error":"slow_down","error_description":"x"} x)", "missing field `access_token`",
         "missing field `access_token`", "missing field `device_code`", "trailing characters", "trailing characters"},
        {R"({"device_code":"d","user_code":"u","verification_uri":"v","expires_in":600})", "missing field `access_token`",
         "missing field `access_token`", "ok", "ok", "missing field `error`"},
        {R"({"device_code":"d","user_code":"u","verification_uri":"v","expires_in":-5})", "missing field `access_token`",
         "missing field `access_token`", "invalid value: integer `-5`, expected u64", "ok", "missing field `error`"},
        {R"({"device_code":"d","user_code":"u","verification_uri":"v"})", "missing field `access_token`",
         "missing field `access_token`", "missing field `expires_in`", "ok", "missing field `error`"},
        {R"({"email":"a@x","email_address":"b@x"})", "missing field `access_token`", "missing field `access_token`",
         "missing field `device_code`", "duplicate field `email`", "missing field `error`"},
    };
    // Each decoder runs in its own lambda, so one throwing does not skip the others; the body is
    // streamed as the failure label.
    for (const auto& c : cases) {
        EXPECT_EQ(outcome([&] { parse_token_response(c.body); }), c.token) << c.body;
        EXPECT_EQ(outcome([&] { parse_oidc_token_response(c.body); }), c.oidc) << c.body;
        EXPECT_EQ(outcome([&] { parse_device_authorization_response(c.body); }), c.device) << c.body;
        EXPECT_EQ(outcome([&] { parse_user_info(c.body); }), c.user) << c.body;
        EXPECT_EQ(outcome([&] { parse_err_body(c.body); }), c.err) << c.body;
    }
}

// Both emailAddress and email_address fill email. Names are case-sensitive, so "Email" is ignored
// rather than rejected. Unknown members such as "x" in the error body are skipped.
TEST(AuthRecords, UserInfoAliasesAndCase) {
    EXPECT_EQ(parse_user_info(R"({"emailAddress":"a@x"})").email, "a@x");
    EXPECT_EQ(parse_user_info(R"({"email_address":"b@x"})").email, "b@x");
    EXPECT_EQ(parse_user_info(R"({"Email":"c@x"})").email, std::nullopt);
    EXPECT_EQ(parse_user_info(R"({"userName":"u"})").username, "u");
    EXPECT_EQ(parse_err_body(R"({"error":"slow_down","x":1})").error, "slow_down");
    // interval and verification_uri_complete are optional and stay empty when absent.
    auto device = parse_device_authorization_response(R"({"device_code":"d","user_code":"u","verification_uri":"v","expires_in":600})");
    EXPECT_EQ(device.interval, std::nullopt);
    EXPECT_EQ(device.verification_uri_complete, std::nullopt);
}

TEST(AuthRecords, CurrentUserCall) {
    FakeBackend backend;
    ApiClient client = new_api_client(backend.base_url(), 5, "");
    backend.on("GET", "/auth/me", FakeReply::json(R"({"email":"me@x","username":"me"})"));
    UserInfo me = api_get_me(client, "tok");
    EXPECT_EQ(me.email, "me@x");
    auto req = backend.last_request();
    // The token goes out as a Bearer Authorization header, and with no workspace given no
    // X-Workspace-ID header is sent.
    EXPECT_EQ(req.header("Authorization"), "Bearer tok");
    EXPECT_FALSE(req.has_header("X-Workspace-ID"));

    // An empty object still decodes, since UserInfo requires no fields; email stays empty.
    backend.on("GET", "/auth/me", FakeReply::json("{}"));
    EXPECT_EQ(api_get_me(client, "tok").email, std::nullopt);

    // An array is valid JSON but not a UserInfo, and the client reports that as a network error
    // about decoding the body.
    backend.on("GET", "/auth/me", FakeReply::json("[]"));
    try {
        api_get_me(client, "tok");
        ADD_FAILURE() << "an array decoded";
    } catch (const ClientError& e) {
        EXPECT_EQ(e.text(), "Network error: error decoding response body");
    }

    // A 401 becomes a TokenExpired client error even though the body would decode.
    backend.on("GET", "/auth/me", FakeReply::json("{}", 401));
    try {
        api_get_me(client, "tok");
        ADD_FAILURE() << "401 passed";
    } catch (const ClientError& e) {
        EXPECT_EQ(e.kind(), ClientError::Kind::TokenExpired);
    }
}

}  // namespace
}  // namespace vantrel::api
