/*
 * Fetches the upstream inputs of one stage and reduces each to a preview. A request that throws is
 * turned into a logged warning and an empty list, so a caller can still show the stage without its
 * inputs.
 */
#include "tools/efforts/stage_inputs.hpp"

#include <exception>
#include <string>

#include "core/log.hpp"

namespace vantrel::tools {

std::vector<api::StageInputPreview> fetch_stage_inputs_summary(const api::ApiClient& client, const api::Auth& auth,
                                                               std::string_view effort_id, std::string_view stage_id) {
    api::ListStageInputsResponse response;
    // Only the request sits inside the try; the preview conversion below runs after it, outside
    // the catch.
    try {
        response = api::api_list_stage_inputs(client, auth, effort_id, stage_id);
    } catch (const std::exception& e) {
        log::warn("vantrel_tool::tools::efforts", "failed to fetch stage inputs summary",
                  {{"error", e.what()}, {"effort_id", std::string(effort_id)}, {"stage_id", std::string(stage_id)}});
        return {};
    }
    std::vector<api::StageInputPreview> previews;
    previews.reserve(response.inputs.size());
    // Each input is moved into preview_stage_input. The response is not read afterwards, so its
    // moved-from entries are never seen.
    for (auto& input : response.inputs) previews.push_back(api::preview_stage_input(std::move(input)));
    return previews;
}

}  // namespace vantrel::tools
