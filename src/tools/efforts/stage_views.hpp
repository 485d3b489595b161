#pragma once
// The short form of a stage in the stage lists tools show (list_effort_stages, broadcast_artifact,
// bootstrap_stage): its id, name, order, status and current artifact, nothing else. Written with
// all five members, absent values as null.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/stages.hpp"
#include "serde/describe.hpp"

namespace vantrel::tools {

struct StageView {
    std::string id;
    std::optional<std::string> stage_name;
    std::optional<std::int64_t> stage_order;
    std::optional<std::string> status;
    std::optional<std::string> current_artifact_id;
};
inline auto describe(serde::of<StageView>) {
    return serde::record<StageView>("StageView",
        serde::field("id", &StageView::id),
        serde::field("stage_name", &StageView::stage_name),
        serde::field("stage_order", &StageView::stage_order),
        serde::field("status", &StageView::status),
        serde::field("current_artifact_id", &StageView::current_artifact_id));
}

// One view per stage, in the list's order; nothing filtered, merged or sorted.
std::vector<StageView> collect_stage_views(std::vector<api::StageSummary> stages);

}  // namespace vantrel::tools
