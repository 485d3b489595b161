#pragma once
// What the tools that write an artifact version answer, and what they do around the write: the
// written version becomes the working context's active artifact, a task may be suggested to link
// it to, and a refused second canonical candidate is answered with guidance.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/artifacts.hpp"
#include "api/client.hpp"
#include "serde/describe.hpp"
#include "state/app_state.hpp"
#include "state/tool_table.hpp"

namespace vantrel::tools {

// An in-progress agent task the written artifact may be linked to.
struct TaskLinkHintEntry {
    std::string id;
    std::string title;
};
inline auto describe(serde::of<TaskLinkHintEntry>) {
    return serde::record<TaskLinkHintEntry>("TaskLinkHintEntry",
                                            serde::field("id", &TaskLinkHintEntry::id),
                                            serde::field("title", &TaskLinkHintEntry::title));
}

// The answer of create_artifact, update_artifact, upload_artifact and republish_canonical. The
// artifact members are the backend's (absent: null); the task members and external_url are left
// out when absent; vantrel_url comes last.
struct ArtifactWriteOutput {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> artifact_kind;
    std::optional<std::string> artifact_label;
    std::optional<std::string> artifact_family_id;
    std::optional<bool> is_canonical;
    std::optional<std::string> review_status;
    bool active_artifact_updated = true;
    std::optional<std::string> linked_task_id;
    std::optional<std::string> link_error;
    std::optional<std::vector<TaskLinkHintEntry>> task_link_hint;
    std::optional<std::string> external_url;
    std::string vantrel_url;
};
inline auto describe(serde::of<ArtifactWriteOutput>) {
    return serde::record<ArtifactWriteOutput>(
        "ArtifactWriteOutput",
        serde::field("id", &ArtifactWriteOutput::id),
        serde::field("name", &ArtifactWriteOutput::name),
        serde::field("artifact_kind", &ArtifactWriteOutput::artifact_kind),
        serde::field("artifact_label", &ArtifactWriteOutput::artifact_label),
        serde::field("artifact_family_id", &ArtifactWriteOutput::artifact_family_id),
        serde::field("is_canonical", &ArtifactWriteOutput::is_canonical),
        serde::field("review_status", &ArtifactWriteOutput::review_status),
        serde::field("active_artifact_updated", &ArtifactWriteOutput::active_artifact_updated),
        serde::field("linked_task_id", &ArtifactWriteOutput::linked_task_id).skip_if_absent(),
        serde::field("link_error", &ArtifactWriteOutput::link_error).skip_if_absent(),
        serde::field("task_link_hint", &ArtifactWriteOutput::task_link_hint).skip_if_absent(),
        serde::field("external_url", &ArtifactWriteOutput::external_url).skip_if_absent(),
        serde::field("vantrel_url", &ArtifactWriteOutput::vantrel_url));
}

// The answer for a version the backend wrote into `effort_id`: its members, its web link from
// `base_url` and its outside address; no task members.
ArtifactWriteOutput artifact_write_output(const api::Artifact& artifact, std::string_view base_url,
                                          std::string_view effort_id);

// Makes the written version the active artifact (its name, or none); nothing else changes.
void remember_active_artifact(state::UserContextCell& context, const std::string& artifact_id,
                              const std::optional<std::string>& artifact_name);

// At most five in-progress agent tasks of the stage, in the backend's order; nothing when there
// is none or the task list cannot be read (then a warning is logged).
std::optional<std::vector<TaskLinkHintEntry>> build_task_link_hint(const api::ApiClient& client, const api::Auth& auth,
                                                                   std::string_view stage_id);

// The failure text of an artifact write: a fixed guidance line when the message tells of a second
// pending canonical candidate, else {"error": "<message>"}.
std::string canonical_conflict_error_json(std::string_view message);

}  // namespace vantrel::tools
