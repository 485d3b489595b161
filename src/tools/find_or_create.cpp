// find_or_create_effort: its input record, body and definition.

#include "tools/find_or_create.hpp"

#include <optional>
#include <string>

#include "serde/describe.hpp"
#include "serde/shared_records.hpp"
#include "tools/tool.hpp"

namespace vantrel {

namespace tools {
namespace {

// The input record that tool<> builds the schema from. Only query is required; every other field
// is optional.
struct FindOrCreateEffortInput {
    std::string query;
    // Typed as api::CategoryType rather than a string. The doc lists its five values and what each
    // one means.
    std::optional<api::CategoryType> proposed_category;
    // Confidence comes from the shared records. Its doc says it is ignored when proposed_category
    // is omitted, and that omitting it is treated like low.
    std::optional<Confidence> category_confidence;
    // Per its doc, it is used only when the effort is created at high confidence, and it defaults
    // to the query text.
    std::optional<std::string> effort_name;
    // A plain string, so the four accepted values are stated only in the doc and are not enforced
    // by the type.
    std::optional<std::string> status_filter;
};
inline auto describe(serde::of<FindOrCreateEffortInput>) {
    return serde::record<FindOrCreateEffortInput>(
        "FindOrCreateEffortInput",
        serde::field("query", &FindOrCreateEffortInput::query)
            .doc(R"(Natural-language description of the work, used to find an existing effort.)"),
        serde::field("proposed_category", &FindOrCreateEffortInput::proposed_category)
            .doc(R"(When no existing effort matches, the category you infer this work to be —
the flow it should run. One of:
  feature     — a new capability.
  bugfix      — fix broken behavior.
  improvement — enhance something that already exists.
  spike       — a timeboxed investigation/exploration.
  prototype   — a throwaway proof of concept.
Omit when you cannot tell; the tool then returns all five for the user.)"),
        serde::field("category_confidence", &FindOrCreateEffortInput::category_confidence)
            .doc(R"(How confident you are in `proposed_category`:
  high   — the tool creates the effort immediately (you can correct it after).
  medium — the tool proposes the one category and waits for confirmation.
  low    — the tool returns all five categories for the user to pick.
Omit (or pass low) when unsure. Ignored if `proposed_category` is omitted.)"),
        serde::field("effort_name", &FindOrCreateEffortInput::effort_name)
            .doc(R"(Optional name for the new effort (used on the high-confidence auto-create
path). Defaults to the query text when omitted.)"),
        serde::field("status_filter", &FindOrCreateEffortInput::status_filter)
            .doc(R"(Optional status filter for the existing-effort search.
Accepted values: "active", "completed", "cancelled", "archived".)"));
}

// The input is unnamed and never read. The call is handed to not_available_yet, as with the
// environment tools.
ToolResult do_find_or_create(ToolCall& call, const FindOrCreateEffortInput&) { return not_available_yet(call); }

}  // namespace
}  // namespace tools

// Defined with a qualified name from namespace vantrel. Lookup inside a qualified definition still
// searches namespace tools, so tool, do_find_or_create and the record in the unnamed namespace all
// resolve.
tools::ToolEntry tools::find_or_create_effort_tool() {
    // The description carries the whole contract for the caller: the scoring of existing efforts,
    // then the three confidence tiers for a new effort. Unlike the other tools shown, the options
    // also set the span name explicitly, alongside the module.
    return tool<FindOrCreateEffortInput>(
        "find_or_create_effort",
        R"(Find an existing effort or start a new one from a natural-language description. First scores existing efforts — a confident match is activated, an ambiguous one returns candidates to confirm. If no effort matches, this creates one for a category of work: infer the category from the query (feature, bugfix, improvement, spike, or prototype), set proposed_category, and report category_confidence — high creates and activates the effort immediately (echoed back so you can correct it), medium proposes the one category to confirm, low or omitted returns all five for the user to pick. The category resolves to the user's flow (their fork if any, else the workspace default). Use this as the entry point whenever the user describes work that may or may not already exist.)",
        do_find_or_create, {.module = "find_or_create", .span = "do_find_or_create"});
}

}  // namespace vantrel
