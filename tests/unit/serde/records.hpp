/*
 * Declares the records and enumerations the serde tests decode, write, publish as schemas and log,
 * each with a describe overload on serde::of<T> that builds a serde::record or serde::enumeration
 * from named field entries. The order of the field entries is the order the tests see in written
 * JSON, in the schema's "required" list and in the log form, while the schema's "properties" come
 * out sorted by name. Modifiers chained on an entry (doc, secret, defaulted, alias,
 * skip_if_absent, clearable) change how that one member is published, written or logged. A member
 * that is neither std::optional, nlohmann::json nor marked defaulted() is required.
 */
#pragma once
// Records the serde tests decode, write, publish and log. The tool inputs among them stand in
// for the tool family files that will own them, declared with the fields their tools publish.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/shared_records.hpp"
#include "serde/describe.hpp"

namespace vantrel::serde_test {

// The smallest tool input, one required text member; its whole input schema must match a golden
// file.
struct SwitchWorkspaceInput {
    std::string workspace_id;
};
inline auto describe(serde::of<SwitchWorkspaceInput>) {
    return serde::record<SwitchWorkspaceInput>(
        "SwitchWorkspaceInput", serde::field("workspace_id", &SwitchWorkspaceInput::workspace_id)
                                    .doc("The workspace (org) ID to activate for this session."));
}

struct ReorderStageTaskTemplatesInput {
    std::string flow_id;
    std::string version_id;
    std::string stage_id;
    // A list of a shared api record, so the schema refers to that record's definition through
    // "$defs".
    std::vector<api::ReorderItemInput> order;
};
inline auto describe(serde::of<ReorderStageTaskTemplatesInput>) {
    return serde::record<ReorderStageTaskTemplatesInput>(
        "ReorderStageTaskTemplatesInput",
        serde::field("flow_id", &ReorderStageTaskTemplatesInput::flow_id)
            .doc("ID of the flow (workflow template)."),
        serde::field("version_id", &ReorderStageTaskTemplatesInput::version_id)
            .doc("ID of the draft flow version."),
        serde::field("stage_id", &ReorderStageTaskTemplatesInput::stage_id).doc("ID of the stage."),
        serde::field("order", &ReorderStageTaskTemplatesInput::order)
            .doc("All templates in the stage with their new order values."));
}

struct SetActiveEffortInput {
    std::string effort_id;
    // A float member; written out it takes the shortest text that reads back to the same float, so
    // 0.1F writes as 0.1.
    std::optional<float> confidence;
    std::optional<std::vector<api::CandidateSummary>> candidates;
};
inline auto describe(serde::of<SetActiveEffortInput>) {
    // Each doc text goes into that member's schema "description" as written, including the
    // newlines and the escaped dash.
    return serde::record<SetActiveEffortInput>(
        "SetActiveEffortInput",
        serde::field("effort_id", &SetActiveEffortInput::effort_id).doc("The effort ID to set as active."),
        serde::field("confidence", &SetActiveEffortInput::confidence)
            .doc("Confidence score from the upstream selection gate (0.0\u20131.0), as returned\n"
                 "by activate_effort / find_or_create_effort. Pass through when forwarding\n"
                 "a gated selection so downstream tools can adapt based on certainty.\n"
                 "Omit when setting the effort directly without going through a gate."),
        serde::field("candidates", &SetActiveEffortInput::candidates)
            .doc("Candidates surfaced by the upstream selection gate (id + name pairs).\n"
                 "Pass alongside confidence to allow re-disambiguation display without a round-trip fetch.\n"
                 "Omit when setting the effort directly without going through a gate.\n"
                 "WHY id+name and not ids-only? Allows future re-disambiguation without re-fetching names."));
}

struct CreateDraftFlowVersionInput {
    std::string flow_id;
    // Optional list of shared records: the schema gives "items" a "$ref" and a type list that also
    // allows null, and the log form shows Some([...]).
    std::optional<std::vector<api::FlowStageInput>> stages;
};
inline auto describe(serde::of<CreateDraftFlowVersionInput>) {
    return serde::record<CreateDraftFlowVersionInput>(
        "CreateDraftFlowVersionInput",
        serde::field("flow_id", &CreateDraftFlowVersionInput::flow_id)
            .doc("ID of the flow to create a new draft version for."),
        serde::field("stages", &CreateDraftFlowVersionInput::stages).doc("Ordered list of stages."));
}

struct CreateEffortInput {
    // The C++ initializer does not make the member optional; with no defaulted() the schema still
    // lists category_type in "required".
    api::CategoryType category_type = api::CategoryType::Feature;
    std::string name;
    std::optional<std::string> description;
    std::optional<std::vector<api::LinkResolutionInput>> link_resolutions;
};
inline auto describe(serde::of<CreateEffortInput>) {
    return serde::record<CreateEffortInput>(
        "CreateEffortInput",
        serde::field("category_type", &CreateEffortInput::category_type).doc("The category."),
        serde::field("name", &CreateEffortInput::name),
        serde::field("description", &CreateEffortInput::description),
        serde::field("link_resolutions", &CreateEffortInput::link_resolutions));
}

struct FindOrCreateEffortInput {
    std::string query;
    // Optional enum members, which the schema wraps as "anyOf" of the reference and a null
    // alternative.
    std::optional<api::CategoryType> proposed_category;
    std::optional<api::Confidence> category_confidence;
    std::optional<std::string> effort_name;
    std::optional<std::string> status_filter;
};
inline auto describe(serde::of<FindOrCreateEffortInput>) {
    return serde::record<FindOrCreateEffortInput>(
        "FindOrCreateEffortInput", serde::field("query", &FindOrCreateEffortInput::query),
        serde::field("proposed_category", &FindOrCreateEffortInput::proposed_category)
            .doc("The category you infer."),
        serde::field("category_confidence", &FindOrCreateEffortInput::category_confidence),
        serde::field("effort_name", &FindOrCreateEffortInput::effort_name),
        serde::field("status_filter", &FindOrCreateEffortInput::status_filter));
}

struct GetConnectorInput {
    std::string connector_id;
};
inline auto describe(serde::of<GetConnectorInput>) {
    return serde::record<GetConnectorInput>(
        "GetConnectorInput", serde::field("connector_id", &GetConnectorInput::connector_id));
}

struct ListComponentsInput {
    std::optional<std::string> search;
    // uint32 members publish "format":"uint32" and "minimum":0 in the schema.
    std::optional<std::uint32_t> limit;
    std::optional<std::uint32_t> offset;
};
inline auto describe(serde::of<ListComponentsInput>) {
    return serde::record<ListComponentsInput>(
        "ListComponentsInput", serde::field("search", &ListComponentsInput::search),
        serde::field("limit", &ListComponentsInput::limit),
        serde::field("offset", &ListComponentsInput::offset));
}

struct VantrelLoginInput {
    std::optional<bool> use_device_flow;
    std::optional<std::string> username;
    std::optional<std::string> password;
};
inline auto describe(serde::of<VantrelLoginInput>) {
    // secret() shows the password in the log form only as Some("***"), while its schema stays a
    // plain nullable string; the record-level doc becomes the input schema's top-level
    // "description".
    return serde::record<VantrelLoginInput>(
        "VantrelLoginInput",
        serde::field("use_device_flow", &VantrelLoginInput::use_device_flow)
            .doc("RECOMMENDED: use OIDC device flow (no password in conversation history)."),
        serde::field("username", &VantrelLoginInput::username)
            .doc("Dev/testing only \u2014 username/password appear in conversation history."),
        serde::field("password", &VantrelLoginInput::password).secret())
        .doc("Input for vantrel_login.");
}

// With no fields the schema has no "properties" or "required", only "$schema", the record's
// description, "title" and "type".
struct VantrelStatusInput {};
inline auto describe(serde::of<VantrelStatusInput>) {
    return serde::record<VantrelStatusInput>("VantrelStatusInput")
        .doc("Input (empty \u2014 vantrel_status takes no arguments).");
}

// With neither fields nor doc the schema holds only "$schema", "title" and "type"; decoding
// ignores unknown members, logging gives the bare name and writing gives "{}".
struct GetContextInput {};
inline auto describe(serde::of<GetContextInput>) {
    return serde::record<GetContextInput>("GetContextInput");
}

struct UpdateDeploymentStatusInput {
    std::string deployment_id;
    // status is plain text rather than an enum, so any string decodes and logs quoted.
    std::string status;
};
inline auto describe(serde::of<UpdateDeploymentStatusInput>) {
    return serde::record<UpdateDeploymentStatusInput>(
        "UpdateDeploymentStatusInput",
        serde::field("deployment_id", &UpdateDeploymentStatusInput::deployment_id),
        serde::field("status", &UpdateDeploymentStatusInput::status));
}

struct ReportTaskMetricsInput {
    std::string task_id;
    std::string vendor;
    std::optional<std::string> model;
    std::optional<std::int64_t> input_tokens;
    std::optional<std::int64_t> output_tokens;
    std::optional<std::int64_t> cache_read_tokens;
    std::optional<std::int64_t> cache_creation_tokens;
    // The only double here: JSON 12 decodes into it and logs as 12.0, while the int64 counts log
    // without a fraction and accept negative values.
    std::optional<double> duration_seconds;
    std::optional<std::int64_t> tool_call_count;
    std::optional<std::int64_t> turn_count;
};
inline auto describe(serde::of<ReportTaskMetricsInput>) {
    return serde::record<ReportTaskMetricsInput>(
        "ReportTaskMetricsInput", serde::field("task_id", &ReportTaskMetricsInput::task_id),
        serde::field("vendor", &ReportTaskMetricsInput::vendor),
        serde::field("model", &ReportTaskMetricsInput::model),
        serde::field("input_tokens", &ReportTaskMetricsInput::input_tokens),
        serde::field("output_tokens", &ReportTaskMetricsInput::output_tokens),
        serde::field("cache_read_tokens", &ReportTaskMetricsInput::cache_read_tokens),
        serde::field("cache_creation_tokens", &ReportTaskMetricsInput::cache_creation_tokens),
        serde::field("duration_seconds", &ReportTaskMetricsInput::duration_seconds),
        serde::field("tool_call_count", &ReportTaskMetricsInput::tool_call_count),
        serde::field("turn_count", &ReportTaskMetricsInput::turn_count));
}

struct SetupAgentInstallationInput {
    std::string name;
    // A generic JSON value: never in "required", published with only its description and no type,
    // written with its keys sorted and logged as compact JSON.
    nlohmann::json capabilities;
};
inline auto describe(serde::of<SetupAgentInstallationInput>) {
    return serde::record<SetupAgentInstallationInput>(
        "SetupAgentInstallationInput", serde::field("name", &SetupAgentInstallationInput::name),
        serde::field("capabilities", &SetupAgentInstallationInput::capabilities)
            .doc("Optional capability declarations for this installation (JSON object)."));
}

// One field of every kind, all optional, so that each case can give exactly one member.
enum class Scope { User, Workspace };
// Each entry pairs a value with two spellings; the lowercase one is the JSON text, as
// "scope":"user" in the round-trip test shows.
inline auto describe(serde::of<Scope>) {
    return serde::enumeration<Scope>(
        "Scope", {{Scope::User, "user", "User"}, {Scope::Workspace, "workspace", "Workspace"}});
}

// A single-value enumeration; the round-trip test reads its one text, "only".
enum class Only { One };
inline auto describe(serde::of<Only>) {
    return serde::enumeration<Only>("Only", {{Only::One, "only", "One"}});
}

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
    std::optional<api::LinkResolutionInput> link;
    std::optional<api::CategoryType> category;
    std::optional<Scope> scope;
    std::optional<Only> only;
    // Though not std::optional, this generic member stays out of "required", and its schema is the
    // schema true, which accepts any value.
    nlohmann::json any;
};
inline auto describe(serde::of<Probe>) {
    return serde::record<Probe>(
        "Probe", serde::field("text", &Probe::text), serde::field("flag", &Probe::flag),
        serde::field("i32", &Probe::i32), serde::field("i64", &Probe::i64),
        serde::field("u32", &Probe::u32), serde::field("u64", &Probe::u64),
        serde::field("f32", &Probe::f32), serde::field("f64", &Probe::f64),
        serde::field("texts", &Probe::texts), serde::field("stages", &Probe::stages),
        serde::field("link", &Probe::link), serde::field("category", &Probe::category),
        serde::field("scope", &Probe::scope), serde::field("only", &Probe::only),
        serde::field("any", &Probe::any));
}

// Required fields declared in the order b, a: the failure names the first in declaration order,
// or the first member met in visiting order.
struct TwoTexts {
    std::string b;
    std::string a;
};
inline auto describe(serde::of<TwoTexts>) {
    // Written out, members follow this field order, so "b" comes before "a".
    return serde::record<TwoTexts>(
        "TwoTexts", serde::field("b", &TwoTexts::b), serde::field("a", &TwoTexts::a));
}

struct ErrBody {
    std::string error;
};
inline auto describe(serde::of<ErrBody>) {
    return serde::record<ErrBody>("ErrBody", serde::field("error", &ErrBody::error));
}

// Positional form with trailing defaulted fields.
struct Flags {
    std::string name;
    bool quiet = false;
    bool loud = true;
};
inline auto describe(serde::of<Flags>) {
    // defaulted() keeps both flags out of "required"; with an argument the value is also published
    // as the schema "default", as loud shows with true.
    return serde::record<Flags>(
        "Flags", serde::field("name", &Flags::name),
        serde::field("quiet", &Flags::quiet).defaulted(),
        serde::field("loud", &Flags::loud).defaulted(true));
}

struct Contact {
    std::string email;
    std::optional<std::string> phone;
};
inline auto describe(serde::of<Contact>) {
    return serde::record<Contact>(
        "Contact", serde::field("email", &Contact::email).alias("emailAddress"),
        serde::field("phone", &Contact::phone));
}

// Written out: declared order, absent members left out or null, the three-state update member.
struct UpdateBody {
    std::optional<std::string> title;
    std::optional<std::string> instructions;
    std::optional<double> duration;
    std::optional<std::string> model;
    std::vector<std::string> tags;
    nlohmann::json extra;
};
inline auto describe(serde::of<UpdateBody>) {
    // skip_if_absent leaves title and duration out when empty, but a present non-finite duration
    // still writes, as null. clearable gives instructions three states: empty leaves it out, the
    // exact text "null" writes JSON null, and any other text, "" and "Null" included, writes a
    // string. model has no modifier, so when empty it writes null.
    return serde::record<UpdateBody>(
        "UpdateBody", serde::field("title", &UpdateBody::title).skip_if_absent(),
        serde::field("instructions", &UpdateBody::instructions).clearable(),
        serde::field("duration", &UpdateBody::duration).skip_if_absent(),
        serde::field("model", &UpdateBody::model), serde::field("tags", &UpdateBody::tags),
        serde::field("extra", &UpdateBody::extra));
}

// A record that holds itself, as generic trees do.
struct Tree {
    std::string label;
    // std::vector may hold the record's own, still incomplete type; the schema's items refer back
    // to the record's own "$defs" entry.
    std::vector<Tree> children;
};
inline auto describe(serde::of<Tree>) {
    // defaulted() on children keeps it out of "required" and publishes "default":[].
    return serde::record<Tree>("Tree", serde::field("label", &Tree::label),
        serde::field("children", &Tree::children).defaulted());
}

}  // namespace vantrel::serde_test

