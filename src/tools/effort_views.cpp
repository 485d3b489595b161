/*
 * Builds short views of efforts and stage artifacts from backend summaries, and an effort's web
 * link. Each collector takes its list by value, moves strings out and keeps the input order.
 */
#include "tools/effort_views.hpp"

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
    // No reserve, since the count after filtering is not known in advance.
    std::vector<StageArtifactView> views;
    for (auto& a : artifacts) {
        if (left_out.count(a.id) != 0) continue;
        views.push_back(StageArtifactView{std::move(a.id), std::move(a.name)});
    }
    return views;
}

std::string effort_web_link(std::string_view api_base_url, std::string_view effort_id) {
    while (!api_base_url.empty() && api_base_url.back() == '/') api_base_url.remove_suffix(1);
    std::string link(api_base_url);
    link += "/efforts/";
    link += effort_id;
    return link;
}

}  // namespace vantrel::tools
