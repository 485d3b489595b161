// The working-context tools: each tool's input record, body and definition, side by side. Their
// bodies open no log span of their own.

#include "tools/context.hpp"

#include <optional>
#include <string>
#include <vector>

#include "serde/describe.hpp"
#include "serde/shared_records.hpp"
#include "server/candidate_summary.hpp"
#include "tools/tool.hpp"

namespace vantrel::tools {

namespace {
// A single options value passed to all five definitions in this file, so their module and spanned
// flag cannot drift apart.
constexpr ToolOptions kContext{.module = "context", .spanned = false};

// ---- get_context -------------------------------------------------------------------------------

struct GetContextInput {};
// An empty record: the schema has a name and no fields, since the tool takes no arguments.
inline auto describe(serde::of<GetContextInput>) {
    return serde::record<GetContextInput>("GetContextInput");
}

ToolResult do_get_context(ToolCall& call, const GetContextInput&) { return not_available_yet(call); }

}  // namespace

// The description lists effort, stage and artifact IDs as the context keys returned.
ToolEntry get_context_tool() {
    return tool<GetContextInput>("get_context", R"(Return all active context keys (effort, stage, artifact IDs).)",
                                 do_get_context, kContext);
}

// ---- set_active_effort -------------------------------------------------------------------------

namespace {

// The three fields are the effort id and the two pieces of gate metadata the description says are
// kept in context.
struct SetActiveEffortInput {
    std::string effort_id;
    // The 0.0–1.0 range of this float is stated only in its doc.
    std::optional<float> confidence;
    // Reuses server::CandidateSummary, the id and name pair, so candidates can be shown again
    // without fetching names.
    std::optional<std::vector<server::CandidateSummary>> candidates;
};
// The doc texts are raw multi-line strings, so their line breaks are part of what callers see.
inline auto describe(serde::of<SetActiveEffortInput>) {
    return serde::record<SetActiveEffortInput>(
        "SetActiveEffortInput",
        serde::field("effort_id", &SetActiveEffortInput::effort_id).doc(R"(The effort ID to set as active.)"),
        serde::field("confidence", &SetActiveEffortInput::confidence)
            .doc(R"(Confidence score from the upstream selection gate (0.0–1.0), as returned
by activate_effort / find_or_create_effort. Pass through when forwarding
a gated selection so downstream tools can adapt based on certainty.
Omit when setting the effort directly without going through a gate.)"),
        serde::field("candidates", &SetActiveEffortInput::candidates)
            .doc(R"(Candidates surfaced by the upstream selection gate (id + name pairs).
Pass alongside confidence to allow re-disambiguation display without a round-trip fetch.
Omit when setting the effort directly without going through a gate.
WHY id+name and not ids-only? Allows future re-disambiguation without re-fetching names.)"));
}

ToolResult do_set_active_effort(ToolCall& call, const SetActiveEffortInput&) { return not_available_yet(call); }

}  // namespace

// The description sends callers to activate_effort when they need to find an effort by
// description. It also tells them to read tasks and stage_inputs before acting.
ToolEntry set_active_effort_tool() {
    return tool<SetActiveEffortInput>(
        "set_active_effort",
        R"(Pin an effort as the working reference by ID. Prefer activate_effort when you need to find an effort by description — it scores, disambiguates, and lands the agent in one call. Use set_active_effort when the effort ID is already known (e.g. returned from create_effort). Automatically detects the latest active stage and registers an agent session there. Check the `tasks` field before taking any other action, and read `stage_inputs` (upstream canonical, with a content preview) before producing output. Clears active artifact. Pass confidence and candidates to persist gate metadata in context.)",
        do_set_active_effort, kContext);
}

// ---- set_active_stage --------------------------------------------------------------------------

namespace {

// stage_id is required; effort_id is optional.
struct SetActiveStageInput {
    std::string stage_id;
    // Per its doc, supplying this field also moves the active effort.
    std::optional<std::string> effort_id;
};
// Field docs state the rule that an optional effort_id also updates the active effort.
inline auto describe(serde::of<SetActiveStageInput>) {
    return serde::record<SetActiveStageInput>(
        "SetActiveStageInput",
        serde::field("stage_id", &SetActiveStageInput::stage_id).doc(R"(The stage ID to set as active.)"),
        serde::field("effort_id", &SetActiveStageInput::effort_id)
            .doc(R"(The effort this stage belongs to. If provided, also updates the active effort.)"));
}

ToolResult do_set_active_stage(ToolCall& call, const SetActiveStageInput&) { return not_available_yet(call); }

}  // namespace

// The description says the active artifact is cleared and that the stage's tasks and stage_inputs
// come back.
ToolEntry set_active_stage_tool() {
    return tool<SetActiveStageInput>(
        "set_active_stage",
        R"(Pin a stage within the active effort. Returns the stage's tasks and stage_inputs (upstream canonical, with a content preview) — read the inputs before producing output. Clears active artifact.)",
        do_set_active_stage, kContext);
}

// ---- set_active_artifact -----------------------------------------------------------------------

namespace {

// A single required artifact id.
struct SetActiveArtifactInput {
    std::string artifact_id;
};
// One-field schema keyed by artifact_id.
inline auto describe(serde::of<SetActiveArtifactInput>) {
    return serde::record<SetActiveArtifactInput>(
        "SetActiveArtifactInput",
        serde::field("artifact_id", &SetActiveArtifactInput::artifact_id)
            .doc(R"(The artifact ID to set as active.)"));
}

ToolResult do_set_active_artifact(ToolCall& call, const SetActiveArtifactInput&) { return not_available_yet(call); }

}  // namespace

// A short description; unlike the effort and stage tools, it names no keys that are cleared.
ToolEntry set_active_artifact_tool() {
    return tool<SetActiveArtifactInput>("set_active_artifact", R"(Pin an artifact as the working reference.)",
                                        do_set_active_artifact, kContext);
}

// ---- clear_context -----------------------------------------------------------------------------

namespace {

// An empty record like GetContextInput: the tool takes no arguments.
struct ClearContextInput {};
// A schema with its name only.
inline auto describe(serde::of<ClearContextInput>) {
    return serde::record<ClearContextInput>("ClearContextInput");
}

ToolResult do_clear_context(ToolCall& call, const ClearContextInput&) { return not_available_yet(call); }

}  // namespace

// The keys reset here match the ones get_context reports.
ToolEntry clear_context_tool() {
    return tool<ClearContextInput>("clear_context", R"(Reset all active context keys (effort, stage, artifact).)",
                                   do_clear_context, kContext);
}

}  // namespace vantrel::tools
