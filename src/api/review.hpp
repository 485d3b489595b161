#pragma once
// The backend's answers about code review: the canonical artifacts waiting for a human review,
// the review package of an effort (each stage's published canonical artifact with its raw content
// and the task that produced it), and the efforts whose stored platform reference equals a URL;
// with the three calls that return them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/client.hpp"
#include "serde/describe.hpp"

namespace vantrel::api {

// One canonical artifact of the workspace that waits for a human review.
struct PendingReviewArtifact {
    std::string id;
    std::string name;
    std::string artifact_kind;
    std::string stage_id;
    std::optional<std::string> effort_id;
    std::optional<std::string> review_requested_at;
};
inline auto describe(serde::of<PendingReviewArtifact>) {
    return serde::record<PendingReviewArtifact>(
        "PendingReviewArtifact",
        serde::field("id", &PendingReviewArtifact::id),
        serde::field("name", &PendingReviewArtifact::name),
        serde::field("artifact_kind", &PendingReviewArtifact::artifact_kind),
        serde::field("stage_id", &PendingReviewArtifact::stage_id),
        serde::field("effort_id", &PendingReviewArtifact::effort_id),
        serde::field("review_requested_at", &PendingReviewArtifact::review_requested_at));
}

// One stage of a review package with its published canonical artifact and the task that made it.
// `content` is required but may be null; parse_review_package tells a null from a missing member.
struct ReviewStage {
    std::string stage_name;
    std::int64_t stage_order = 0;
    std::string stage_id;
    std::string artifact_id;
    std::string artifact_family_id;
    std::string artifact_name;
    std::string artifact_kind;
    std::optional<std::string> version_label;
    std::optional<std::string> published_at;
    nlohmann::json content;
    std::optional<std::string> task_id;
    std::optional<std::string> task_title;
    std::optional<std::string> task_flow_id;
};
inline auto describe(serde::of<ReviewStage>) {
    return serde::record<ReviewStage>("ReviewStage",
        serde::field("stage_name", &ReviewStage::stage_name),
        serde::field("stage_order", &ReviewStage::stage_order),
        serde::field("stage_id", &ReviewStage::stage_id),
        serde::field("artifact_id", &ReviewStage::artifact_id),
        serde::field("artifact_family_id", &ReviewStage::artifact_family_id),
        serde::field("artifact_name", &ReviewStage::artifact_name),
        serde::field("artifact_kind", &ReviewStage::artifact_kind),
        serde::field("version_label", &ReviewStage::version_label),
        serde::field("published_at", &ReviewStage::published_at),
        serde::field("content", &ReviewStage::content),
        serde::field("task_id", &ReviewStage::task_id),
        serde::field("task_title", &ReviewStage::task_title),
        serde::field("task_flow_id", &ReviewStage::task_flow_id));
}

// The review context of one effort; one stage per published canonical artifact, in the order received.
struct ReviewPackage {
    std::string effort_id;
    std::string effort_name;
    std::vector<ReviewStage> stages;
};
inline auto describe(serde::of<ReviewPackage>) {
    return serde::record<ReviewPackage>("ReviewPackage",
        serde::field("effort_id", &ReviewPackage::effort_id),
        serde::field("effort_name", &ReviewPackage::effort_name),
        serde::field("stages", &ReviewPackage::stages));
}

// One effort whose stored platform reference matched.
struct EffortRefMatch {
    std::string effort_id;
    std::string effort_name;
    std::string stage_id;
    float confidence = 0;
};
inline auto describe(serde::of<EffortRefMatch>) {
    return serde::record<EffortRefMatch>(
        "EffortRefMatch",
        serde::field("effort_id", &EffortRefMatch::effort_id),
        serde::field("effort_name", &EffortRefMatch::effort_name),
        serde::field("stage_id", &EffortRefMatch::stage_id),
        serde::field("confidence", &EffortRefMatch::confidence));
}

struct FindEffortByRefResponse {
    std::vector<EffortRefMatch> matches;
};
inline auto describe(serde::of<FindEffortByRefResponse>) {
    return serde::record<FindEffortByRefResponse>("FindEffortByRefResponse",
        serde::field("matches", &FindEffortByRefResponse::matches));
}

// Decodes a review-package body. Beyond the record rules, every stage object must carry `content`
// (null is a value; a missing member fails). Throws serde::DecodeError.
ReviewPackage parse_review_package(std::string_view body);

// GET /api/efforts/pending-reviews: the list in the backend's order.
std::vector<PendingReviewArtifact> api_list_pending_reviews(const ApiClient& client, const Auth& auth);

// GET /api/efforts/{effort_id}/review-package, with the single query `stages` when a filter is
// given (an empty filter too), its text unchanged; no query otherwise.
ReviewPackage api_get_review_package(const ApiClient& client, const Auth& auth, std::string_view effort_id,
                                     const std::optional<std::string>& stages);

// GET /api/efforts/platform-refs/by-ref with the single query `ref_url`, the URL as given.
FindEffortByRefResponse api_find_effort_by_ref(const ApiClient& client, const Auth& auth, const std::string& ref_url);

}  // namespace vantrel::api
