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

}  // namespace vantrel::tools

namespace vantrel {
// clang-format off
template <> inline const auto serde::describe<tools::StageView> = serde::record<tools::StageView>("StageView",
    serde::field("id", &tools::StageView::id),
    serde::field("stage_name", &tools::StageView::stage_name),
    serde::field("stage_order", &tools::StageView::stage_order),
    serde::field("status", &tools::StageView::status),
    serde::field("current_artifact_id", &tools::StageView::current_artifact_id));
// clang-format on
}  // namespace vantrel

namespace vantrel::tools {

// One view per stage, in the list's order; nothing filtered, merged or sorted.
std::vector<StageView> collect_stage_views(std::vector<api::StageSummary> stages);

}  // namespace vantrel::tools
