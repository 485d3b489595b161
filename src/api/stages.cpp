/*
 * Implements the stage calls declared in stages.hpp. The two decoders hand a body to
 * serde::from_text. The three api_ calls fill the effort and stage ids into path templates and
 * decode the reply through api_get. preview_stage_input turns a StageInput into the short form a
 * tool result shows. It cuts inline text by code points rather than bytes through a local helper,
 * so a multi-byte character is never split.
 */
#include "api/stages.hpp"

namespace vantrel::api {
namespace {

// The first `count` code points of UTF-8 `text` (all of it when it has no more).
std::string first_code_points(const std::string& text, std::size_t count) {
    // Counts lead bytes only, so the cut always falls before a lead byte. For "añb" (bytes 61 C3
    // B1 62) with count 2: 'a' and C3 raise `seen` to 2, B1 is skipped, and at 'b' the result is
    // "añ", three bytes.
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) == 0x80) continue;  // a continuation byte belongs to the code point before it
        // With count 0 this returns "" at the first byte. Empty text never enters the loop and is
        // returned as is.
        if (seen == count) return text.substr(0, i);
        ++seen;
    }
    return text;
}

}  // namespace

Stage deserialize_stage(std::string_view body) { return serde::from_text<Stage>(body); }

std::vector<StageSummary> deserialize_stage_summary_list(std::string_view body) {
    return serde::from_text<std::vector<StageSummary>>(body);
}

// Taken by value so its strings can be moved into the preview rather than copied.
StageInputPreview preview_stage_input(StageInput input) {
    StageInputPreview preview;
    // All three conditions must hold, plus a string "content" member below. Otherwise
    // `content_preview` stays nullopt and is left out when the preview is written.
    if (input.artifact_kind == "inline_text" && input.content_ref && input.content_ref->is_object()) {
        const auto content = input.content_ref->find("content");
        if (content != input.content_ref->end() && content->is_string()) {
            preview.content_preview = first_code_points(content->get_ref<const std::string&>(), kStageInputPreviewChars);
        }
    }
    preview.source_stage_name = std::move(input.source_stage_name);
    preview.artifact_id = std::move(input.artifact_id);
    preview.artifact_name = std::move(input.artifact_name);
    preview.artifact_kind = std::move(input.artifact_kind);
    preview.role = std::move(input.role);
    preview.required = input.required;
    return preview;
}

std::vector<StageSummary> api_list_effort_stages(const ApiClient& client, const Auth& auth, std::string_view effort_id) {
    // Ids are substituted into the `{}` slots by the names given, in order.
    return api_get<std::vector<StageSummary>>(client, path("/api/efforts/{}/stages", {{"effort_id", effort_id}}), auth);
}

Stage api_get_stage(const ApiClient& client, const Auth& auth, std::string_view effort_id, std::string_view stage_id) {
    return api_get<Stage>(client,
                          path("/api/efforts/{}/stages/{}", {{"effort_id", effort_id}, {"stage_id", stage_id}}), auth);
}

ListStageInputsResponse api_list_stage_inputs(const ApiClient& client, const Auth& auth, std::string_view effort_id,
                                              std::string_view stage_id) {
    // The reply must decode as a whole ListStageInputsResponse; a decode failure passes up through
    // api_get.
    return api_get<ListStageInputsResponse>(
        client, path("/api/efforts/{}/stages/{}/inputs", {{"effort_id", effort_id}, {"stage_id", stage_id}}), auth);
}

}  // namespace vantrel::api
