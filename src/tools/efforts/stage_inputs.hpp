#pragma once
// The upstream inputs of a stage as the stage-entering tools and get_stage show them: one short
// preview per input.

#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "api/stages.hpp"

namespace vantrel::tools {

// GET /api/efforts/{effort_id}/stages/{stage_id}/inputs, each input turned into its preview, in
// the backend's order. Never fails: a failed request (or an id that cannot stand in the path) is
// logged as the warning "failed to fetch stage inputs summary" with the fields error, effort_id
// and stage_id, and gives an empty list.
std::vector<api::StageInputPreview> fetch_stage_inputs_summary(const api::ApiClient& client, const api::Auth& auth,
                                                               std::string_view effort_id, std::string_view stage_id);

}  // namespace vantrel::tools
