/*
 * Each request body is a plain struct paired with a describe overload, found through the serde::of
 * tag, whose serde::field list fixes the JSON member names. A plain member is always written, even
 * when empty, zero or false; .skip_if_absent() applies only to optionals, and .clearable() is used
 * only by UpdateTaskTemplateBody. Members typed nlohmann::json carry ready-made JSON such as the
 * object built by content_ref(), and nested records (StageBody, ReorderItemInput,
 * LinkResolutionInput, CategoryType) are written through their own descriptions. Nothing here
 * checks values; each string, count and id is sent as set.
 */
#pragma once
// JSON bodies sent to the backend. Each is written compact, members in the order declared here;
// a "when set" member (an optional marked skip_if_absent) is left out, key included, when empty.
// Attach one with api::json_body(record).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/shared_records.hpp"
#include "serde/describe.hpp"

namespace vantrel::api {

// The status text is sent as given; no list of allowed statuses is kept here, so {"status":"done"}
// and {"status":""} are both written.
struct StatusBody {
    std::string status;
};
inline auto describe(serde::of<StatusBody>) {
    return serde::record<StatusBody>("StatusBody",
        serde::field("status", &StatusBody::status));
}

struct BroadcastArtifactBody {
    // With version_label unset the body is {}, since its only member is skipped; set to "v2" it is
    // {"version_label":"v2"}.
    std::optional<std::string> version_label;
};
inline auto describe(serde::of<BroadcastArtifactBody>) {
    return serde::record<BroadcastArtifactBody>(
        "BroadcastArtifactBody",
        serde::field("version_label", &BroadcastArtifactBody::version_label).skip_if_absent());
}

struct RepublishCanonicalBody {
    // A default nlohmann::json is null, so this stays null until set, for example from
    // content_ref(content, format); it is never skipped.
    nlohmann::json content_ref;
    // std::nullopt drops the key, but an engaged empty vector is still written as
    // "source_artifact_ids":[].
    std::optional<std::vector<std::string>> source_artifact_ids;
    std::optional<std::string> artifact_label;
    std::optional<std::string> agent_id;
    std::optional<std::string> agent_model;
};
inline auto describe(serde::of<RepublishCanonicalBody>) {
    return serde::record<RepublishCanonicalBody>(
        "RepublishCanonicalBody",
        serde::field("content_ref", &RepublishCanonicalBody::content_ref),
        serde::field("source_artifact_ids", &RepublishCanonicalBody::source_artifact_ids).skip_if_absent(),
        serde::field("artifact_label", &RepublishCanonicalBody::artifact_label).skip_if_absent(),
        serde::field("agent_id", &RepublishCanonicalBody::agent_id).skip_if_absent(),
        serde::field("agent_model", &RepublishCanonicalBody::agent_model).skip_if_absent());
}

struct ReorderTemplatesBody {
    // Elements are written in vector order, each through ReorderItemInput's own description; an
    // empty vector sends {"order":[]}.
    std::vector<ReorderItemInput> order;
};
inline auto describe(serde::of<ReorderTemplatesBody>) {
    return serde::record<ReorderTemplatesBody>(
        "ReorderTemplatesBody",
        serde::field("order", &ReorderTemplatesBody::order));
}

struct RefreshTokenBody {
    // A plain member: an empty token is still sent as {"refresh_token":""} rather than left out.
    std::string refresh_token;
};
inline auto describe(serde::of<RefreshTokenBody>) {
    return serde::record<RefreshTokenBody>(
        "RefreshTokenBody",
        serde::field("refresh_token", &RefreshTokenBody::refresh_token));
}

struct HeartbeatBody {
    // Always written; a record left at its default sends {"ttl_seconds":0}, and uint32_t caps the
    // value at 4294967295.
    std::uint32_t ttl_seconds = 0;
};
inline auto describe(serde::of<HeartbeatBody>) {
    return serde::record<HeartbeatBody>("HeartbeatBody",
        serde::field("ttl_seconds", &HeartbeatBody::ttl_seconds));
}

// Only artifact_label and the five trailing ids are optional; with just name, artifact_kind and
// content_ref set the body is
// {"name":..,"artifact_kind":..,"is_canonical":false,"content_ref":..}.
struct CreateArtifactBody {
    std::string name;
    std::string artifact_kind;
    std::optional<std::string> artifact_label;
    // Not optional, so false is written explicitly rather than left out.
    bool is_canonical = false;
    // Null until set, like RepublishCanonicalBody::content_ref, and always written.
    nlohmann::json content_ref;
    std::optional<std::string> artifact_family_id;
    std::optional<std::string> agent_id;
    std::optional<std::string> agent_model;
    std::optional<std::string> entire_checkpoint_id;
    std::optional<std::string> entire_branch;
};
inline auto describe(serde::of<CreateArtifactBody>) {
    return serde::record<CreateArtifactBody>(
        "CreateArtifactBody",
        serde::field("name", &CreateArtifactBody::name),
        serde::field("artifact_kind", &CreateArtifactBody::artifact_kind),
        serde::field("artifact_label", &CreateArtifactBody::artifact_label).skip_if_absent(),
        serde::field("is_canonical", &CreateArtifactBody::is_canonical),
        serde::field("content_ref", &CreateArtifactBody::content_ref),
        serde::field("artifact_family_id", &CreateArtifactBody::artifact_family_id).skip_if_absent(),
        serde::field("agent_id", &CreateArtifactBody::agent_id).skip_if_absent(),
        serde::field("agent_model", &CreateArtifactBody::agent_model).skip_if_absent(),
        serde::field("entire_checkpoint_id", &CreateArtifactBody::entire_checkpoint_id).skip_if_absent(),
        serde::field("entire_branch", &CreateArtifactBody::entire_branch).skip_if_absent());
}

// name is the only member always written, so the smallest body is {"name":"x"}; the flow,
// category, description and link list appear only when set.
struct CreateEffortBody {
    std::optional<std::string> flow_version_id;
    // Written as CategoryType's JSON word from its description, the same word category_type_text
    // returns.
    std::optional<CategoryType> category_type;
    std::string name;
    std::optional<std::string> description;
    std::optional<std::vector<LinkResolutionInput>> link_resolutions;
};
inline auto describe(serde::of<CreateEffortBody>) {
    return serde::record<CreateEffortBody>(
        "CreateEffortBody",
        serde::field("flow_version_id", &CreateEffortBody::flow_version_id).skip_if_absent(),
        serde::field("category_type", &CreateEffortBody::category_type).skip_if_absent(),
        serde::field("name", &CreateEffortBody::name),
        serde::field("description", &CreateEffortBody::description).skip_if_absent(),
        serde::field("link_resolutions", &CreateEffortBody::link_resolutions).skip_if_absent());
}

struct AgentInstallationBody {
    std::string name;
    std::string agent_class;
    // Arbitrary JSON; only std::nullopt drops it, so an engaged optional is written whatever it
    // holds, even an empty object {}.
    std::optional<nlohmann::json> capabilities;
};
inline auto describe(serde::of<AgentInstallationBody>) {
    return serde::record<AgentInstallationBody>(
        "AgentInstallationBody",
        serde::field("name", &AgentInstallationBody::name),
        serde::field("agent_class", &AgentInstallationBody::agent_class),
        serde::field("capabilities", &AgentInstallationBody::capabilities).skip_if_absent());
}

// One stage of a draft flow version as the backend receives it.
struct StageBody {
    std::optional<std::string> id;
    std::string name;
    std::optional<std::string> description;
    // Always written, 0 by default; nothing here checks that the stages of one
    // DraftFlowVersionBody carry distinct or ordered values.
    std::int64_t stage_order = 0;
    // Written as false when unset; review_instructions is sent independently of this flag.
    bool review_required = false;
    std::optional<std::string> review_instructions;
    // A plain string, not JSON: it is sent as a quoted string, "" when unset, never as a nested
    // object.
    std::string agent_rebase_config;
};
inline auto describe(serde::of<StageBody>) {
    return serde::record<StageBody>("StageBody",
        serde::field("id", &StageBody::id).skip_if_absent(),
        serde::field("name", &StageBody::name),
        serde::field("description", &StageBody::description).skip_if_absent(),
        serde::field("stage_order", &StageBody::stage_order),
        serde::field("review_required", &StageBody::review_required),
        serde::field("review_instructions", &StageBody::review_instructions).skip_if_absent(),
        serde::field("agent_rebase_config", &StageBody::agent_rebase_config));
}

struct DraftFlowVersionBody {
    // Each stage is written through StageBody's description in vector order; an empty vector sends
    // {"stages":[]}.
    std::vector<StageBody> stages;
};
inline auto describe(serde::of<DraftFlowVersionBody>) {
    return serde::record<DraftFlowVersionBody>(
        "DraftFlowVersionBody",
        serde::field("stages", &DraftFlowVersionBody::stages));
}

// Only task_id, vendor and source are always written, so a record with nothing else set gives
// {"task_id":..,"vendor":..,"source":..}.
struct TaskMetricsBody {
    std::string task_id;
    std::string vendor;
    std::optional<std::string> model;
    std::optional<std::int64_t> input_tokens;
    std::optional<std::int64_t> output_tokens;
    std::optional<std::int64_t> cache_read_tokens;
    std::optional<std::int64_t> cache_creation_tokens;
    // The only floating-point member; written as a JSON number when set.
    std::optional<double> duration_seconds;
    std::optional<std::int64_t> tool_call_count;
    std::optional<std::int64_t> turn_count;
    std::string source;
    // The three scope ids are independent: any subset may be set, and each is omitted on its own
    // when empty.
    std::optional<std::string> workspace_id;
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
};
inline auto describe(serde::of<TaskMetricsBody>) {
    return serde::record<TaskMetricsBody>(
        "TaskMetricsBody",
        serde::field("task_id", &TaskMetricsBody::task_id),
        serde::field("vendor", &TaskMetricsBody::vendor),
        serde::field("model", &TaskMetricsBody::model).skip_if_absent(),
        serde::field("input_tokens", &TaskMetricsBody::input_tokens).skip_if_absent(),
        serde::field("output_tokens", &TaskMetricsBody::output_tokens).skip_if_absent(),
        serde::field("cache_read_tokens", &TaskMetricsBody::cache_read_tokens).skip_if_absent(),
        serde::field("cache_creation_tokens", &TaskMetricsBody::cache_creation_tokens).skip_if_absent(),
        serde::field("duration_seconds", &TaskMetricsBody::duration_seconds).skip_if_absent(),
        serde::field("tool_call_count", &TaskMetricsBody::tool_call_count).skip_if_absent(),
        serde::field("turn_count", &TaskMetricsBody::turn_count).skip_if_absent(),
        serde::field("source", &TaskMetricsBody::source),
        serde::field("workspace_id", &TaskMetricsBody::workspace_id).skip_if_absent(),
        serde::field("effort_id", &TaskMetricsBody::effort_id).skip_if_absent(),
        serde::field("stage_id", &TaskMetricsBody::stage_id).skip_if_absent());
}

struct GateJustificationBody {
    std::string justification;
};
inline auto describe(serde::of<GateJustificationBody>) {
    return serde::record<GateJustificationBody>(
        "GateJustificationBody",
        serde::field("justification", &GateJustificationBody::justification));
}

// ttl_seconds and force are always written, so a default record gives
// {"ttl_seconds":0,"force":false}.
struct RegisterSessionBody {
    std::optional<std::string> client_session_id;
    std::optional<std::string> session_label;
    std::uint32_t ttl_seconds = 0;
    bool force = false;
    std::optional<std::string> installation_id;
};
inline auto describe(serde::of<RegisterSessionBody>) {
    return serde::record<RegisterSessionBody>(
        "RegisterSessionBody",
        serde::field("client_session_id", &RegisterSessionBody::client_session_id).skip_if_absent(),
        serde::field("session_label", &RegisterSessionBody::session_label).skip_if_absent(),
        serde::field("ttl_seconds", &RegisterSessionBody::ttl_seconds),
        serde::field("force", &RegisterSessionBody::force),
        serde::field("installation_id", &RegisterSessionBody::installation_id).skip_if_absent());
}

// target_stage_id and message are always written; the artifact and checkpoint references follow
// only when set.
struct HandoffContextBody {
    std::string target_stage_id;
    std::string message;
    std::optional<std::string> artifact_id;
    std::optional<std::string> entire_checkpoint_id;
    std::optional<std::string> entire_branch;
};
inline auto describe(serde::of<HandoffContextBody>) {
    return serde::record<HandoffContextBody>(
        "HandoffContextBody",
        serde::field("target_stage_id", &HandoffContextBody::target_stage_id),
        serde::field("message", &HandoffContextBody::message),
        serde::field("artifact_id", &HandoffContextBody::artifact_id).skip_if_absent(),
        serde::field("entire_checkpoint_id", &HandoffContextBody::entire_checkpoint_id).skip_if_absent(),
        serde::field("entire_branch", &HandoffContextBody::entire_branch).skip_if_absent());
}

// Both members are always written; link_kind is free text, not checked against a fixed set here.
struct TaskArtifactLinkBody {
    std::string artifact_id;
    std::string link_kind;
};
inline auto describe(serde::of<TaskArtifactLinkBody>) {
    return serde::record<TaskArtifactLinkBody>(
        "TaskArtifactLinkBody",
        serde::field("artifact_id", &TaskArtifactLinkBody::artifact_id),
        serde::field("link_kind", &TaskArtifactLinkBody::link_kind));
}

// auto_start and is_required default to true and are always written, so a record that sets neither
// still sends both as true.
struct CreateTaskTemplateBody {
    std::string template_id;
    std::string title;
    std::optional<std::string> instructions;
    std::string workforce_type;
    bool auto_start = true;
    bool is_required = true;
    // Not optional, so an empty list is sent as "depends_on":[] rather than omitted; the same
    // holds for policy_tags.
    std::vector<std::string> depends_on;
    std::vector<std::string> policy_tags;
    std::optional<std::string> parent_template_id;
    // Always written; 0 when not set.
    std::int64_t template_order = 0;
    std::optional<std::string> agent_connector_id;
};
inline auto describe(serde::of<CreateTaskTemplateBody>) {
    return serde::record<CreateTaskTemplateBody>(
        "CreateTaskTemplateBody",
        serde::field("template_id", &CreateTaskTemplateBody::template_id),
        serde::field("title", &CreateTaskTemplateBody::title),
        serde::field("instructions", &CreateTaskTemplateBody::instructions).skip_if_absent(),
        serde::field("workforce_type", &CreateTaskTemplateBody::workforce_type),
        serde::field("auto_start", &CreateTaskTemplateBody::auto_start),
        serde::field("is_required", &CreateTaskTemplateBody::is_required),
        serde::field("depends_on", &CreateTaskTemplateBody::depends_on),
        serde::field("policy_tags", &CreateTaskTemplateBody::policy_tags),
        serde::field("parent_template_id", &CreateTaskTemplateBody::parent_template_id).skip_if_absent(),
        serde::field("template_order", &CreateTaskTemplateBody::template_order),
        serde::field("agent_connector_id", &CreateTaskTemplateBody::agent_connector_id).skip_if_absent());
}

// Clearable members: empty is left out, the text "null" clears the stored value, any other text sets it.
struct UpdateTaskTemplateBody {
    // Uses skip_if_absent, not clearable: only instructions, parent_template_id and
    // agent_connector_id take the "null" text as a clear, so title can be left out but not
    // cleared.
    std::optional<std::string> title;
    std::optional<std::string> instructions;
    std::optional<std::string> parent_template_id;
    std::optional<std::string> workforce_type;
    // Optional here, unlike the true-defaulted flags of CreateTaskTemplateBody, so an update can
    // leave it out; an engaged false is written as false.
    std::optional<bool> auto_start;
    std::optional<bool> is_required;
    // std::nullopt omits the key, while an engaged empty vector sends [], so the two reach the
    // backend differently.
    std::optional<std::vector<std::string>> depends_on;
    std::optional<std::string> agent_connector_id;
};
inline auto describe(serde::of<UpdateTaskTemplateBody>) {
    return serde::record<UpdateTaskTemplateBody>(
        "UpdateTaskTemplateBody",
        serde::field("title", &UpdateTaskTemplateBody::title).skip_if_absent(),
        serde::field("instructions", &UpdateTaskTemplateBody::instructions).clearable(),
        serde::field("parent_template_id", &UpdateTaskTemplateBody::parent_template_id).clearable(),
        serde::field("workforce_type", &UpdateTaskTemplateBody::workforce_type).skip_if_absent(),
        serde::field("auto_start", &UpdateTaskTemplateBody::auto_start).skip_if_absent(),
        serde::field("is_required", &UpdateTaskTemplateBody::is_required).skip_if_absent(),
        serde::field("depends_on", &UpdateTaskTemplateBody::depends_on).skip_if_absent(),
        serde::field("agent_connector_id", &UpdateTaskTemplateBody::agent_connector_id).clearable());
}

// The same members, names and order as HandoffContextBody, with target_user_id written last when
// set.
struct SendContextBody {
    std::string target_stage_id;
    std::string message;
    std::optional<std::string> artifact_id;
    std::optional<std::string> entire_checkpoint_id;
    std::optional<std::string> entire_branch;
    std::optional<std::string> target_user_id;
};
inline auto describe(serde::of<SendContextBody>) {
    return serde::record<SendContextBody>(
        "SendContextBody",
        serde::field("target_stage_id", &SendContextBody::target_stage_id),
        serde::field("message", &SendContextBody::message),
        serde::field("artifact_id", &SendContextBody::artifact_id).skip_if_absent(),
        serde::field("entire_checkpoint_id", &SendContextBody::entire_checkpoint_id).skip_if_absent(),
        serde::field("entire_branch", &SendContextBody::entire_branch).skip_if_absent(),
        serde::field("target_user_id", &SendContextBody::target_user_id).skip_if_absent());
}

// The `content_ref` document of artifact bodies: {"content": ..., "format": ...}.
nlohmann::json content_ref(const std::string& content, const std::string& format);

}  // namespace vantrel::api

