#pragma once
// The artifact tools: list, read, version and diff a stage's artifacts; write inline text or a
// file as a new artifact or a new version of a family; broadcast, retract, republish and delete.
// Each function returns the tool's entry (name, description, input schema and bound body) for the
// workspace router, in the router's registration order.

#include "state/tool_table.hpp"

namespace vantrel::tools {

ToolEntry list_artifacts_tool();
ToolEntry get_artifact_tool();
ToolEntry list_artifact_versions_tool();
ToolEntry diff_artifacts_tool();
ToolEntry create_artifact_tool();
ToolEntry upload_artifact_tool();
ToolEntry update_artifact_tool();
ToolEntry broadcast_artifact_tool();
ToolEntry retract_artifact_tool();
ToolEntry republish_canonical_tool();
ToolEntry delete_artifact_tool();

}  // namespace vantrel::tools
