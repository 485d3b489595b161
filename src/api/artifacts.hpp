#pragma once
// Artifacts of a stage: the backend's version records, its diff of two versions, and the calls
// that list, read, diff, create, upload, republish, broadcast, retract and delete versions.
//
// Every version has its own id; the versions of one artifact share `artifact_family_id`. The
// writers (serde::to_text, serde::to_value) give every member of Artifact and ArtifactSummary in
// declared order, none as null, and `content_ref` whole.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/bodies.hpp"
#include "api/client.hpp"
#include "serde/describe.hpp"

namespace vantrel::api {

// One artifact version in full. `content_ref` holds the content or a reference to it as the
// backend sent it: {"content": text, ...} for "inline_text", {"url": link, ...} for
// "platform_ref" and "external_link".
struct Artifact {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> artifact_kind;
    std::optional<std::string> artifact_label;
    std::optional<std::int64_t> internal_version;
    std::optional<bool> is_canonical;
    std::optional<std::string> published_at;
    std::optional<std::string> review_status;
    std::optional<nlohmann::json> content_ref;
    std::optional<std::string> artifact_family_id;
    std::optional<std::int64_t> edit_number;
    std::optional<std::int64_t> total_versions;
    std::optional<std::string> created_at;
};
inline auto describe(serde::of<Artifact>) {
    return serde::record<Artifact>("Artifact",
        serde::field("id", &Artifact::id),
        serde::field("name", &Artifact::name),
        serde::field("artifact_kind", &Artifact::artifact_kind),
        serde::field("artifact_label", &Artifact::artifact_label),
        serde::field("internal_version", &Artifact::internal_version),
        serde::field("is_canonical", &Artifact::is_canonical),
        serde::field("published_at", &Artifact::published_at),
        serde::field("review_status", &Artifact::review_status),
        serde::field("content_ref", &Artifact::content_ref),
        serde::field("artifact_family_id", &Artifact::artifact_family_id),
        serde::field("edit_number", &Artifact::edit_number),
        serde::field("total_versions", &Artifact::total_versions),
        serde::field("created_at", &Artifact::created_at));
}

// One entry of a stage's artifact list: an Artifact without its content and creation time.
struct ArtifactSummary {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> artifact_kind;
    std::optional<std::string> artifact_label;
    std::optional<std::int64_t> internal_version;
    std::optional<bool> is_canonical;
    std::optional<std::string> published_at;
    std::optional<std::string> review_status;
    std::optional<std::string> artifact_family_id;
    std::optional<std::int64_t> edit_number;
    std::optional<std::int64_t> total_versions;
};
inline auto describe(serde::of<ArtifactSummary>) {
    return serde::record<ArtifactSummary>(
        "ArtifactSummary",
        serde::field("id", &ArtifactSummary::id),
        serde::field("name", &ArtifactSummary::name),
        serde::field("artifact_kind", &ArtifactSummary::artifact_kind),
        serde::field("artifact_label", &ArtifactSummary::artifact_label),
        serde::field("internal_version", &ArtifactSummary::internal_version),
        serde::field("is_canonical", &ArtifactSummary::is_canonical),
        serde::field("published_at", &ArtifactSummary::published_at),
        serde::field("review_status", &ArtifactSummary::review_status),
        serde::field("artifact_family_id", &ArtifactSummary::artifact_family_id),
        serde::field("edit_number", &ArtifactSummary::edit_number),
        serde::field("total_versions", &ArtifactSummary::total_versions));
}

// The backend's comparison of version A with version B.
struct ArtifactDiff {
    std::string artifact_a_id;
    std::string artifact_b_id;
    std::string artifact_family_id;
    std::optional<std::string> artifact_name;
    std::optional<std::string> artifact_kind;
    std::optional<std::vector<std::string>> text_diff;
    std::optional<nlohmann::json> field_delta;
    std::optional<std::string> summary;
};
inline auto describe(serde::of<ArtifactDiff>) {
    return serde::record<ArtifactDiff>("ArtifactDiff",
        serde::field("artifact_a_id", &ArtifactDiff::artifact_a_id),
        serde::field("artifact_b_id", &ArtifactDiff::artifact_b_id),
        serde::field("artifact_family_id", &ArtifactDiff::artifact_family_id),
        serde::field("artifact_name", &ArtifactDiff::artifact_name),
        serde::field("artifact_kind", &ArtifactDiff::artifact_kind),
        serde::field("text_diff", &ArtifactDiff::text_diff),
        serde::field("field_delta", &ArtifactDiff::field_delta),
        serde::field("summary", &ArtifactDiff::summary));
}

// The multipart body of an upload: the parts "name", "file", then "artifact_family_id" and
// "is_canonical" ("true"/"false") only when given. The file name is sent with '"', CR and LF
// percent-encoded.
struct UploadArtifactForm {
    std::string name;
    std::string file_bytes;
    std::string file_name;
    std::string mime_type;
    std::optional<std::string> artifact_family_id;
    std::optional<bool> is_canonical;
};

// Reply bodies; each throws serde::DecodeError.
Artifact deserialize_artifact(std::string_view body);
std::vector<Artifact> deserialize_artifact_list(std::string_view body);
std::vector<ArtifactSummary> deserialize_artifact_summary_list(std::string_view body);
ArtifactDiff deserialize_artifact_diff(std::string_view body);

// True when `text` is a media type: type "/" subtype, each a token, followed by any number of
// `;` parameters name=value (value a token or a quoted string), blanks allowed around ";" and
// nowhere else.
bool is_valid_mime_type(std::string_view text);

// The paths below are under /api/efforts/{effort_id}/stages/{stage_id}.

// GET .../artifacts
std::vector<ArtifactSummary> api_list_stage_artifacts(const ApiClient& client, const Auth& auth,
                                                      std::string_view effort_id, std::string_view stage_id);

// GET .../artifacts/{artifact_id}
Artifact api_get_stage_artifact(const ApiClient& client, const Auth& auth, std::string_view effort_id,
                                std::string_view stage_id, std::string_view artifact_id);

// GET .../artifacts/{artifact_family_id}/history: every version of the family, backend's order.
std::vector<Artifact> api_list_artifact_versions(const ApiClient& client, const Auth& auth, std::string_view effort_id,
                                                 std::string_view stage_id, std::string_view artifact_family_id);

// GET .../artifacts/{artifact_a_id}/diff/{artifact_b_id}
ArtifactDiff api_diff_artifacts(const ApiClient& client, const Auth& auth, std::string_view effort_id,
                                std::string_view stage_id, std::string_view artifact_a_id,
                                std::string_view artifact_b_id);

// POST .../artifacts with the body: the version created.
Artifact api_create_artifact(const ApiClient& client, const Auth& auth, std::string_view effort_id,
                             std::string_view stage_id, const CreateArtifactBody& body);

// POST .../artifacts/upload with the multipart form: the version created. A MIME type that is
// not valid ends the call before any request with ApiError status 0 "builder error".
Artifact api_upload_artifact(const ApiClient& client, const Auth& auth, std::string_view effort_id,
                             std::string_view stage_id, const UploadArtifactForm& form);

// POST .../artifacts/republish with the body: the new canonical version.
Artifact api_republish_canonical(const ApiClient& client, const Auth& auth, std::string_view effort_id,
                                 std::string_view stage_id, const RepublishCanonicalBody& body);

// POST .../artifacts/{artifact_id}/broadcast with the body ({} without a version label).
Artifact api_broadcast_artifact(const ApiClient& client, const Auth& auth, std::string_view effort_id,
                                std::string_view stage_id, std::string_view artifact_id,
                                const BroadcastArtifactBody& body);

// POST .../artifacts/{artifact_id}/retract without a body.
Artifact api_retract_artifact(const ApiClient& client, const Auth& auth, std::string_view effort_id,
                              std::string_view stage_id, std::string_view artifact_id);

// DELETE .../artifacts/{artifact_id}; any 2xx answer is success, its body unread.
void api_delete_artifact(const ApiClient& client, const Auth& auth, std::string_view effort_id,
                         std::string_view stage_id, std::string_view artifact_id);

}  // namespace vantrel::api
