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

namespace vantrel {

namespace tools {
namespace {

// Spans of these bodies have the target "vantrel_tool::tools::efforts".
constexpr std::string_view kModule = "efforts";

}  // namespace
}  // namespace tools

// ---- list_effort_stages ---------------------------------------------------------------------

namespace tools {
namespace {
struct ListEffortStagesInput {
    std::optional<std::string> effort_id;
};
}  // namespace
}  // namespace tools

template <>
inline const auto serde::describe<tools::ListEffortStagesInput> = serde::record<tools::ListEffortStagesInput>(
    "ListEffortStagesInput",
    serde::field("effort_id", &tools::ListEffortStagesInput::effort_id).doc(tools::kEffortIdDoc));

namespace tools {
namespace {
constexpr const char* kListEffortStagesDescription =
    R"(List stages for an effort. Omit effort_id to use active context.)";

ToolResult do_list_effort_stages(ToolCall& call, const ListEffortStagesInput&) { return not_available_yet(call); }
}  // namespace

ToolEntry list_effort_stages_tool() {
    return tool<ListEffortStagesInput>("list_effort_stages", kListEffortStagesDescription, do_list_effort_stages,
                                       {.module = kModule});
}
}  // namespace tools

// ---- get_stage ------------------------------------------------------------------------------

namespace tools {
namespace {
struct GetStageInput {
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
    std::optional<bool> include_unlinked_artifacts;
};
}  // namespace
}  // namespace tools

template <>
inline const auto serde::describe<tools::GetStageInput> = serde::record<tools::GetStageInput>(
    "GetStageInput",
    serde::field("effort_id", &tools::GetStageInput::effort_id).doc(tools::kEffortIdDoc),
    serde::field("stage_id", &tools::GetStageInput::stage_id).doc(tools::kStageIdDoc),
    serde::field("include_unlinked_artifacts", &tools::GetStageInput::include_unlinked_artifacts)
        .doc(R"(When true, adds an `unlinked_artifacts` list: stage artifacts with no
task links.  Requires extra API calls (one per task); omit when not needed.)"));

namespace tools {
namespace {
constexpr const char* kGetStageDescription =
    R"(Fetch stage details. Omit IDs to use active context. Always includes open_tasks (pending/in_progress top-level tasks) — check this to know what work needs doing. Includes stage_inputs (upstream canonical, with a content preview) — read these before producing output so your work connects to upstream. Surfaces pending_canonical when a canonical candidate exists but has not been broadcast — check this before create_artifact or update_artifact to avoid the canonical-conflict error. Pass include_unlinked_artifacts=true to also surface artifacts with no task link.)";

ToolResult do_get_stage(ToolCall& call, const GetStageInput&) { return not_available_yet(call); }
}  // namespace

ToolEntry get_stage_tool() {
    return tool<GetStageInput>("get_stage", kGetStageDescription, do_get_stage, {.module = kModule});
}
}  // namespace tools

// ---- list_stage_inputs ----------------------------------------------------------------------

namespace tools {
namespace {
struct ListStageInputsInput {
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
};
}  // namespace
}  // namespace tools

template <>
inline const auto serde::describe<tools::ListStageInputsInput> = serde::record<tools::ListStageInputsInput>(
    "ListStageInputsInput",
    serde::field("effort_id", &tools::ListStageInputsInput::effort_id).doc(tools::kEffortIdDoc),
    serde::field("stage_id", &tools::ListStageInputsInput::stage_id).doc(tools::kStageIdDoc));

namespace tools {
namespace {
constexpr const char* kListStageInputsDescription =
    R"(List upstream input pointers for a stage.  Each entry includes the full content_ref of the upstream canonical artifact so you can read it inline without a separate get_artifact call.  Omit IDs to use active context.)";

ToolResult do_list_stage_inputs(ToolCall& call, const ListStageInputsInput&) { return not_available_yet(call); }
}  // namespace

ToolEntry list_stage_inputs_tool() {
    return tool<ListStageInputsInput>("list_stage_inputs", kListStageInputsDescription, do_list_stage_inputs,
                                      {.module = kModule});
}
}  // namespace tools

}  // namespace vantrel
