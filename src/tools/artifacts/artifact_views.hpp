#pragma once
// The small pure pieces every artifact tool shares: an artifact's web link and outside address,
// the rows of the artifact, version and next-stage lists with their version labels, and the
// failure of an unreadable upload file. None of them calls the backend, locks or fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/artifacts.hpp"
#include "api/stages.hpp"
#include "serde/describe.hpp"
#include "toolkit/tool_error.hpp"

namespace vantrel::tools {

// The base without its trailing "/" characters, "/efforts/", the effort id, "#artifact-" and the
// artifact reference, inserted as they are.
std::string artifact_link_url(std::string_view base_url, std::string_view effort_id, std::string_view artifact_ref);

// The web link of a version the backend returned: anchored at its family, else at itself.
std::string artifact_link_url(std::string_view base_url, std::string_view effort_id, const api::Artifact& artifact);

// The "url" text of a "platform_ref" or "external_link" artifact whose content_ref is an object
// holding a string "url"; nothing otherwise.
std::optional<std::string> external_url_from_artifact_content(const std::optional<std::string>& artifact_kind,
                                                              const std::optional<nlohmann::json>& content_ref);

// "v{edit} of {total}" when both are present, else "v{internal}", else nothing.
std::optional<std::string> version_label(std::optional<std::int64_t> edit_number,
                                         std::optional<std::int64_t> total_versions,
                                         std::optional<std::int64_t> internal_version);

// One row of a stage's artifact list.
struct ArtifactListEntry {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> artifact_kind;
    std::optional<std::string> artifact_label;
    std::optional<std::string> artifact_family_id;
    std::optional<std::string> version_label;
    std::optional<bool> is_canonical;
    std::optional<std::string> published_at;
    std::optional<std::string> review_status;
    // true for a canonical candidate not yet broadcast; never false (left out instead).
    std::optional<bool> pending_broadcast;
};
inline auto describe(serde::of<ArtifactListEntry>) {
    return serde::record<ArtifactListEntry>(
        "ArtifactListEntry",
        serde::field("id", &ArtifactListEntry::id),
        serde::field("name", &ArtifactListEntry::name),
        serde::field("artifact_kind", &ArtifactListEntry::artifact_kind),
        serde::field("artifact_label", &ArtifactListEntry::artifact_label),
        serde::field("artifact_family_id", &ArtifactListEntry::artifact_family_id),
        serde::field("version_label", &ArtifactListEntry::version_label),
        serde::field("is_canonical", &ArtifactListEntry::is_canonical),
        serde::field("published_at", &ArtifactListEntry::published_at),
        serde::field("review_status", &ArtifactListEntry::review_status),
        serde::field("pending_broadcast", &ArtifactListEntry::pending_broadcast).skip_if_absent());
}

// One row per summary, same order, nothing dropped.
std::vector<ArtifactListEntry> collect_artifact_list_entries(std::vector<api::ArtifactSummary> summaries);

// One row of a family's version history.
struct ArtifactVersionEntry {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> artifact_kind;
    std::optional<std::string> version_label;
    std::optional<bool> is_canonical;
    std::optional<std::string> created_at;
    std::optional<std::string> content_preview;
};
inline auto describe(serde::of<ArtifactVersionEntry>) {
    return serde::record<ArtifactVersionEntry>(
        "ArtifactVersionEntry",
        serde::field("id", &ArtifactVersionEntry::id),
        serde::field("name", &ArtifactVersionEntry::name),
        serde::field("artifact_kind", &ArtifactVersionEntry::artifact_kind),
        serde::field("version_label", &ArtifactVersionEntry::version_label),
        serde::field("is_canonical", &ArtifactVersionEntry::is_canonical),
        serde::field("created_at", &ArtifactVersionEntry::created_at),
        serde::field("content_preview", &ArtifactVersionEntry::content_preview));
}

// The characters of an inline text shown as a version's preview.
inline constexpr std::size_t kContentPreviewCharacters = 200;

// One row per version, same order; the preview only for "inline_text" with a string "content".
std::vector<ArtifactVersionEntry> collect_artifact_version_entries(std::vector<api::Artifact> versions);

// A stage an agent may move to after a broadcast.
struct NextStageCandidate {
    std::string stage_id;
    std::optional<std::string> stage_name;
    std::optional<std::int64_t> stage_order;
};
inline auto describe(serde::of<NextStageCandidate>) {
    return serde::record<NextStageCandidate>(
        "NextStageCandidate",
        serde::field("stage_id", &NextStageCandidate::stage_id),
        serde::field("stage_name", &NextStageCandidate::stage_name),
        serde::field("stage_order", &NextStageCandidate::stage_order));
}

// The stages whose status is exactly "active" and that have no current artifact, in list order.
std::vector<NextStageCandidate> collect_broadcast_stage_views(std::vector<api::StageSummary> stages);

// Stable, by stage_order ascending; a row without an order goes after every row with one.
void sort_broadcast_rows_by_order(std::vector<NextStageCandidate>& rows);

// "Cannot read file '{path}': {reason}".
toolkit::ToolError upload_read_error(std::string_view path, std::string_view reason);
// The reason of a failed system call: "{system message} (os error {code})".
std::string os_error_text(int code);

}  // namespace vantrel::tools
