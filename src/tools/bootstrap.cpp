// bootstrap_stage: its input record, body and definition.

#include "tools/bootstrap.hpp"

#include <optional>
#include <string>

#include "serde/describe.hpp"
#include "tools/context_docs.hpp"
#include "tools/tool.hpp"

namespace vantrel {

namespace tools {
namespace {

// Both ids are optional, so a call with neither, either or both is accepted by the schema.
struct BootstrapStageInput {
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
};
// The field docs are the shared constants from context_docs.hpp, so this schema's wording matches
// the other tools that use them.
inline auto describe(serde::of<BootstrapStageInput>) {
    return serde::record<BootstrapStageInput>(
        "BootstrapStageInput",
        serde::field("effort_id", &BootstrapStageInput::effort_id)
            .doc(kEffortIdOneBlankDoc),
        serde::field("stage_id", &BootstrapStageInput::stage_id)
            .doc(kStageIdOneBlankDoc));
}

// The input is not read: every call, whatever its ids, is answered with what not_available_yet
// gives for that call.
ToolResult do_bootstrap_stage(ToolCall& call, const BootstrapStageInput&) { return not_available_yet(call); }

}  // namespace
}  // namespace tools

// Registers the tool in the bootstrap module with no span or id fields; the description is the
// text the router publishes with it.
tools::ToolEntry tools::bootstrap_stage_tool() {
    return tool<BootstrapStageInput>(
        "bootstrap_stage",
        R"(One-shot session startup: returns effort info, the full stage map, current stage tasks (with next_action directive), all current stage artifacts with content, and the canonical deliverable from each completed prior stage — all fetched concurrently in a single call. Call this immediately after vantrel_status (or activate_effort) to orient without a chain of sequential lookups. Replaces: get_effort + list_effort_stages + list_stage_tasks + list_artifacts + get_artifact × N.)",
        do_bootstrap_stage, {.module = "bootstrap"});
}

}  // namespace vantrel
