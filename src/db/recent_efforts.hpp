#pragma once
// Which efforts each user activated in each workspace, and when: the rows of
// effort_last_accessed. The caller holds the database mutex; nothing here locks.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"

namespace vantrel::db {

// How many efforts load_recent_efforts returns at most.
inline constexpr std::int64_t kRecentEffortsLimit = 5;

struct RecentEffortRow {
    std::string effort_id;
    std::optional<std::string> effort_name;
    std::int64_t accessed_at = 0;  // Unix seconds

    bool operator==(const RecentEffortRow&) const = default;
};

// Records an activation now (the system clock in whole Unix seconds). A repeated activation of
// the same effort keeps one row and overwrites its name (with NULL too) and time.
// Errors: the SqliteError itself.
void record_effort_access(Connection& connection, std::string_view workspace_id, std::string_view user_email,
                          std::string_view effort_id, const std::optional<std::string>& effort_name);

// The user's most recently activated efforts in the workspace, newest first, at most five.
// Errors: the SqliteError itself when preparing or binding fails; "reading effort_last_accessed
// row" over the SQLite error when stepping or reading a row fails.
std::vector<RecentEffortRow> load_recent_efforts(Connection& connection, std::string_view workspace_id,
                                                 std::string_view user_email);

}  // namespace vantrel::db
