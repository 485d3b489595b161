#pragma once
// Helpers of the tools that create artifacts in a stage: the in-progress agent tasks an answer
// offers as the likely producer of a new artifact, and the outside address an artifact stands for.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/client.hpp"
#include "serde/describe.hpp"

namespace vantrel::app {
struct AppState;
}

namespace vantrel::tools {

// A task that may have produced an artifact just made.
struct TaskLinkCandidate {
    std::string id;
    std::string title;
};
inline auto describe(serde::of<TaskLinkCandidate>) {
    return serde::record<TaskLinkCandidate>("TaskLinkCandidate", serde::field("id", &TaskLinkCandidate::id),
                                            serde::field("title", &TaskLinkCandidate::title));
}

inline constexpr std::size_t kMaxTaskLinkCandidates = 5;

// The stage's tasks whose workforce is "agent" and whose status is "in_progress", in the order
// the backend lists them, at most five; nothing when none qualifies. A failed task list is
// logged as a warning and gives nothing: it never fails the caller.
std::optional<std::vector<TaskLinkCandidate>> build_task_link_hint(const app::AppState& state, const api::Auth& auth,
                                                                   std::string_view stage_id);

// The `url` of an artifact's content when the kind is "platform_ref" or "external_link", the
// content is an object and its `url` a string; nothing otherwise.
std::optional<std::string> external_url_from_artifact_content(const std::optional<std::string>& artifact_kind,
                                                              const std::optional<nlohmann::json>& content);

}  // namespace vantrel::tools
