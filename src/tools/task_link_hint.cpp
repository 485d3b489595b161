/*
 * Provides two helpers for the tools that create artifacts. One lists a stage's in-progress agent
 * tasks, fetched from the backend and filtered in list order. The other pulls the url out of a
 * platform_ref or external_link artifact's JSON content. Both answer with an empty optional rather
 * than an error.
 */
#include "tools/task_link_hint.hpp"

#include "api/tasks.hpp"
#include "app/log.hpp"
#include "app/state.hpp"

namespace vantrel::tools {

std::optional<std::vector<TaskLinkCandidate>> build_task_link_hint(const app::AppState& state, const api::Auth& auth,
                                                                   std::string_view stage_id) {
    std::vector<api::Task> tasks;
    try {
        tasks = api::fetch_stage_tasks(state.api_client, auth, stage_id);
    } catch (const api::ClientError& e) {
        log::warn(log::kTarget, "task_link_hint: list_stage_tasks failed; omitting hint",
                  {{"error", e.text()}, {"stage_id", std::string(stage_id)}});
        return std::nullopt;
    } catch (const api::InvalidId& e) {
        log::warn(log::kTarget, "task_link_hint: list_stage_tasks failed; omitting hint",
                  {{"error", e.what()}, {"stage_id", std::string(stage_id)}});
        return std::nullopt;
    }
    std::vector<TaskLinkCandidate> candidates;
    for (const auto& task : tasks) {
        // Checked at the top of each pass: once five are kept, the next task ends the loop. With
        // eight qualifying tasks the result is the first five.
        if (candidates.size() == kMaxTaskLinkCandidates) break;
        if (task.workforce_type == "agent" && task.status == "in_progress")
            candidates.push_back(TaskLinkCandidate{task.id, task.title});
    }
    // Turns an empty list into nullopt, so a hint that is present never holds an empty vector.
    if (candidates.empty()) return std::nullopt;
    return candidates;
}

std::optional<std::string> external_url_from_artifact_content(const std::optional<std::string>& artifact_kind,
                                                              const std::optional<nlohmann::json>& content) {
    // Any other kind, or no kind at all, gives nothing before the content is examined.
    if (!artifact_kind || (*artifact_kind != "platform_ref" && *artifact_kind != "external_link")) return std::nullopt;
    if (!content || !content->is_object()) return std::nullopt;
    const auto url = content->find("url");
    if (url == content->end() || !url->is_string()) return std::nullopt;
    return url->get<std::string>();
}

}  // namespace vantrel::tools
