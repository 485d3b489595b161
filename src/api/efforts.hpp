#pragma once
// Efforts: the backend's effort records and the calls that list, read, create and cancel them.
//
// The stages of an effort, their inputs, artifacts, platform references and agent sessions live
// beside this file (stages.hpp, artifacts.hpp, platform_refs.hpp, agent_sessions.hpp,
// agent_installations.hpp). Every call takes the client and the token and workspace it sends,
// throws ClientError on failure, and throws InvalidId before any request for an id that cannot
// stand as one path segment.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "api/bodies.hpp"
#include "api/client.hpp"
#include "api/shared_records.hpp"
#include "serde/describe.hpp"

namespace vantrel::api {

// The upstream effort that feeds an effort.
struct UpstreamSourceSummary {
    std::string source_effort_id;
    std::optional<std::string> source_effort_name;
};
inline auto describe(serde::of<UpstreamSourceSummary>) {
    return serde::record<UpstreamSourceSummary>(
        "UpstreamSourceSummary",
        serde::field("source_effort_id", &UpstreamSourceSummary::source_effort_id),
        serde::field("source_effort_name", &UpstreamSourceSummary::source_effort_name));
}

// One effort in full. `status` is free text ("active", "completed", "cancelled", "archived").
struct Effort {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> status;
    std::optional<std::string> flow_version_id;
    std::optional<CategoryType> flow_category_type;
    std::optional<UpstreamSourceSummary> upstream_source;
    std::optional<bool> is_done;
};
inline auto describe(serde::of<Effort>) {
    return serde::record<Effort>("Effort",
        serde::field("id", &Effort::id),
        serde::field("name", &Effort::name),
        serde::field("status", &Effort::status),
        serde::field("flow_version_id", &Effort::flow_version_id),
        serde::field("flow_category_type", &Effort::flow_category_type),
        serde::field("upstream_source", &Effort::upstream_source),
        serde::field("is_done", &Effort::is_done));
}

// One entry of the effort list. Written back out with every member, none as null.
struct EffortSummary {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> status;
    std::optional<CategoryType> flow_category_type;
    std::optional<std::string> created_by;
    std::optional<bool> is_done;
};
inline auto describe(serde::of<EffortSummary>) {
    return serde::record<EffortSummary>("EffortSummary",
        serde::field("id", &EffortSummary::id),
        serde::field("name", &EffortSummary::name),
        serde::field("status", &EffortSummary::status),
        serde::field("flow_category_type", &EffortSummary::flow_category_type),
        serde::field("created_by", &EffortSummary::created_by),
        serde::field("is_done", &EffortSummary::is_done));
}

// Reply bodies; each throws serde::DecodeError.
Effort deserialize_effort(std::string_view body);
std::vector<EffortSummary> deserialize_effort_summary_list(std::string_view body);

// Appends the six members of `summary` to `object`, an object that may already hold members of
// its own (the panel's effort entry puts "in_review" first).
void serialize_effort_summary(nlohmann::ordered_json& object, const EffortSummary& summary);

// GET /api/efforts, with the query `status` (form-encoded) only when a status is given. The
// status is sent as given, an empty one included.
std::vector<EffortSummary> api_list_efforts(const ApiClient& client, const Auth& auth,
                                            const std::optional<std::string>& status);

// GET /api/efforts/{effort_id}
Effort api_get_effort(const ApiClient& client, const Auth& auth, std::string_view effort_id);

// POST /api/efforts with the body.
Effort api_create_effort(const ApiClient& client, const Auth& auth, const CreateEffortBody& body);

// PUT /api/efforts/{effort_id}/status with {"status":"cancelled"}.
Effort api_cancel_effort(const ApiClient& client, const Auth& auth, std::string_view effort_id);

}  // namespace vantrel::api
