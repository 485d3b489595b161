/*
 * Builds the answer of the artifact-writing tools and the steps taken around a write.
 * artifact_write_output copies the backend's members and the links from artifact_views;
 * remember_active_artifact updates the shared user context; build_task_link_hint reads the stage's
 * tasks and yields no hint on a failed read; canonical_conflict_error_json turns a refused write's
 * message into the tool's error text.
 */
#include "tools/artifacts/artifact_write.hpp"

#include "api/tasks.hpp"
#include "core/log.hpp"
#include "toolkit/tool.hpp"
#include "tools/artifacts/artifact_views.hpp"

namespace vantrel::tools {

using toolkit::error_line;

namespace {
constexpr std::string_view kTarget = "vantrel_tool::tools::efforts";
constexpr std::size_t kMostHints = 5;
}  // namespace

ArtifactWriteOutput artifact_write_output(const api::Artifact& artifact, std::string_view base_url,
                                          std::string_view effort_id) {
    // The three task members start empty; nothing here links a task or builds a hint.
    return ArtifactWriteOutput{
        .id = artifact.id,
        .name = artifact.name,
        .artifact_kind = artifact.artifact_kind,
        .artifact_label = artifact.artifact_label,
        .artifact_family_id = artifact.artifact_family_id,
        .is_canonical = artifact.is_canonical,
        .review_status = artifact.review_status,
        .active_artifact_updated = true,
        .linked_task_id = std::nullopt,
        .link_error = std::nullopt,
        .task_link_hint = std::nullopt,
        .external_url = external_url_from_artifact_content(artifact.artifact_kind, artifact.content_ref),
        .vantrel_url = artifact_link_url(base_url, effort_id, artifact),
    };
}

void remember_active_artifact(state::UserContextCell& context, const std::string& artifact_id,
                              const std::optional<std::string>& artifact_name) {
    // Both members are set in the same write, so an absent name clears the previous artifact's
    // name instead of keeping it.
    context.write([&](state::UserContext& c) {
        c.active_artifact_id = artifact_id;
        c.active_artifact_name = artifact_name;
    });
}

std::optional<std::vector<TaskLinkHintEntry>> build_task_link_hint(const api::ApiClient& client, const api::Auth& auth,
                                                                   std::string_view stage_id) {
    std::vector<api::Task> tasks;
    // Only ClientError and InvalidId are caught; any other exception from the fetch reaches the
    // caller.
    try {
        tasks = api::fetch_stage_tasks(client, auth, stage_id);
    } catch (const api::ClientError& e) {
        log::warn(kTarget, "task_link_hint: list_stage_tasks failed; omitting hint",
                  {{"error", e.text()}, {"stage_id", std::string(stage_id)}});
        return std::nullopt;
    } catch (const api::InvalidId& e) {
        log::warn(kTarget, "task_link_hint: list_stage_tasks failed; omitting hint",
                  {{"error", e.what()}, {"stage_id", std::string(stage_id)}});
        return std::nullopt;
    }
    std::vector<TaskLinkHintEntry> hint;
    for (auto& task : tasks) {
        // Checked before each match, so the scan stops once five hints are held and later tasks
        // are not read.
        if (hint.size() == kMostHints) break;
        // Both tests are exact: an in-progress task of another workforce type, or an agent task in
        // any other status, is skipped.
        if (task.workforce_type == "agent" && task.status == "in_progress")
            hint.push_back(TaskLinkHintEntry{std::move(task.id), std::move(task.title)});
    }
    // An empty list becomes nothing, so skip_if_absent drops task_link_hint from the answer
    // instead of showing [].
    if (hint.empty()) return std::nullopt;
    return hint;
}

std::string canonical_conflict_error_json(std::string_view message) {
    // A substring match, so the phrase may sit anywhere in the backend's message.
    if (message.find("canonical candidate already exists") != std::string_view::npos)
        return R"({"error": "A canonical candidate is already pending for this stage. Call get_stage to see the blocking artifact in pending_canonical, then either call broadcast_artifact to publish it, or call retract_artifact(artifact_id) to demote it back to a draft before creating a revised canonical."})";
    return error_line(message);
}

}  // namespace vantrel::tools
