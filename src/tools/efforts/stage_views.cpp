/*
 * Copies the five shown fields of each stage summary into a StageView, moving the strings out of
 * the summary.
 */
#include "tools/efforts/stage_views.hpp"

namespace vantrel::tools {

// The list is taken by value so its strings can be moved instead of copied. Whatever list the
// caller passes in is consumed.
std::vector<StageView> collect_stage_views(std::vector<api::StageSummary> stages) {
    std::vector<StageView> views;
    views.reserve(stages.size());
    for (auto& s : stages) {
        views.push_back(StageView{std::move(s.id), std::move(s.stage_name), s.stage_order, std::move(s.status),
                                  std::move(s.current_artifact_id)});
    }
    return views;
}

}  // namespace vantrel::tools
