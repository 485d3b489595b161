#include "api/review.hpp"

#include <algorithm>

#include "serde/decode.hpp"

namespace vantrel::api {
namespace {

// The value of field `name` in a record given as an object or in its positional array form;
// nullptr when the object lacks the member.
const nlohmann::json* field_value(const nlohmann::json& record, const serde::RecordDesc& desc, std::string_view name) {
    if (record.is_object()) {
        auto it = record.find(std::string(name));
        return it == record.end() ? nullptr : &*it;
    }
    const auto& fields = desc.fields;
    const auto at =
        std::find_if(fields.begin(), fields.end(), [&](const serde::FieldDesc& f) { return f.name == name; });
    const auto index = static_cast<std::size_t>(at - fields.begin());
    return index < record.size() ? &record[index] : nullptr;
}

}  // namespace

ReviewPackage parse_review_package(std::string_view body) {
    ReviewPackage package = serde::from_text<ReviewPackage>(body);
    // The record reader takes a missing generic member as null; only a second look at the body
    // can tell the two apart, and only a null content needs that look.
    const bool any_null = std::any_of(package.stages.begin(), package.stages.end(),
                                      [](const ReviewStage& stage) { return stage.content.is_null(); });
    if (!any_null) return package;
    const nlohmann::json whole = serde::parse_json(body);
    const nlohmann::json* stages = field_value(whole, serde::description_of<ReviewPackage>(), "stages");
    for (const nlohmann::json& stage : *stages) {
        if (stage.is_object() && !stage.contains("content")) throw serde::DecodeError("missing field `content`");
    }
    return package;
}

std::vector<PendingReviewArtifact> api_list_pending_reviews(const ApiClient& client, const Auth& auth) {
    return api_get<std::vector<PendingReviewArtifact>>(client, "/api/efforts/pending-reviews", auth);
}

ReviewPackage api_get_review_package(const ApiClient& client, const Auth& auth, std::string_view effort_id,
                                     const std::optional<std::string>& stages) {
    Query query;
    if (stages) query.emplace_back("stages", *stages);
    const std::string body = api_request_text(
        client, "GET", path("/api/efforts/{}/review-package", {{"effort_id", effort_id}}), auth, std::nullopt, query);
    try {
        return parse_review_package(body);
    } catch (const serde::DecodeError&) {
        throw ClientError::network_error("error decoding response body");
    }
}

FindEffortByRefResponse api_find_effort_by_ref(const ApiClient& client, const Auth& auth, const std::string& ref_url) {
    return api_get_with_query<FindEffortByRefResponse>(client, "/api/efforts/platform-refs/by-ref", auth,
                                                       {{"ref_url", ref_url}});
}

}  // namespace vantrel::api
