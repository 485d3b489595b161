#pragma once
// Stages of an effort and the inputs of a stage: the backend's records, the short preview of an
// input that tool results embed, and the calls that read them.
//
// A stage counts as active only when its `status` is exactly "active".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/client.hpp"
#include "serde/describe.hpp"

namespace vantrel::api {

// The short form of one task of a stage.
struct StageTaskSummary {
    std::string id;
    std::string title;
    std::string status;
    std::string workforce_type;
    bool is_required = false;
    std::optional<bool> integrity_gate_required;
    std::optional<std::string> integrity_gate_status;
};
inline auto describe(serde::of<StageTaskSummary>) {
    return serde::record<StageTaskSummary>(
        "StageTaskSummary",
        serde::field("id", &StageTaskSummary::id),
        serde::field("title", &StageTaskSummary::title),
        serde::field("status", &StageTaskSummary::status),
        serde::field("workforce_type", &StageTaskSummary::workforce_type),
        serde::field("is_required", &StageTaskSummary::is_required),
        serde::field("integrity_gate_required", &StageTaskSummary::integrity_gate_required),
        serde::field("integrity_gate_status", &StageTaskSummary::integrity_gate_status));
}

// One stage in full. `open_tasks` is empty when the backend leaves it out (null is refused).
struct Stage {
    std::string id;
    std::optional<std::string> stage_name;
    std::optional<std::string> stage_description;
    std::optional<std::int64_t> stage_order;
    std::optional<bool> review_required;
    std::optional<std::string> review_instructions;
    std::optional<std::string> status;
    std::optional<std::string> current_artifact_id;
    std::optional<std::string> activated_at;
    std::optional<std::string> promoted_at;
    std::optional<std::string> flow_stage_id;
    std::vector<StageTaskSummary> open_tasks;
};
inline auto describe(serde::of<Stage>) {
    return serde::record<Stage>("Stage",
        serde::field("id", &Stage::id),
        serde::field("stage_name", &Stage::stage_name),
        serde::field("stage_description", &Stage::stage_description),
        serde::field("stage_order", &Stage::stage_order),
        serde::field("review_required", &Stage::review_required),
        serde::field("review_instructions", &Stage::review_instructions),
        serde::field("status", &Stage::status),
        serde::field("current_artifact_id", &Stage::current_artifact_id),
        serde::field("activated_at", &Stage::activated_at),
        serde::field("promoted_at", &Stage::promoted_at),
        serde::field("flow_stage_id", &Stage::flow_stage_id),
        serde::field("open_tasks", &Stage::open_tasks).defaulted());
}

// One entry of an effort's stage list. Its task lists may be absent, which is not the same as
// empty. Written back out with every member, none as null.
struct StageSummary {
    std::string id;
    std::optional<std::string> stage_name;
    std::optional<std::string> stage_description;
    std::optional<std::int64_t> stage_order;
    std::optional<std::string> status;
    std::optional<std::string> current_artifact_id;
    std::optional<bool> review_required;
    std::optional<std::string> review_instructions;
    std::optional<std::vector<StageTaskSummary>> open_tasks;
    std::optional<std::vector<StageTaskSummary>> tasks;
};
inline auto describe(serde::of<StageSummary>) {
    return serde::record<StageSummary>("StageSummary",
        serde::field("id", &StageSummary::id),
        serde::field("stage_name", &StageSummary::stage_name),
        serde::field("stage_description", &StageSummary::stage_description),
        serde::field("stage_order", &StageSummary::stage_order),
        serde::field("status", &StageSummary::status),
        serde::field("current_artifact_id", &StageSummary::current_artifact_id),
        serde::field("review_required", &StageSummary::review_required),
        serde::field("review_instructions", &StageSummary::review_instructions),
        serde::field("open_tasks", &StageSummary::open_tasks),
        serde::field("tasks", &StageSummary::tasks));
}

// One input of a stage: the canonical artifact of an upstream stage that this stage consumes.
// `content_ref` is held as the backend sent it; `required` is false when left out.
struct StageInput {
    std::string id;
    std::string source_stage_id;
    std::optional<std::string> source_stage_name;
    std::optional<std::string> artifact_id;
    std::optional<std::string> artifact_name;
    std::optional<std::string> artifact_kind;
    std::optional<nlohmann::json> content_ref;
    std::optional<std::string> artifact_family_id;
    std::optional<std::string> role;
    bool required = false;
};
inline auto describe(serde::of<StageInput>) {
    return serde::record<StageInput>("StageInput",
        serde::field("id", &StageInput::id),
        serde::field("source_stage_id", &StageInput::source_stage_id),
        serde::field("source_stage_name", &StageInput::source_stage_name),
        serde::field("artifact_id", &StageInput::artifact_id),
        serde::field("artifact_name", &StageInput::artifact_name),
        serde::field("artifact_kind", &StageInput::artifact_kind),
        serde::field("content_ref", &StageInput::content_ref),
        serde::field("artifact_family_id", &StageInput::artifact_family_id),
        serde::field("role", &StageInput::role),
        serde::field("required", &StageInput::required).defaulted());
}

struct ListStageInputsResponse {
    std::string stage_id;
    std::vector<StageInput> inputs;
};
inline auto describe(serde::of<ListStageInputsResponse>) {
    return serde::record<ListStageInputsResponse>(
        "ListStageInputsResponse",
        serde::field("stage_id", &ListStageInputsResponse::stage_id),
        serde::field("inputs", &ListStageInputsResponse::inputs));
}

// What a tool result shows of one input. Written with every member, except that an absent
// `content_preview` is left out.
struct StageInputPreview {
    std::optional<std::string> source_stage_name;
    std::optional<std::string> artifact_id;
    std::optional<std::string> artifact_name;
    std::optional<std::string> artifact_kind;
    std::optional<std::string> role;
    bool required = false;
    std::optional<std::string> content_preview;
};
inline auto describe(serde::of<StageInputPreview>) {
    return serde::record<StageInputPreview>(
        "StageInputPreview",
        serde::field("source_stage_name", &StageInputPreview::source_stage_name),
        serde::field("artifact_id", &StageInputPreview::artifact_id),
        serde::field("artifact_name", &StageInputPreview::artifact_name),
        serde::field("artifact_kind", &StageInputPreview::artifact_kind),
        serde::field("role", &StageInputPreview::role),
        serde::field("required", &StageInputPreview::required),
        serde::field("content_preview", &StageInputPreview::content_preview).skip_if_absent());
}

// The most characters (Unicode code points) of inline text a preview carries.
inline constexpr std::size_t kStageInputPreviewChars = 300;

// Reply bodies; each throws serde::DecodeError.
Stage deserialize_stage(std::string_view body);
std::vector<StageSummary> deserialize_stage_summary_list(std::string_view body);

// The preview of one input. `content_preview` is the first 300 code points of the inline text
// (kind exactly "inline_text", `content_ref` an object whose "content" is a string), nothing
// appended; absent for every other input.
StageInputPreview preview_stage_input(StageInput input);

// GET /api/efforts/{effort_id}/stages
std::vector<StageSummary> api_list_effort_stages(const ApiClient& client, const Auth& auth, std::string_view effort_id);

// GET /api/efforts/{effort_id}/stages/{stage_id}
Stage api_get_stage(const ApiClient& client, const Auth& auth, std::string_view effort_id, std::string_view stage_id);

// GET /api/efforts/{effort_id}/stages/{stage_id}/inputs
ListStageInputsResponse api_list_stage_inputs(const ApiClient& client, const Auth& auth, std::string_view effort_id,
                                              std::string_view stage_id);

}  // namespace vantrel::api
