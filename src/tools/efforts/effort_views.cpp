/*
 * Converts effort summaries and artifact summaries into the short views other tools answer with.
 * Both functions take their lists by value and move ids and names out, keeping the input order.
 */
#include "tools/efforts/effort_views.hpp"

#include <utility>

namespace vantrel::tools {

std::vector<EffortListEntry> collect_effort_list_entries(std::vector<api::EffortSummary> efforts) {
    std::vector<EffortListEntry> entries;
    entries.reserve(efforts.size());
    for (auto& e : efforts) {
        entries.push_back(EffortListEntry{std::move(e.id), std::move(e.name), std::move(e.status),
                                          e.flow_category_type, e.is_done});
    }
    return entries;
}

std::vector<StageArtifactView> collect_stage_artifact_views(std::vector<api::ArtifactSummary> artifacts,
                                                            const std::set<std::string>& left_out) {
    std::vector<StageArtifactView> views;
    for (auto& a : artifacts) {
        // std::set::count is 0 or 1, so only an exact id match drops the artifact.
        if (left_out.count(a.id) != 0) continue;
        views.push_back(StageArtifactView{std::move(a.id), std::move(a.name)});
    }
    return views;
}

}  // namespace vantrel::tools
