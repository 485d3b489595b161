#pragma once
// The schema's history: an ordered, fixed list of migrations, versions 1 to 8. Each SQL text may
// hold several statements separated by semicolons. A migration is never edited once released;
// a change to the schema is a new migration at the end of the list.

#include <cstdint>
#include <span>
#include <string_view>

namespace vantrel::db {

struct Migration {
    std::int64_t version;
    std::string_view sql;
};

// Every migration in ascending version order.
std::span<const Migration> migrations();

}  // namespace vantrel::db
