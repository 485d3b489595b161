#pragma once
// The artifact tools: list, read, version and diff a stage's artifacts; write inline text or a
// file as a new artifact or a new version of a family; broadcast, retract, republish and delete.
// Each function returns the tool's entry (name, description, input schema and bound body) for the
// workspace router, in the router's registration order.

#include "state/tool_table.hpp"

namespace vantrel::tools {

state::ToolEntry list_artifacts_tool();
state::ToolEntry get_artifact_tool();
state::ToolEntry list_artifact_versions_tool();
state::ToolEntry diff_artifacts_tool();
state::ToolEntry create_artifact_tool();
state::ToolEntry upload_artifact_tool();
state::ToolEntry update_artifact_tool();
state::ToolEntry broadcast_artifact_tool();
state::ToolEntry retract_artifact_tool();
state::ToolEntry republish_canonical_tool();
state::ToolEntry delete_artifact_tool();

}  // namespace vantrel::tools
