/*
 * Turns backend artifact and stage records into the rows, labels and links the artifact tools
 * return, and formats the failure of an unreadable upload. Each collector takes its vector by
 * value and moves strings out of its elements, so fields still needed later are read or copied
 * first. The next-stage list takes two calls: collect_broadcast_stage_views filters, then
 * sort_broadcast_rows_by_order orders what it kept.
 */
#include "tools/artifacts/artifact_views.hpp"

#include <algorithm>
#include <system_error>
#include <limits>

#include <fmt/format.h>

#include "platform/unicode_text.hpp"

namespace vantrel::tools {

using toolkit::ToolError;

std::string artifact_link_url(std::string_view base_url, std::string_view effort_id, std::string_view artifact_ref) {
    while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
    return fmt::format("{}/efforts/{}#artifact-{}", base_url, effort_id, artifact_ref);
}

std::string artifact_link_url(std::string_view base_url, std::string_view effort_id, const api::Artifact& artifact) {
    // Every version of a family shares one anchor: family "f1" with id "a3" gives "#artifact-f1".
    return artifact_link_url(base_url, effort_id, artifact.artifact_family_id.value_or(artifact.id));
}

std::optional<std::string> external_url_from_artifact_content(const std::optional<std::string>& artifact_kind,
                                                              const std::optional<nlohmann::json>& content_ref) {
    if (!artifact_kind || (*artifact_kind != "platform_ref" && *artifact_kind != "external_link")) return std::nullopt;
    if (!content_ref || !content_ref->is_object()) return std::nullopt;
    auto url = content_ref->find("url");
    // Checking is_string before get means a numeric or null "url" yields nothing instead of
    // throwing.
    if (url == content_ref->end() || !url->is_string()) return std::nullopt;
    return url->get<std::string>();
}

std::optional<std::string> version_label(std::optional<std::int64_t> edit_number,
                                         std::optional<std::int64_t> total_versions,
                                         std::optional<std::int64_t> internal_version) {
    // The long form needs both parts: edit 2 of 5 gives "v2 of 5", but edit 2 with no total and
    // internal 7 gives "v7".
    if (edit_number && total_versions) return fmt::format("v{} of {}", *edit_number, *total_versions);
    if (internal_version) return fmt::format("v{}", *internal_version);
    return std::nullopt;
}

std::vector<ArtifactListEntry> collect_artifact_list_entries(std::vector<api::ArtifactSummary> summaries) {
    std::vector<ArtifactListEntry> out;
    out.reserve(summaries.size());
    for (auto& s : summaries) {
        // Worked out before the initializer below moves published_at out of s. Comparing the
        // optional to true treats an absent is_canonical like false.
        const bool pending = s.is_canonical == true && !s.published_at;
        out.push_back(ArtifactListEntry{
            .id = std::move(s.id),
            .name = std::move(s.name),
            .artifact_kind = std::move(s.artifact_kind),
            .artifact_label = std::move(s.artifact_label),
            .artifact_family_id = std::move(s.artifact_family_id),
            .version_label = version_label(s.edit_number, s.total_versions, s.internal_version),
            .is_canonical = s.is_canonical,
            .published_at = std::move(s.published_at),
            .review_status = std::move(s.review_status),
            .pending_broadcast = pending ? std::optional<bool>(true) : std::nullopt,
        });
    }
    return out;
}

namespace {
std::optional<std::string> content_preview(const std::optional<std::string>& kind,
                                           const std::optional<nlohmann::json>& content_ref) {
    // An absent kind compares unequal to "inline_text", so it yields nothing as well.
    if (!content_ref || kind != "inline_text" || !content_ref->is_object()) return std::nullopt;
    auto content = content_ref->find("content");
    if (content == content_ref->end() || !content->is_string()) return std::nullopt;
    // The leading part, limited by kContentPreviewCharacters through platform::first_characters,
    // is copied into an owned string.
    return std::string(platform::first_characters(content->get_ref<const std::string&>(), kContentPreviewCharacters));
}
}  // namespace

std::vector<ArtifactVersionEntry> collect_artifact_version_entries(std::vector<api::Artifact> versions) {
    std::vector<ArtifactVersionEntry> out;
    out.reserve(versions.size());
    for (auto& a : versions) {
        out.push_back(ArtifactVersionEntry{
            .id = std::move(a.id),
            .name = std::move(a.name),
            .artifact_kind = a.artifact_kind,
            .version_label = version_label(a.edit_number, a.total_versions, a.internal_version),
            .is_canonical = a.is_canonical,
            .created_at = std::move(a.created_at),
            .content_preview = content_preview(a.artifact_kind, a.content_ref),
        });
    }
    return out;
}

std::vector<NextStageCandidate> collect_broadcast_stage_views(std::vector<api::StageSummary> stages) {
    std::vector<NextStageCandidate> out;
    for (auto& s : stages) {
        if (s.status != "active" || s.current_artifact_id) continue;
        out.push_back(NextStageCandidate{std::move(s.id), std::move(s.stage_name), s.stage_order});
    }
    return out;
}

void sort_broadcast_rows_by_order(std::vector<NextStageCandidate>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const NextStageCandidate& a, const NextStageCandidate& b) {
        // An absent order counts as the largest int64, so it sorts last, and stable_sort keeps
        // list order among ties: orders [3, none, 1, none] become [1, 3, none, none], with both
        // none rows as listed.
        return a.stage_order.value_or(std::numeric_limits<std::int64_t>::max()) <
               b.stage_order.value_or(std::numeric_limits<std::int64_t>::max());
    });
}

ToolError upload_read_error(std::string_view path, std::string_view reason) {
    return ToolError(fmt::format("Cannot read file '{}': {}", path, reason));
}

// The code is read as an errno value through std::generic_category, and the number is repeated
// after the message.
std::string os_error_text(int code) { return fmt::format("{} (os error {})", std::generic_category().message(code), code); }

}  // namespace vantrel::tools
