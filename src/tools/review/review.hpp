#pragma once
// The review tools, for an agent that reviews a pull request: the effort behind a GitHub branch,
// the effort's review package, a branch linked to an effort stage, and the canonical artifacts
// that wait for human review.

#include "state/tool_table.hpp"

namespace vantrel::tools {

state::ToolEntry find_effort_for_branch_tool();
state::ToolEntry get_review_package_tool();
state::ToolEntry link_branch_to_effort_tool();
state::ToolEntry list_pending_artifact_reviews_tool();

}  // namespace vantrel::tools
