#pragma once
// JSON bodies sent to the backend. Each is written compact, members in the order declared here;
// a "when set" member (an optional marked skip_if_absent) is left out, key included, when empty.
// Attach one with api::json_body(record).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "serde/describe.hpp"
#include "serde/shared_records.hpp"

namespace vantrel::api {

struct StatusBody {
    std::string status;
};

struct BroadcastArtifactBody {
    std::optional<std::string> version_label;
};

struct RepublishCanonicalBody {
    nlohmann::json content_ref;
    std::optional<std::vector<std::string>> source_artifact_ids;
    std::optional<std::string> artifact_label;
    std::optional<std::string> agent_id;
    std::optional<std::string> agent_model;
};

struct ReorderTemplatesBody {
    std::vector<tools::ReorderItemInput> order;
};

struct RefreshTokenBody {
    std::string refresh_token;
};

struct HeartbeatBody {
    std::uint32_t ttl_seconds = 0;
};

struct CreateArtifactBody {
    std::string name;
    std::string artifact_kind;
    std::optional<std::string> artifact_label;
    bool is_canonical = false;
    nlohmann::json content_ref;
    std::optional<std::string> artifact_family_id;
    std::optional<std::string> agent_id;
    std::optional<std::string> agent_model;
    std::optional<std::string> entire_checkpoint_id;
    std::optional<std::string> entire_branch;
};

struct CreateEffortBody {
    std::optional<std::string> flow_version_id;
    std::optional<CategoryType> category_type;
    std::string name;
    std::optional<std::string> description;
    std::optional<std::vector<tools::LinkResolutionInput>> link_resolutions;
};

struct AgentInstallationBody {
    std::string name;
    std::string agent_class;
    std::optional<nlohmann::json> capabilities;
};

// One stage of a draft flow version as the backend receives it.
struct StageBody {
    std::optional<std::string> id;
    std::string name;
    std::optional<std::string> description;
    std::int64_t stage_order = 0;
    bool review_required = false;
    std::optional<std::string> review_instructions;
    std::string agent_rebase_config;
};

struct DraftFlowVersionBody {
    std::vector<StageBody> stages;
};

struct TaskMetricsBody {
    std::string task_id;
    std::string vendor;
    std::optional<std::string> model;
    std::optional<std::int64_t> input_tokens;
    std::optional<std::int64_t> output_tokens;
    std::optional<std::int64_t> cache_read_tokens;
    std::optional<std::int64_t> cache_creation_tokens;
    std::optional<double> duration_seconds;
    std::optional<std::int64_t> tool_call_count;
    std::optional<std::int64_t> turn_count;
    std::string source;
    std::optional<std::string> workspace_id;
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
};

struct GateJustificationBody {
    std::string justification;
};

struct RegisterSessionBody {
    std::optional<std::string> client_session_id;
    std::optional<std::string> session_label;
    std::uint32_t ttl_seconds = 0;
    bool force = false;
    std::optional<std::string> installation_id;
};

struct HandoffContextBody {
    std::string target_stage_id;
    std::string message;
    std::optional<std::string> artifact_id;
    std::optional<std::string> entire_checkpoint_id;
    std::optional<std::string> entire_branch;
};

struct TaskArtifactLinkBody {
    std::string artifact_id;
    std::string link_kind;
};

struct CreateTaskTemplateBody {
    std::string template_id;
    std::string title;
    std::optional<std::string> instructions;
    std::string workforce_type;
    bool auto_start = true;
    bool is_required = true;
    std::vector<std::string> depends_on;
    std::vector<std::string> policy_tags;
    std::optional<std::string> parent_template_id;
    std::int64_t template_order = 0;
    std::optional<std::string> agent_connector_id;
};

// Clearable members: empty is left out, the text "null" clears the stored value, any other text sets it.
struct UpdateTaskTemplateBody {
    std::optional<std::string> title;
    std::optional<std::string> instructions;
    std::optional<std::string> parent_template_id;
    std::optional<std::string> workforce_type;
    std::optional<bool> auto_start;
    std::optional<bool> is_required;
    std::optional<std::vector<std::string>> depends_on;
    std::optional<std::string> agent_connector_id;
};

struct SendContextBody {
    std::string target_stage_id;
    std::string message;
    std::optional<std::string> artifact_id;
    std::optional<std::string> entire_checkpoint_id;
    std::optional<std::string> entire_branch;
    std::optional<std::string> target_user_id;
};

// The `content_ref` document of artifact bodies: {"content": ..., "format": ...}.
nlohmann::json content_ref(const std::string& content, const std::string& format);

}  // namespace vantrel::api

namespace vantrel {
// clang-format off
template <> inline const auto serde::describe<api::StatusBody> = serde::record<api::StatusBody>("StatusBody",
    serde::field("status", &api::StatusBody::status));

template <> inline const auto serde::describe<api::BroadcastArtifactBody> = serde::record<api::BroadcastArtifactBody>(
    "BroadcastArtifactBody",
    serde::field("version_label", &api::BroadcastArtifactBody::version_label).skip_if_absent());

template <> inline const auto serde::describe<api::RepublishCanonicalBody> = serde::record<api::RepublishCanonicalBody>(
    "RepublishCanonicalBody",
    serde::field("content_ref", &api::RepublishCanonicalBody::content_ref),
    serde::field("source_artifact_ids", &api::RepublishCanonicalBody::source_artifact_ids).skip_if_absent(),
    serde::field("artifact_label", &api::RepublishCanonicalBody::artifact_label).skip_if_absent(),
    serde::field("agent_id", &api::RepublishCanonicalBody::agent_id).skip_if_absent(),
    serde::field("agent_model", &api::RepublishCanonicalBody::agent_model).skip_if_absent());

template <> inline const auto serde::describe<api::ReorderTemplatesBody> = serde::record<api::ReorderTemplatesBody>(
    "ReorderTemplatesBody",
    serde::field("order", &api::ReorderTemplatesBody::order));

template <> inline const auto serde::describe<api::RefreshTokenBody> = serde::record<api::RefreshTokenBody>(
    "RefreshTokenBody",
    serde::field("refresh_token", &api::RefreshTokenBody::refresh_token));

template <> inline const auto serde::describe<api::HeartbeatBody> = serde::record<api::HeartbeatBody>("HeartbeatBody",
    serde::field("ttl_seconds", &api::HeartbeatBody::ttl_seconds));

template <> inline const auto serde::describe<api::CreateArtifactBody> = serde::record<api::CreateArtifactBody>(
    "CreateArtifactBody",
    serde::field("name", &api::CreateArtifactBody::name),
    serde::field("artifact_kind", &api::CreateArtifactBody::artifact_kind),
    serde::field("artifact_label", &api::CreateArtifactBody::artifact_label).skip_if_absent(),
    serde::field("is_canonical", &api::CreateArtifactBody::is_canonical),
    serde::field("content_ref", &api::CreateArtifactBody::content_ref),
    serde::field("artifact_family_id", &api::CreateArtifactBody::artifact_family_id).skip_if_absent(),
    serde::field("agent_id", &api::CreateArtifactBody::agent_id).skip_if_absent(),
    serde::field("agent_model", &api::CreateArtifactBody::agent_model).skip_if_absent(),
    serde::field("entire_checkpoint_id", &api::CreateArtifactBody::entire_checkpoint_id).skip_if_absent(),
    serde::field("entire_branch", &api::CreateArtifactBody::entire_branch).skip_if_absent());

template <> inline const auto serde::describe<api::CreateEffortBody> = serde::record<api::CreateEffortBody>(
    "CreateEffortBody",
    serde::field("flow_version_id", &api::CreateEffortBody::flow_version_id).skip_if_absent(),
    serde::field("category_type", &api::CreateEffortBody::category_type).skip_if_absent(),
    serde::field("name", &api::CreateEffortBody::name),
    serde::field("description", &api::CreateEffortBody::description).skip_if_absent(),
    serde::field("link_resolutions", &api::CreateEffortBody::link_resolutions).skip_if_absent());

template <> inline const auto serde::describe<api::AgentInstallationBody> = serde::record<api::AgentInstallationBody>(
    "AgentInstallationBody",
    serde::field("name", &api::AgentInstallationBody::name),
    serde::field("agent_class", &api::AgentInstallationBody::agent_class),
    serde::field("capabilities", &api::AgentInstallationBody::capabilities).skip_if_absent());

template <> inline const auto serde::describe<api::StageBody> = serde::record<api::StageBody>("StageBody",
    serde::field("id", &api::StageBody::id).skip_if_absent(),
    serde::field("name", &api::StageBody::name),
    serde::field("description", &api::StageBody::description).skip_if_absent(),
    serde::field("stage_order", &api::StageBody::stage_order),
    serde::field("review_required", &api::StageBody::review_required),
    serde::field("review_instructions", &api::StageBody::review_instructions).skip_if_absent(),
    serde::field("agent_rebase_config", &api::StageBody::agent_rebase_config));

template <> inline const auto serde::describe<api::DraftFlowVersionBody> = serde::record<api::DraftFlowVersionBody>(
    "DraftFlowVersionBody",
    serde::field("stages", &api::DraftFlowVersionBody::stages));

template <> inline const auto serde::describe<api::TaskMetricsBody> = serde::record<api::TaskMetricsBody>(
    "TaskMetricsBody",
    serde::field("task_id", &api::TaskMetricsBody::task_id),
    serde::field("vendor", &api::TaskMetricsBody::vendor),
    serde::field("model", &api::TaskMetricsBody::model).skip_if_absent(),
    serde::field("input_tokens", &api::TaskMetricsBody::input_tokens).skip_if_absent(),
    serde::field("output_tokens", &api::TaskMetricsBody::output_tokens).skip_if_absent(),
    serde::field("cache_read_tokens", &api::TaskMetricsBody::cache_read_tokens).skip_if_absent(),
    serde::field("cache_creation_tokens", &api::TaskMetricsBody::cache_creation_tokens).skip_if_absent(),
    serde::field("duration_seconds", &api::TaskMetricsBody::duration_seconds).skip_if_absent(),
    serde::field("tool_call_count", &api::TaskMetricsBody::tool_call_count).skip_if_absent(),
    serde::field("turn_count", &api::TaskMetricsBody::turn_count).skip_if_absent(),
    serde::field("source", &api::TaskMetricsBody::source),
    serde::field("workspace_id", &api::TaskMetricsBody::workspace_id).skip_if_absent(),
    serde::field("effort_id", &api::TaskMetricsBody::effort_id).skip_if_absent(),
    serde::field("stage_id", &api::TaskMetricsBody::stage_id).skip_if_absent());

template <> inline const auto serde::describe<api::GateJustificationBody> = serde::record<api::GateJustificationBody>(
    "GateJustificationBody",
    serde::field("justification", &api::GateJustificationBody::justification));

template <> inline const auto serde::describe<api::RegisterSessionBody> = serde::record<api::RegisterSessionBody>(
    "RegisterSessionBody",
    serde::field("client_session_id", &api::RegisterSessionBody::client_session_id).skip_if_absent(),
    serde::field("session_label", &api::RegisterSessionBody::session_label).skip_if_absent(),
    serde::field("ttl_seconds", &api::RegisterSessionBody::ttl_seconds),
    serde::field("force", &api::RegisterSessionBody::force),
    serde::field("installation_id", &api::RegisterSessionBody::installation_id).skip_if_absent());

template <> inline const auto serde::describe<api::HandoffContextBody> = serde::record<api::HandoffContextBody>(
    "HandoffContextBody",
    serde::field("target_stage_id", &api::HandoffContextBody::target_stage_id),
    serde::field("message", &api::HandoffContextBody::message),
    serde::field("artifact_id", &api::HandoffContextBody::artifact_id).skip_if_absent(),
    serde::field("entire_checkpoint_id", &api::HandoffContextBody::entire_checkpoint_id).skip_if_absent(),
    serde::field("entire_branch", &api::HandoffContextBody::entire_branch).skip_if_absent());

template <> inline const auto serde::describe<api::TaskArtifactLinkBody> = serde::record<api::TaskArtifactLinkBody>(
    "TaskArtifactLinkBody",
    serde::field("artifact_id", &api::TaskArtifactLinkBody::artifact_id),
    serde::field("link_kind", &api::TaskArtifactLinkBody::link_kind));

template <> inline const auto serde::describe<api::CreateTaskTemplateBody> = serde::record<api::CreateTaskTemplateBody>(
    "CreateTaskTemplateBody",
    serde::field("template_id", &api::CreateTaskTemplateBody::template_id),
    serde::field("title", &api::CreateTaskTemplateBody::title),
    serde::field("instructions", &api::CreateTaskTemplateBody::instructions).skip_if_absent(),
    serde::field("workforce_type", &api::CreateTaskTemplateBody::workforce_type),
    serde::field("auto_start", &api::CreateTaskTemplateBody::auto_start),
    serde::field("is_required", &api::CreateTaskTemplateBody::is_required),
    serde::field("depends_on", &api::CreateTaskTemplateBody::depends_on),
    serde::field("policy_tags", &api::CreateTaskTemplateBody::policy_tags),
    serde::field("parent_template_id", &api::CreateTaskTemplateBody::parent_template_id).skip_if_absent(),
    serde::field("template_order", &api::CreateTaskTemplateBody::template_order),
    serde::field("agent_connector_id", &api::CreateTaskTemplateBody::agent_connector_id).skip_if_absent());

template <> inline const auto serde::describe<api::UpdateTaskTemplateBody> = serde::record<api::UpdateTaskTemplateBody>(
    "UpdateTaskTemplateBody",
    serde::field("title", &api::UpdateTaskTemplateBody::title).skip_if_absent(),
    serde::field("instructions", &api::UpdateTaskTemplateBody::instructions).clearable(),
    serde::field("parent_template_id", &api::UpdateTaskTemplateBody::parent_template_id).clearable(),
    serde::field("workforce_type", &api::UpdateTaskTemplateBody::workforce_type).skip_if_absent(),
    serde::field("auto_start", &api::UpdateTaskTemplateBody::auto_start).skip_if_absent(),
    serde::field("is_required", &api::UpdateTaskTemplateBody::is_required).skip_if_absent(),
    serde::field("depends_on", &api::UpdateTaskTemplateBody::depends_on).skip_if_absent(),
    serde::field("agent_connector_id", &api::UpdateTaskTemplateBody::agent_connector_id).clearable());

template <> inline const auto serde::describe<api::SendContextBody> = serde::record<api::SendContextBody>(
    "SendContextBody",
    serde::field("target_stage_id", &api::SendContextBody::target_stage_id),
    serde::field("message", &api::SendContextBody::message),
    serde::field("artifact_id", &api::SendContextBody::artifact_id).skip_if_absent(),
    serde::field("entire_checkpoint_id", &api::SendContextBody::entire_checkpoint_id).skip_if_absent(),
    serde::field("entire_branch", &api::SendContextBody::entire_branch).skip_if_absent(),
    serde::field("target_user_id", &api::SendContextBody::target_user_id).skip_if_absent());
// clang-format on
}  // namespace vantrel
