/*
 * Reads the claims of a JSON Web Token without checking its signature. The token is split at its
 * last two dots, and the header and payload are base64url-decoded. The header only has to read as
 * a JwsHeader. The payload is read once into JwtClaims and once more into RegisteredClaims. Every
 * decoding or JSON failure travels as a ReaderError and leaves decode_jwt_claims as a
 * vantrel::Error with context.
 */
#include "api/jwt.hpp"

#include <nlohmann/json.hpp>

#include <array>

#include "core/error.hpp"
#include "serde/decode.hpp"

namespace vantrel::api {

// The claims this program reads from an access token.
inline auto describe(serde::of<JwtClaims>) {
    // The JSON members sub, email and exp fill the three JwtClaims fields of the same names.
    return serde::record<JwtClaims>("JwtClaims", serde::field("sub", &JwtClaims::sub),
                                    serde::field("email", &JwtClaims::email), serde::field("exp", &JwtClaims::exp));
}

namespace {

enum class JwsAlgorithm { HS256, HS384, HS512, ES256, ES384, RS256, RS384, RS512, PS256, PS384, PS512, EdDSA };
inline auto describe(serde::of<JwsAlgorithm>) {
    // Each algorithm is read from its registered name, so an alg naming none of these twelve fails
    // the header.
    return serde::enumeration<JwsAlgorithm>(
        "Algorithm", {{JwsAlgorithm::HS256, "HS256", "HS256"}, {JwsAlgorithm::HS384, "HS384", "HS384"},
                      {JwsAlgorithm::HS512, "HS512", "HS512"}, {JwsAlgorithm::ES256, "ES256", "ES256"},
                      {JwsAlgorithm::ES384, "ES384", "ES384"}, {JwsAlgorithm::RS256, "RS256", "RS256"},
                      {JwsAlgorithm::RS384, "RS384", "RS384"}, {JwsAlgorithm::RS512, "RS512", "RS512"},
                      {JwsAlgorithm::PS256, "PS256", "PS256"}, {JwsAlgorithm::PS384, "PS384", "PS384"},
                      {JwsAlgorithm::PS512, "PS512", "PS512"}, {JwsAlgorithm::EdDSA, "EdDSA", "EdDSA"}});
}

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
inline auto describe(serde::of<JwsHeader>) {
    return serde::record<JwsHeader>(
        "Header", serde::field("alg", &JwsHeader::alg), serde::field("typ", &JwsHeader::typ),
        serde::field("cty", &JwsHeader::cty), serde::field("jku", &JwsHeader::jku),
        serde::field("jwk", &JwsHeader::jwk), serde::field("kid", &JwsHeader::kid),
        serde::field("x5u", &JwsHeader::x5u), serde::field("x5c", &JwsHeader::x5c),
        serde::field("x5t", &JwsHeader::x5t), serde::field("x5t#S256", &JwsHeader::x5t_s256));
}

// The registered claims, read a second time: a claim among them given twice fails the token.
struct RegisteredClaims {
    std::optional<nlohmann::json> exp;
    std::optional<nlohmann::json> nbf;
    std::optional<nlohmann::json> sub;
    std::optional<nlohmann::json> iss;
    std::optional<nlohmann::json> aud;
};
inline auto describe(serde::of<RegisteredClaims>) {
    return serde::record<RegisteredClaims>(
        "ClaimsForValidation", serde::field("exp", &RegisteredClaims::exp),
        serde::field("nbf", &RegisteredClaims::nbf), serde::field("sub", &RegisteredClaims::sub),
        serde::field("iss", &RegisteredClaims::iss), serde::field("aud", &RegisteredClaims::aud));
}

// Carries a decoding failure inside this file until decode_jwt_claims turns it into a
// vantrel::Error.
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
    // Four characters give three bytes. A leftover of one character holds only 6 bits and cannot
    // form a byte, while leftovers of two or three characters give one or two bytes.
    if (text.size() % 4 == 1) throw ReaderError{"Base64 error: invalid length"};
    std::string out;
    out.reserve(text.size() * 3 / 4);
    std::uint32_t bits = 0;
    int count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        int v = value_of(text[i]);
        if (v < 0) throw ReaderError{"Base64 error: invalid byte at offset " + std::to_string(i)};
        // Bits are shifted in six at a time, and only the low `count` bits are still pending, so
        // bits pushed past 32 are lost harmlessly. For example, "QQ" gives 16, then 16<<6|16 =
        // 1040 with count 12, so the byte (1040>>4)&0xFF = 65 ('A') is emitted and 4 bits remain.
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    // The bits left over after the last byte must be zero, which gives each byte string a single
    // encoding. In the "QQ" example the remaining 4 bits of 1040 are 0, so it passes.
    if (count > 0 && (bits & ((1u << count) - 1)) != 0) throw ReaderError{"Base64 error: invalid last symbol"};
    return out;
}

template <class T>
T read_json(std::string_view bytes) {
    try {
        return serde::from_text<T>(bytes);
    } catch (const serde::DecodeError& e) {
        // Keeps serde's text behind a fixed prefix, so the caller sees that JSON reading failed
        // rather than base64.
        throw ReaderError{"JSON error: " + e.text()};
    }
}

}  // namespace

JwtClaims decode_jwt_claims(std::string_view token) {
    try {
        auto last = token.rfind('.');
        // A token needs at least two dots. A dot at position 0 is rejected here, before last - 1
        // could wrap around.
        if (last == std::string_view::npos || last == 0) throw ReaderError{"InvalidToken"};
        auto middle = token.rfind('.', last - 1);
        if (middle == std::string_view::npos) throw ReaderError{"InvalidToken"};
        // With more than two dots, the extra ones stay in the header, whose decoding then fails on
        // '.'. The part after the last dot is never decoded.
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
