#pragma once
// The paging pair `limit` / `offset` that the catalogue list tools share: the descriptions their
// input schemas publish. The defaults these texts announce are applied by the bodies.

#include <string_view>

namespace vantrel::tools {

inline constexpr std::string_view kLimitDoc = R"(Max results to return (default 50, max 200).)";
inline constexpr std::string_view kOffsetDoc = R"(Offset for pagination (default 0).)";

}  // namespace vantrel::tools
