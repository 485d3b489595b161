#pragma once
// Composing a tool's answer document member by member, for answers whose keys come and go by
// rules of their own: values go in through their record descriptions (so a float keeps its
// shortest single-precision form and an absent optional is null), and the document is written
// pretty-printed in insertion order (pretty, toolkit/tool.hpp). Also the start of the web links
// that answers carry.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "api/client.hpp"
#include "serde/write.hpp"

namespace vantrel::state {
struct AppState;
}

namespace vantrel::toolkit {

using Answer = nlohmann::ordered_json;

// Sets member `key` of `answer` to `value` written as its description says.
template <class T>
void put(Answer& answer, std::string_view key, const T& value) {
    serde::to_value(answer[std::string(key)], value);
}

// The configured base URL with every trailing "/" removed: the start of the web links. (Requests
// go to the base as configured.)
std::string_view web_base(const state::AppState& state);

// Refuses, with api::InvalidId, an id that could not stand as one path segment ("invalid
// {field}: must be a non-empty id"), before anything else happens.
inline void require_path_id(std::string_view field, std::string_view id) { (void)api::path("{}", {{field, id}}); }

// A status filter as the effort list is asked with it: exactly "running" becomes "active";
// anything else, the empty text included, is sent as given; absent stays absent.
inline std::optional<std::string> normalize_status_filter(const std::optional<std::string>& status) {
    if (status && *status == "running") return std::string("active");
    return status;
}

}  // namespace vantrel::toolkit
