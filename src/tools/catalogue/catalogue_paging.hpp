#pragma once
// The paging pair `limit` / `offset` that the catalogue list tools share: the descriptions their
// input schemas publish, the values a call works with, and the page cut out of a whole list by
// the tools whose backend call answers everything at once.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vantrel::tools {

inline constexpr std::string_view kLimitDoc = R"(Max results to return (default 50, max 200).)";
inline constexpr std::string_view kOffsetDoc = R"(Offset for pagination (default 0).)";

inline constexpr std::uint32_t kDefaultLimit = 50;
inline constexpr std::uint32_t kMaxLimit = 200;

// The effective values: the limit 50 when absent and at most 200 (0 stays 0), the offset 0 when
// absent and unbounded.
struct Page {
    std::uint32_t limit = kDefaultLimit;
    std::uint32_t offset = 0;
};

inline Page effective_page(std::optional<std::uint32_t> limit, std::optional<std::uint32_t> offset) {
    return Page{std::min(limit.value_or(kDefaultLimit), kMaxLimit), offset.value_or(0)};
}

// The records at positions offset to offset + limit - 1 of `list`, as far as they exist, in their
// order; the others are released. The kept records are moved, in the list's own storage.
template <class T>
std::vector<T> cut_page(std::vector<T> list, Page page) {
    const std::size_t first = std::min<std::size_t>(page.offset, list.size());
    const std::size_t kept = std::min<std::size_t>(page.limit, list.size() - first);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(first + kept), list.end());
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(first));
    return list;
}

}  // namespace vantrel::tools
