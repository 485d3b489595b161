/*
 * Each call builds its path, query or JSON body and hands the sending and decoding to the generic
 * api_get, api_get_with_query and api_request helpers, while the decoders and the summary writer
 * go through the serde record descriptions.
 */
#include "api/efforts.hpp"

#include <nlohmann/json.hpp>

namespace vantrel::api {

Effort deserialize_effort(std::string_view body) { return serde::from_text<Effort>(body); }

std::vector<EffortSummary> deserialize_effort_summary_list(std::string_view body) {
    return serde::from_text<std::vector<EffortSummary>>(body);
}

void serialize_effort_summary(nlohmann::ordered_json& object, const EffortSummary& summary) {
    nlohmann::ordered_json members;
    serde::to_value(members, summary);
    // Members go first into a scratch object and are then assigned key by key, so keys already in
    // `object` keep their place ahead of these six. A key that is already there is overwritten
    // where it stands rather than added a second time.
    for (auto& [key, value] : members.items()) object[key] = std::move(value);
}

std::vector<EffortSummary> api_list_efforts(const ApiClient& client, const Auth& auth,
                                            const std::optional<std::string>& status) {
    Query query;
    if (status) query.emplace_back("status", *status);
    return api_get_with_query<std::vector<EffortSummary>>(client, "/api/efforts", auth, query);
}

Effort api_get_effort(const ApiClient& client, const Auth& auth, std::string_view effort_id) {
    return api_get<Effort>(client, path("/api/efforts/{}", {{"effort_id", effort_id}}), auth);
}

Effort api_create_effort(const ApiClient& client, const Auth& auth, const CreateEffortBody& body) {
    return api_request<Effort>(client, "POST", "/api/efforts", auth, json_body(body));
}

Effort api_cancel_effort(const ApiClient& client, const Auth& auth, std::string_view effort_id) {
    return api_request<Effort>(client, "PUT", path("/api/efforts/{}/status", {{"effort_id", effort_id}}), auth,
                               json_body(StatusBody{"cancelled"}));
}

}  // namespace vantrel::api
