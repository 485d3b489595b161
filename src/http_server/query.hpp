#pragma once
// Query strings read as form data: "name=value" pairs separated by "&", "+" read as a blank,
// percent escapes decoded (a malformed escape is kept as it stands), a name without "=" given
// with the empty value, empty pieces skipped.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vantrel::http_server {

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

QueryPairs parse_query(std::string_view query);

// The value of the last pair named `name`; absent when there is none.
std::optional<std::string> last_query_value(const QueryPairs& pairs, std::string_view name);

}  // namespace vantrel::http_server
