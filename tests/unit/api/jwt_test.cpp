// Reading the access token's claims.

#include <gtest/gtest.h>

#include "api/jwt.hpp"
#include "core/error.hpp"

namespace vantrel::api {
namespace {

// Encodes bytes as unpadded base64url by buffering bits. Each byte shifts in eight bits, each full
// six-bit group emits one character, and any leftover bits are zero-filled into one final
// character. For "a" (97, bits 01100001), the loop emits 011000 = 24 ("Y") and the tail emits
// 010000 = 16 ("Q"), giving "YQ". Only the low bits of the unsigned buffer are read, so bits
// pushed out of the top do not matter.
std::string b64url(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : bytes) {
        bits = (bits << 8) | static_cast<unsigned char>(c);
        count += 8;
        while (count >= 6) {
            count -= 6;
            out += kAlphabet[(bits >> count) & 63];
        }
    }
    if (count > 0) out += kAlphabet[(bits << (6 - count)) & 63];
    return out;
}

// The signature is appended as given, not encoded, so a case can pass an empty or non-base64url
// signature.
std::string token(std::string_view header, std::string_view payload, std::string_view signature = "sig") {
    return b64url(header) + "." + b64url(payload) + "." + std::string(signature);
}

const std::string kHs256 = R"({"alg":"HS256","typ":"JWT"})";

// Only the token's shape is checked. An empty or junk signature, an old or negative exp, another
// algorithm with unknown header members, and any aud value all still decode, and other claims are
// skipped even when their types are odd.
TEST(JwtClaims, ReadsClaimsWithoutVerifying) {
    struct Case {
        std::string token;
        JwtClaims expected;
    };
    const Case cases[] = {
        {token(kHs256, R"({"sub":"u1","email":"a@x","exp":4102444800})"), {"u1", "a@x", 4102444800}},
        {token(kHs256, R"({"sub":"u1","email":"a@x","exp":1})", ""), {"u1", "a@x", 1}},  // expired, no signature
        {token(kHs256, R"({"sub":"u1","email":null})", "garbage!"), {"u1", std::nullopt, std::nullopt}},
        {token(kHs256, R"({"exp":-5,"iat":"x","iss":3,"nbf":{}})"), {std::nullopt, std::nullopt, -5}},
        {token(R"({"alg":"EdDSA","kid":"k1","unknown":[1]})", R"({"sub":"s"})"), {"s", std::nullopt, std::nullopt}},
        // The audience is not judged: whatever it holds, the claims are read.
        {token(kHs256, R"({"sub":"s","aud":"vantrel"})"), {"s", std::nullopt, std::nullopt}},
        {token(kHs256, R"({"sub":"s","aud":["a","b"]})"), {"s", std::nullopt, std::nullopt}},
        {token(kHs256, R"({"sub":"s","aud":[]})"), {"s", std::nullopt, std::nullopt}},
        {token(kHs256, R"({"sub":"s","aud":7})"), {"s", std::nullopt, std::nullopt}},
    };
    for (const auto& c : cases) {
        // Error is caught for each case, so one bad token is reported with its full report and the
        // loop goes on to the remaining cases.
        try {
            EXPECT_EQ(decode_jwt_claims(c.token), c.expected) << c.token;
        } catch (const Error& e) {
            ADD_FAILURE() << c.token << ": " << e.report();
        }
    }
}

// Whichever step refuses the token, the result is one Error with the same message and exactly one
// cause beneath it.
TEST(JwtClaims, MalformedTokensFailWithOneContext) {
    const std::string payload = R"({"sub":"s"})";
    // The refused shapes are a wrong number of parts, "=" padding, alg none or no alg, a
    // non-string kid, an exp that is not an integer within signed 64-bit range
    // (9223372036854775808 is one past it), a non-string sub, a repeated claim, non-JSON or
    // trailing text, and non-zero leftover bits in the last character.
    const std::string cases[] = {
        "nodots",
        "one.dot",
        token(kHs256, payload) + ".extra",                        // the dot left in the header part
        b64url(kHs256) + "=." + b64url(payload) + ".s",           // padding in the header
        b64url(kHs256) + "." + b64url(payload) + "==.s",          // padding in the payload
        token(R"({"alg":"none"})", payload),
        token(R"({"typ":"JWT"})", payload),
        token(R"({"alg":"HS256","kid":5})", payload),
        token(kHs256, R"({"exp":1.5})"),
        token(kHs256, R"({"exp":1e3})"),
        token(kHs256, R"({"exp":"100"})"),
        token(kHs256, R"({"exp":9223372036854775808})"),
        token(kHs256, R"({"sub":1})"),
        token(kHs256, R"({"sub":"a","sub":"b"})"),
        token(kHs256, R"({"iss":"a","iss":"b"})"),
        token(kHs256, "not json"),
        token(kHs256, R"({"sub":"s"} x)"),
        b64url(kHs256) + ".QR.s",  // non-zero unused bits
    };
    for (const auto& t : cases) {
        try {
            decode_jwt_claims(t);
            // This line is reached only when decoding returned instead of throwing.
            ADD_FAILURE() << "decoded " << t;
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), "decoding JWT claims") << t;
            EXPECT_EQ(e.causes().size(), 1u) << t;
        }
    }
}

}  // namespace
}  // namespace vantrel::api
