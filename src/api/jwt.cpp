#include "api/jwt.hpp"

#include <nlohmann/json.hpp>

#include <array>

#include "app/error.hpp"
#include "serde/decode.hpp"

namespace vantrel::api {
namespace {

enum class JwsAlgorithm { HS256, HS384, HS512, ES256, ES384, RS256, RS384, RS512, PS256, PS384, PS512, EdDSA };

// The JWS header: `alg` must name a known algorithm; the other registered members, when present,
// must have their registered types.
struct JwsHeader {
    JwsAlgorithm alg = JwsAlgorithm::HS256;
    std::optional<std::string> typ;
    std::optional<std::string> cty;
    std::optional<std::string> jku;
    std::optional<nlohmann::json> jwk;
    std::optional<std::string> kid;
    std::optional<std::string> x5u;
    std::optional<std::vector<std::string>> x5c;
    std::optional<std::string> x5t;
    std::optional<std::string> x5t_s256;
};

// The registered claims, read a second time: a claim among them given twice fails the token.
struct RegisteredClaims {
    std::optional<nlohmann::json> exp;
    std::optional<nlohmann::json> nbf;
    std::optional<nlohmann::json> sub;
    std::optional<nlohmann::json> iss;
    std::optional<nlohmann::json> aud;
};

}  // namespace
}  // namespace vantrel::api

template <>
inline const auto vantrel::serde::describe<vantrel::api::JwsAlgorithm> = vantrel::serde::enumeration<vantrel::api::JwsAlgorithm>(
    "Algorithm", {{api::JwsAlgorithm::HS256, "HS256", "HS256"}, {api::JwsAlgorithm::HS384, "HS384", "HS384"},
                  {api::JwsAlgorithm::HS512, "HS512", "HS512"}, {api::JwsAlgorithm::ES256, "ES256", "ES256"},
                  {api::JwsAlgorithm::ES384, "ES384", "ES384"}, {api::JwsAlgorithm::RS256, "RS256", "RS256"},
                  {api::JwsAlgorithm::RS384, "RS384", "RS384"}, {api::JwsAlgorithm::RS512, "RS512", "RS512"},
                  {api::JwsAlgorithm::PS256, "PS256", "PS256"}, {api::JwsAlgorithm::PS384, "PS384", "PS384"},
                  {api::JwsAlgorithm::PS512, "PS512", "PS512"}, {api::JwsAlgorithm::EdDSA, "EdDSA", "EdDSA"}});

template <>
inline const auto vantrel::serde::describe<vantrel::api::JwsHeader> = vantrel::serde::record<vantrel::api::JwsHeader>(
    "Header", serde::field("alg", &api::JwsHeader::alg), serde::field("typ", &api::JwsHeader::typ),
    serde::field("cty", &api::JwsHeader::cty), serde::field("jku", &api::JwsHeader::jku),
    serde::field("jwk", &api::JwsHeader::jwk), serde::field("kid", &api::JwsHeader::kid),
    serde::field("x5u", &api::JwsHeader::x5u), serde::field("x5c", &api::JwsHeader::x5c),
    serde::field("x5t", &api::JwsHeader::x5t), serde::field("x5t#S256", &api::JwsHeader::x5t_s256));

template <>
inline const auto vantrel::serde::describe<vantrel::api::JwtClaims> = vantrel::serde::record<vantrel::api::JwtClaims>(
    "JwtClaims", serde::field("sub", &api::JwtClaims::sub), serde::field("email", &api::JwtClaims::email),
    serde::field("exp", &api::JwtClaims::exp));

template <>
inline const auto vantrel::serde::describe<vantrel::api::RegisteredClaims> =
    vantrel::serde::record<vantrel::api::RegisteredClaims>(
        "ClaimsForValidation", serde::field("exp", &api::RegisteredClaims::exp),
        serde::field("nbf", &api::RegisteredClaims::nbf), serde::field("sub", &api::RegisteredClaims::sub),
        serde::field("iss", &api::RegisteredClaims::iss), serde::field("aud", &api::RegisteredClaims::aud));

namespace vantrel::api {
namespace {

struct ReaderError {
    std::string message;
};

// Base64url without padding; a character outside the alphabet or non-zero unused bits fail.
std::string base64url_decode(std::string_view text) {
    auto value_of = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '-') return 62;
        if (c == '_') return 63;
        return -1;
    };
    if (text.size() % 4 == 1) throw ReaderError{"Base64 error: invalid length"};
    std::string out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t bits = 0;
    int count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        int v = value_of(text[i]);
        if (v < 0) throw ReaderError{"Base64 error: invalid byte at offset " + std::to_string(i)};
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    if (count > 0 && (bits & ((1u << count) - 1)) != 0) throw ReaderError{"Base64 error: invalid last symbol"};
    return out;
}

template <class T>
T read_json(std::string_view bytes) {
    try {
        return serde::from_text<T>(bytes);
    } catch (const serde::DecodeError& e) {
        throw ReaderError{"JSON error: " + e.text()};
    }
}

}  // namespace

JwtClaims decode_jwt_claims(std::string_view token) {
    try {
        auto last = token.rfind('.');
        if (last == std::string_view::npos || last == 0) throw ReaderError{"InvalidToken"};
        auto middle = token.rfind('.', last - 1);
        if (middle == std::string_view::npos) throw ReaderError{"InvalidToken"};
        std::string_view header = token.substr(0, middle);
        std::string_view payload = token.substr(middle + 1, last - middle - 1);

        (void)read_json<JwsHeader>(base64url_decode(header));
        std::string claims_json = base64url_decode(payload);
        JwtClaims claims = read_json<JwtClaims>(claims_json);
        // The token is not verified, so its audience is not judged either: whatever `aud` holds,
        // the claims are read.
        (void)read_json<RegisteredClaims>(claims_json);
        return claims;
    } catch (const ReaderError& e) {
        throw Error::with_context("decoding JWT claims", e.message);
    }
}

}  // namespace vantrel::api
