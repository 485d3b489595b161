/*
 * Declares the enumerations and small records that several tool inputs reuse, each paired with a
 * `describe` overload that the serde layer reads to map members to wire names. Enumerations give
 * each value a lowercase wire string and a capitalized name. Records bind each JSON member name to
 * a struct member. Each overload also attaches its `.doc` text. The types hold no shared state and
 * need no call order, so every tool input that refers to one of them reads and writes it through
 * this same description.
 */
#pragma once
// Sub-records and enumerations that several tool inputs share, with their descriptions, and the
// selection candidate that the working context keeps. Their schemas appear under "$defs" of
// every input schema that refers to them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "serde/describe.hpp"

namespace vantrel::api {

// The closed set of workflow category types; the wire form is the lowercase name.
enum class CategoryType { Feature, Bugfix, Improvement, Spike, Prototype };
// The enum and this table must stay in step: a new category needs both an enumerator and an entry
// carrying its lowercase wire string, or that value has no wire form.
inline auto describe(serde::of<CategoryType>) {
    return serde::enumeration<CategoryType>("CategoryType",
                                          {{CategoryType::Feature, "feature", "Feature"},
                                           {CategoryType::Bugfix, "bugfix", "Bugfix"},
                                           {CategoryType::Improvement, "improvement", "Improvement"},
                                           {CategoryType::Spike, "spike", "Spike"},
                                           {CategoryType::Prototype, "prototype", "Prototype"}})
        .doc("The closed set of workflow category types.\n"
             "\n"
             "WHY an enum (not a free `String`)?\n"
             "  The set is fixed on the backend (a CHECK constraint + Pydantic `StrEnum`);\n"
             "  modelling it as an enum makes `serde::input_schema_for` emit a JSON `enum` so the calling\n"
             "  model can only pick a valid value, and it lets us build URL path segments\n"
             "  from a known-safe lowercase form rather than trusting caller input.\n"
             "\n"
             "The wire form is lowercase (`\"feature\"`, `\"bugfix\"`, \u2026) to match the backend\n"
             "`CategoryType` StrEnum and the lowercase path segments\n"
             "(`/api/categories/mine/bugfix/fork`).");
}

// One cross-effort link input declared on a flow stage.
struct LinkInputDeclaration {
    // Held exactly as received, with no case or format check in this code.
    std::string label;
    std::optional<std::string> description;
};
inline auto describe(serde::of<LinkInputDeclaration>) {
    return serde::record<LinkInputDeclaration>(
        "LinkInputDeclaration",
        serde::field("label", &LinkInputDeclaration::label)
            .doc("Snake_case label matching flow_stage_link_inputs.label on the backend."),
        serde::field("description", &LinkInputDeclaration::description))
        .doc("A cross-effort link input to declare on a flow stage.\n"
             "Each entry becomes a POST to .../stages/{id}/link-inputs after stage creation.");
}

// One stage of a draft flow version as a tool receives it; the request body adds the order.
struct FlowStageInput {
    // Absent means the entry is a new stage; present means it names a stage already in the draft.
    std::optional<std::string> id;
    std::string name;
    std::optional<std::string> description;
    // `.defaulted()` makes a missing member read as false. The optional members beside it hold a
    // missing member as nullopt instead.
    bool review_required = false;
    std::optional<std::string> review_instructions;
    // An absent value stays nullopt here; no default is filled in on this side.
    std::optional<std::string> agent_rebase_config;
    // As an optional vector, an absent list and an empty list are distinct values here, though
    // both declare no link inputs.
    std::optional<std::vector<LinkInputDeclaration>> link_inputs;
};
// The order of entries in the description gives the order of fields in the record's positional
// array form, which a reader that looks fields up by name, as in review.cpp, depends on.
inline auto describe(serde::of<FlowStageInput>) {
    return serde::record<FlowStageInput>(
        "FlowStageInput",
        serde::field("id", &FlowStageInput::id)
            .doc("UUID of the existing stage to update. Required when modifying stages on\n"
                 "an existing draft \u2014 omit only when adding a brand-new stage.\n"
                 "Obtain IDs from create_draft_flow_version or list_flow_versions."),
        serde::field("name", &FlowStageInput::name).doc("Stage name, e.g. \"Discovery\" or \"Design Review\"."),
        serde::field("description", &FlowStageInput::description)
            .doc("Optional longer description of the stage's purpose."),
        serde::field("review_required", &FlowStageInput::review_required)
            .defaulted()
            .doc("If true, a human review gate is required before this stage can proceed.\n"
                 "Defaults to false."),
        serde::field("review_instructions", &FlowStageInput::review_instructions)
            .doc("Instructions shown to reviewers when `review_required` is true."),
        serde::field("agent_rebase_config", &FlowStageInput::agent_rebase_config)
            .doc("Controls how the agent handles rebasing. Defaults to \"human\"."),
        serde::field("link_inputs", &FlowStageInput::link_inputs)
            .doc("Cross-pipeline link inputs to declare on this stage.\n"
                 "Omit or pass an empty list to declare no link inputs."))
        .doc("Tool-layer input for a single stage (no `stage_order` \u2014 we compute that from\n"
             "array position so callers only need to order the elements correctly).\n"
             "\n"
             "WHY Deserialize + JsonSchema but not Serialize?\n"
             "  This struct is parsed from MCP tool input only.  The actual API body uses\n"
             "  `StageBody`, which adds `stage_order` and the other required API fields.");
}

}  // namespace vantrel::api

namespace vantrel::api {

// How sure the calling model is of the category it proposes.
enum class Confidence { High, Medium, Low };
// Same shape as CategoryType: three values, each with a lowercase wire string and a capitalized
// name.
inline auto describe(serde::of<Confidence>) {
    return serde::enumeration<Confidence>("Confidence",
                                          {{Confidence::High, "high", "High"},
                                           {Confidence::Medium, "medium", "Medium"},
                                           {Confidence::Low, "low", "Low"}})
        .doc("Coarse, model-reported confidence in the inferred category. LLM self-reported\n"
             "confidence is poorly calibrated as an absolute number, so we use buckets and\n"
             "let the MCP own the gating policy (auto-create / propose / chooser).");
}

// One reorder entry of a stage's task templates.
struct ReorderItemInput {
    std::string template_row_id;
    // The order is taken as given, not from the entry's place in the array. For example, entries
    // with orders 5 and 2 put the second template first.
    std::int64_t template_order = 0;
};
inline auto describe(serde::of<ReorderItemInput>) {
    return serde::record<ReorderItemInput>(
        "ReorderItemInput",
        serde::field("template_row_id", &ReorderItemInput::template_row_id)
            .doc("UUID row key of the template to reorder."),
        serde::field("template_order", &ReorderItemInput::template_order)
            .doc("New display order (lower = appears first)."))
        .doc("A single reorder entry: which template UUID gets which order value.");
}

// One resolution of a link input that a flow declares: the upstream stage that supplies it.
struct LinkResolutionInput {
    std::string label;
    // An id from an upstream effort's stage list; an effort id in this place names the wrong kind
    // of object.
    std::string source_stage_id;
};
inline auto describe(serde::of<LinkResolutionInput>) {
    return serde::record<LinkResolutionInput>(
        "LinkResolutionInput",
        serde::field("label", &LinkResolutionInput::label)
            .doc("The link input label as returned in stages[].link_inputs from list_flow_versions.\n"
                 "Must match the declared label exactly (snake_case)."),
        serde::field("source_stage_id", &LinkResolutionInput::source_stage_id)
            .doc("UUID of the stage (not the effort) in an upstream effort that will supply\n"
                 "this input. Get this from list_effort_stages on the relevant upstream effort."));
}

}  // namespace vantrel::api

namespace vantrel::api {

// The id and name of one effort offered for selection, kept in UserContext.selection_candidates.
struct CandidateSummary {
    std::string id;
    std::string name;
    // Defaulted equality compares `id`, then `name`. {"a1","Alpha"} and {"a1","Alpha v2"}
    // therefore count as different candidates even though their ids match.
    bool operator==(const CandidateSummary&) const = default;
};
inline auto describe(serde::of<CandidateSummary>) {
    return serde::record<CandidateSummary>("CandidateSummary",
                                            serde::field("id", &CandidateSummary::id),
                                            serde::field("name", &CandidateSummary::name))
        .doc("Minimal id+name pair stored in UserContext.selection_candidates.\n"
             "Defined here (rather than in a tool module) to keep it free of upward\n"
             "dependencies \u2014 the selection-gate tools (activate_effort, find_or_create_effort)\n"
             "already import AppState/VantrelServer from this module.");
}

}  // namespace vantrel::api
