#pragma once
// Reading the claims of the backend's access token without verifying it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::api {

struct JwtClaims {
    std::optional<std::string> sub;
    std::optional<std::string> email;
    std::optional<std::int64_t> exp;

    bool operator==(const JwtClaims&) const = default;
};

// Throws vantrel::Error "decoding JWT claims" over the reader's own error. Neither the signature
// nor any time or audience claim is checked.
JwtClaims decode_jwt_claims(std::string_view token);

}  // namespace vantrel::api
