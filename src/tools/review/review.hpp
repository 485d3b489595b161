#pragma once
// The review tools, for an agent that reviews a pull request: the effort behind a GitHub branch,
// the effort's review package, a branch linked to an effort stage, and the canonical artifacts
// that wait for human review.

#include "state/tool_table.hpp"

namespace vantrel::tools {

ToolEntry find_effort_for_branch_tool();
ToolEntry get_review_package_tool();
ToolEntry link_branch_to_effort_tool();
ToolEntry list_pending_artifact_reviews_tool();

}  // namespace vantrel::tools
