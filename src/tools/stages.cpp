// The stage tools. Each tool is its input record, its description and its body, side by side.
// Omitted effort and stage ids are taken from the working context by the bodies; the records
// only make the fields optional.

#include "tools/stages.hpp"

#include <optional>
#include <string>
#include <string_view>

#include "serde/describe.hpp"
#include "tools/context_docs.hpp"
#include "tools/tool.hpp"

namespace vantrel::tools {
namespace {

// Spans of these bodies have the target "vantrel_tool::tools::efforts".
constexpr std::string_view kModule = "efforts";

// ---- list_effort_stages ---------------------------------------------------------------------

struct ListEffortStagesInput {
    std::optional<std::string> effort_id;
};
// Defined in the same namespace as the struct, so an argument of type
// serde::of<ListEffortStagesInput> brings that namespace into argument-dependent lookup.
// kEffortIdDoc comes from context_docs.hpp, and every effort_id field in this file carries that
// same text.
inline auto describe(serde::of<ListEffortStagesInput>) {
    return serde::record<ListEffortStagesInput>(
        "ListEffortStagesInput",
        serde::field("effort_id", &ListEffortStagesInput::effort_id).doc(kEffortIdDoc));
}

// Passed to tool<> below as the tool's description; the other two tools here follow the same
// constant-then-entry layout.
constexpr const char* kListEffortStagesDescription =
    R"(List stages for an effort. Omit effort_id to use active context.)";

ToolResult do_list_effort_stages(ToolCall& call, const ListEffortStagesInput&) { return not_available_yet(call); }
}  // namespace

// Only these entry functions sit outside the anonymous namespaces, so the input records,
// descriptions and bodies have internal linkage. All three pass kModule, so the stage tools
// register under a single module.
ToolEntry list_effort_stages_tool() {
    return tool<ListEffortStagesInput>("list_effort_stages", kListEffortStagesDescription, do_list_effort_stages,
                                       {.module = kModule});
}

// ---- get_stage ------------------------------------------------------------------------------

namespace {
// Takes the effort and stage ids, both optional and documented with the shared kEffortIdDoc and
// kStageIdDoc texts, plus one flag.
struct GetStageInput {
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
    // An optional bool has three states: absent, false and true. Only true is described as adding
    // the unlinked_artifacts list, at one extra API call per task.
    std::optional<bool> include_unlinked_artifacts;
};
// The flag's doc is a raw string literal, so its line break and the double space before "Requires"
// are part of the text.
inline auto describe(serde::of<GetStageInput>) {
    return serde::record<GetStageInput>(
        "GetStageInput",
        serde::field("effort_id", &GetStageInput::effort_id).doc(kEffortIdDoc),
        serde::field("stage_id", &GetStageInput::stage_id).doc(kStageIdDoc),
        serde::field("include_unlinked_artifacts", &GetStageInput::include_unlinked_artifacts)
            .doc(R"(When true, adds an `unlinked_artifacts` list: stage artifacts with no
task links.  Requires extra API calls (one per task); omit when not needed.)"));
}

// Names open_tasks, stage_inputs and pending_canonical as parts of the answer. It tells callers to
// check pending_canonical before create_artifact or update_artifact.
constexpr const char* kGetStageDescription =
    R"(Fetch stage details. Omit IDs to use active context. Always includes open_tasks (pending/in_progress top-level tasks) — check this to know what work needs doing. Includes stage_inputs (upstream canonical, with a content preview) — read these before producing output so your work connects to upstream. Surfaces pending_canonical when a canonical candidate exists but has not been broadcast — check this before create_artifact or update_artifact to avoid the canonical-conflict error. Pass include_unlinked_artifacts=true to also surface artifacts with no task link.)";

ToolResult do_get_stage(ToolCall& call, const GetStageInput&) { return not_available_yet(call); }
}  // namespace

// Joins the same module as the other two stage tools through kModule.
ToolEntry get_stage_tool() {
    return tool<GetStageInput>("get_stage", kGetStageDescription, do_get_stage, {.module = kModule});
}

// ---- list_stage_inputs ----------------------------------------------------------------------

namespace {
// Has the same two optional ids as GetStageInput, without the unlinked-artifacts flag.
struct ListStageInputsInput {
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
};
inline auto describe(serde::of<ListStageInputsInput>) {
    return serde::record<ListStageInputsInput>(
        "ListStageInputsInput",
        serde::field("effort_id", &ListStageInputsInput::effort_id).doc(kEffortIdDoc),
        serde::field("stage_id", &ListStageInputsInput::stage_id).doc(kStageIdDoc));
}

// Promises each entry's full content_ref from the upstream canonical artifact, so a caller can
// skip a get_artifact call per input.
constexpr const char* kListStageInputsDescription =
    R"(List upstream input pointers for a stage.  Each entry includes the full content_ref of the upstream canonical artifact so you can read it inline without a separate get_artifact call.  Omit IDs to use active context.)";

ToolResult do_list_stage_inputs(ToolCall& call, const ListStageInputsInput&) { return not_available_yet(call); }
}  // namespace

// Built like the other two entries; only the record type, name, description and body differ.
ToolEntry list_stage_inputs_tool() {
    return tool<ListStageInputsInput>("list_stage_inputs", kListStageInputsDescription, do_list_stage_inputs,
                                      {.module = kModule});
}
}  // namespace vantrel::tools
