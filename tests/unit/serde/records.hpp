#pragma once
// Records the serde tests decode, write, publish and log. The tool inputs among them stand in
// for the tool family files that will own them, declared with the fields their tools publish.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "serde/describe.hpp"
#include "serde/shared_records.hpp"

namespace vantrel::serde_test {

struct SwitchWorkspaceInput {
    std::string workspace_id;
};

struct ReorderStageTaskTemplatesInput {
    std::string flow_id;
    std::string version_id;
    std::string stage_id;
    std::vector<tools::ReorderItemInput> order;
};

struct SetActiveEffortInput {
    std::string effort_id;
    std::optional<float> confidence;
    std::optional<std::vector<server::CandidateSummary>> candidates;
};

struct CreateDraftFlowVersionInput {
    std::string flow_id;
    std::optional<std::vector<api::FlowStageInput>> stages;
};

struct CreateEffortInput {
    api::CategoryType category_type = api::CategoryType::Feature;
    std::string name;
    std::optional<std::string> description;
    std::optional<std::vector<tools::LinkResolutionInput>> link_resolutions;
};

struct FindOrCreateEffortInput {
    std::string query;
    std::optional<api::CategoryType> proposed_category;
    std::optional<tools::Confidence> category_confidence;
    std::optional<std::string> effort_name;
    std::optional<std::string> status_filter;
};

struct GetConnectorInput {
    std::string connector_id;
};

struct ListComponentsInput {
    std::optional<std::string> search;
    std::optional<std::uint32_t> limit;
    std::optional<std::uint32_t> offset;
};

struct VantrelLoginInput {
    std::optional<bool> use_device_flow;
    std::optional<std::string> username;
    std::optional<std::string> password;
};

struct VantrelStatusInput {};
struct GetContextInput {};

struct UpdateDeploymentStatusInput {
    std::string deployment_id;
    std::string status;
};

struct ReportTaskMetricsInput {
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
};

struct SetupAgentInstallationInput {
    std::string name;
    nlohmann::json capabilities;
};

// One field of every kind, all optional, so that each case can give exactly one member.
enum class Scope { User, Workspace };
enum class Only { One };

struct Probe {
    std::optional<std::string> text;
    std::optional<bool> flag;
    std::optional<std::int32_t> i32;
    std::optional<std::int64_t> i64;
    std::optional<std::uint32_t> u32;
    std::optional<std::uint64_t> u64;
    std::optional<float> f32;
    std::optional<double> f64;
    std::optional<std::vector<std::string>> texts;
    std::optional<std::vector<api::FlowStageInput>> stages;
    std::optional<tools::LinkResolutionInput> link;
    std::optional<api::CategoryType> category;
    std::optional<Scope> scope;
    std::optional<Only> only;
    nlohmann::json any;
};

// Required fields declared in the order b, a: the failure names the first in declaration order,
// or the first member met in visiting order.
struct TwoTexts {
    std::string b;
    std::string a;
};

struct ErrBody {
    std::string error;
};

// Positional form with trailing defaulted fields.
struct Flags {
    std::string name;
    bool quiet = false;
    bool loud = true;
};

struct Contact {
    std::string email;
    std::optional<std::string> phone;
};

// Written out: declared order, absent members left out or null, the three-state update member.
struct UpdateBody {
    std::optional<std::string> title;
    std::optional<std::string> instructions;
    std::optional<double> duration;
    std::optional<std::string> model;
    std::vector<std::string> tags;
    nlohmann::json extra;
};

// A record that holds itself, as generic trees do.
struct Tree {
    std::string label;
    std::vector<Tree> children;
};

}  // namespace vantrel::serde_test

namespace vantrel {

template <>
inline const auto serde::describe<serde_test::SwitchWorkspaceInput> = serde::record<serde_test::SwitchWorkspaceInput>(
    "SwitchWorkspaceInput", serde::field("workspace_id", &serde_test::SwitchWorkspaceInput::workspace_id)
                                .doc("The workspace (org) ID to activate for this session."));

template <>
inline const auto serde::describe<serde_test::ReorderStageTaskTemplatesInput> =
    serde::record<serde_test::ReorderStageTaskTemplatesInput>(
        "ReorderStageTaskTemplatesInput",
        serde::field("flow_id", &serde_test::ReorderStageTaskTemplatesInput::flow_id)
            .doc("ID of the flow (workflow template)."),
        serde::field("version_id", &serde_test::ReorderStageTaskTemplatesInput::version_id)
            .doc("ID of the draft flow version."),
        serde::field("stage_id", &serde_test::ReorderStageTaskTemplatesInput::stage_id).doc("ID of the stage."),
        serde::field("order", &serde_test::ReorderStageTaskTemplatesInput::order)
            .doc("All templates in the stage with their new order values."));

template <>
inline const auto serde::describe<serde_test::SetActiveEffortInput> = serde::record<serde_test::SetActiveEffortInput>(
    "SetActiveEffortInput",
    serde::field("effort_id", &serde_test::SetActiveEffortInput::effort_id).doc("The effort ID to set as active."),
    serde::field("confidence", &serde_test::SetActiveEffortInput::confidence)
        .doc("Confidence score from the upstream selection gate (0.0\u20131.0), as returned\n"
             "by activate_effort / find_or_create_effort. Pass through when forwarding\n"
             "a gated selection so downstream tools can adapt based on certainty.\n"
             "Omit when setting the effort directly without going through a gate."),
    serde::field("candidates", &serde_test::SetActiveEffortInput::candidates)
        .doc("Candidates surfaced by the upstream selection gate (id + name pairs).\n"
             "Pass alongside confidence to allow re-disambiguation display without a round-trip fetch.\n"
             "Omit when setting the effort directly without going through a gate.\n"
             "WHY id+name and not ids-only? Allows future re-disambiguation without re-fetching names."));

template <>
inline const auto serde::describe<serde_test::CreateDraftFlowVersionInput> =
    serde::record<serde_test::CreateDraftFlowVersionInput>(
        "CreateDraftFlowVersionInput",
        serde::field("flow_id", &serde_test::CreateDraftFlowVersionInput::flow_id)
            .doc("ID of the flow to create a new draft version for."),
        serde::field("stages", &serde_test::CreateDraftFlowVersionInput::stages).doc("Ordered list of stages."));

template <>
inline const auto serde::describe<serde_test::CreateEffortInput> = serde::record<serde_test::CreateEffortInput>(
    "CreateEffortInput",
    serde::field("category_type", &serde_test::CreateEffortInput::category_type).doc("The category."),
    serde::field("name", &serde_test::CreateEffortInput::name),
    serde::field("description", &serde_test::CreateEffortInput::description),
    serde::field("link_resolutions", &serde_test::CreateEffortInput::link_resolutions));

template <>
inline const auto serde::describe<serde_test::FindOrCreateEffortInput> =
    serde::record<serde_test::FindOrCreateEffortInput>(
        "FindOrCreateEffortInput", serde::field("query", &serde_test::FindOrCreateEffortInput::query),
        serde::field("proposed_category", &serde_test::FindOrCreateEffortInput::proposed_category)
            .doc("The category you infer."),
        serde::field("category_confidence", &serde_test::FindOrCreateEffortInput::category_confidence),
        serde::field("effort_name", &serde_test::FindOrCreateEffortInput::effort_name),
        serde::field("status_filter", &serde_test::FindOrCreateEffortInput::status_filter));

template <>
inline const auto serde::describe<serde_test::GetConnectorInput> = serde::record<serde_test::GetConnectorInput>(
    "GetConnectorInput", serde::field("connector_id", &serde_test::GetConnectorInput::connector_id));

template <>
inline const auto serde::describe<serde_test::ListComponentsInput> = serde::record<serde_test::ListComponentsInput>(
    "ListComponentsInput", serde::field("search", &serde_test::ListComponentsInput::search),
    serde::field("limit", &serde_test::ListComponentsInput::limit),
    serde::field("offset", &serde_test::ListComponentsInput::offset));

template <>
inline const auto serde::describe<serde_test::VantrelLoginInput> = serde::record<serde_test::VantrelLoginInput>(
    "VantrelLoginInput",
    serde::field("use_device_flow", &serde_test::VantrelLoginInput::use_device_flow)
        .doc("RECOMMENDED: use OIDC device flow (no password in conversation history)."),
    serde::field("username", &serde_test::VantrelLoginInput::username)
        .doc("Dev/testing only \u2014 username/password appear in conversation history."),
    serde::field("password", &serde_test::VantrelLoginInput::password).secret())
    .doc("Input for vantrel_login.");

template <>
inline const auto serde::describe<serde_test::VantrelStatusInput> =
    serde::record<serde_test::VantrelStatusInput>("VantrelStatusInput")
        .doc("Input (empty \u2014 vantrel_status takes no arguments).");

template <>
inline const auto serde::describe<serde_test::GetContextInput> =
    serde::record<serde_test::GetContextInput>("GetContextInput");

template <>
inline const auto serde::describe<serde_test::UpdateDeploymentStatusInput> =
    serde::record<serde_test::UpdateDeploymentStatusInput>(
        "UpdateDeploymentStatusInput",
        serde::field("deployment_id", &serde_test::UpdateDeploymentStatusInput::deployment_id),
        serde::field("status", &serde_test::UpdateDeploymentStatusInput::status));

template <>
inline const auto serde::describe<serde_test::ReportTaskMetricsInput> =
    serde::record<serde_test::ReportTaskMetricsInput>(
        "ReportTaskMetricsInput", serde::field("task_id", &serde_test::ReportTaskMetricsInput::task_id),
        serde::field("vendor", &serde_test::ReportTaskMetricsInput::vendor),
        serde::field("model", &serde_test::ReportTaskMetricsInput::model),
        serde::field("input_tokens", &serde_test::ReportTaskMetricsInput::input_tokens),
        serde::field("output_tokens", &serde_test::ReportTaskMetricsInput::output_tokens),
        serde::field("cache_read_tokens", &serde_test::ReportTaskMetricsInput::cache_read_tokens),
        serde::field("cache_creation_tokens", &serde_test::ReportTaskMetricsInput::cache_creation_tokens),
        serde::field("duration_seconds", &serde_test::ReportTaskMetricsInput::duration_seconds),
        serde::field("tool_call_count", &serde_test::ReportTaskMetricsInput::tool_call_count),
        serde::field("turn_count", &serde_test::ReportTaskMetricsInput::turn_count));

template <>
inline const auto serde::describe<serde_test::SetupAgentInstallationInput> =
    serde::record<serde_test::SetupAgentInstallationInput>(
        "SetupAgentInstallationInput", serde::field("name", &serde_test::SetupAgentInstallationInput::name),
        serde::field("capabilities", &serde_test::SetupAgentInstallationInput::capabilities)
            .doc("Optional capability declarations for this installation (JSON object)."));

template <>
inline const auto serde::describe<serde_test::Scope> = serde::enumeration<serde_test::Scope>(
    "Scope", {{serde_test::Scope::User, "user", "User"}, {serde_test::Scope::Workspace, "workspace", "Workspace"}});

template <>
inline const auto serde::describe<serde_test::Only> =
    serde::enumeration<serde_test::Only>("Only", {{serde_test::Only::One, "only", "One"}});

template <>
inline const auto serde::describe<serde_test::Probe> = serde::record<serde_test::Probe>(
    "Probe", serde::field("text", &serde_test::Probe::text), serde::field("flag", &serde_test::Probe::flag),
    serde::field("i32", &serde_test::Probe::i32), serde::field("i64", &serde_test::Probe::i64),
    serde::field("u32", &serde_test::Probe::u32), serde::field("u64", &serde_test::Probe::u64),
    serde::field("f32", &serde_test::Probe::f32), serde::field("f64", &serde_test::Probe::f64),
    serde::field("texts", &serde_test::Probe::texts), serde::field("stages", &serde_test::Probe::stages),
    serde::field("link", &serde_test::Probe::link), serde::field("category", &serde_test::Probe::category),
    serde::field("scope", &serde_test::Probe::scope), serde::field("only", &serde_test::Probe::only),
    serde::field("any", &serde_test::Probe::any));

template <>
inline const auto serde::describe<serde_test::TwoTexts> = serde::record<serde_test::TwoTexts>(
    "TwoTexts", serde::field("b", &serde_test::TwoTexts::b), serde::field("a", &serde_test::TwoTexts::a));

template <>
inline const auto serde::describe<serde_test::ErrBody> =
    serde::record<serde_test::ErrBody>("ErrBody", serde::field("error", &serde_test::ErrBody::error));

template <>
inline const auto serde::describe<serde_test::Flags> = serde::record<serde_test::Flags>(
    "Flags", serde::field("name", &serde_test::Flags::name),
    serde::field("quiet", &serde_test::Flags::quiet).defaulted(),
    serde::field("loud", &serde_test::Flags::loud).defaulted(true));

template <>
inline const auto serde::describe<serde_test::Contact> = serde::record<serde_test::Contact>(
    "Contact", serde::field("email", &serde_test::Contact::email).alias("emailAddress"),
    serde::field("phone", &serde_test::Contact::phone));

template <>
inline const auto serde::describe<serde_test::UpdateBody> = serde::record<serde_test::UpdateBody>(
    "UpdateBody", serde::field("title", &serde_test::UpdateBody::title).skip_if_absent(),
    serde::field("instructions", &serde_test::UpdateBody::instructions).clearable(),
    serde::field("duration", &serde_test::UpdateBody::duration).skip_if_absent(),
    serde::field("model", &serde_test::UpdateBody::model), serde::field("tags", &serde_test::UpdateBody::tags),
    serde::field("extra", &serde_test::UpdateBody::extra));

template <>
inline const serde::RecordDesc serde::describe<serde_test::Tree> =
    serde::record<serde_test::Tree>("Tree", serde::field("label", &serde_test::Tree::label),
                                     serde::field("children", &serde_test::Tree::children).defaulted());

}  // namespace vantrel
