#pragma once
// Short forms of an effort and of a stage artifact in other tools' answers (the effort list,
// get_stage's unlinked and pending artifacts).

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/artifacts.hpp"
#include "api/efforts.hpp"
#include "api/shared_records.hpp"
#include "serde/describe.hpp"

namespace vantrel::tools {

// One effort of the effort list: the summary without its author. A category is left out when
// absent; the other absent values are null.
struct EffortListEntry {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> status;
    std::optional<api::CategoryType> flow_category_type;
    std::optional<bool> is_done;
};
inline auto describe(serde::of<EffortListEntry>) {
    return serde::record<EffortListEntry>(
        "EffortListEntry",
        serde::field("id", &EffortListEntry::id),
        serde::field("name", &EffortListEntry::name),
        serde::field("status", &EffortListEntry::status),
        serde::field("flow_category_type", &EffortListEntry::flow_category_type).skip_if_absent(),
        serde::field("is_done", &EffortListEntry::is_done));
}

// One artifact of a stage by id and name.
struct StageArtifactView {
    std::string artifact_id;
    std::optional<std::string> name;
};
inline auto describe(serde::of<StageArtifactView>) {
    return serde::record<StageArtifactView>("StageArtifactView",
                                            serde::field("artifact_id", &StageArtifactView::artifact_id),
                                            serde::field("name", &StageArtifactView::name));
}

// One entry per summary, in the list's order; nothing filtered.
std::vector<EffortListEntry> collect_effort_list_entries(std::vector<api::EffortSummary> efforts);

// One view per artifact whose id is not in `left_out` (exact comparison), in the list's order.
std::vector<StageArtifactView> collect_stage_artifact_views(std::vector<api::ArtifactSummary> artifacts,
                                                            const std::set<std::string>& left_out);

}  // namespace vantrel::tools
