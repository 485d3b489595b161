#pragma once
// The agent-session and hand-off tools: an agent registers a session on the stage it works on,
// keeps it alive, ends it and polls the events buffered for it; it sends context to the agents
// of another stage of the same effort or leaves a hand-off for the next agent of a stage; and it
// sets up the local agent installation that class-aware registration refers to.

#include "state/tool_table.hpp"

namespace vantrel::tools {

state::ToolEntry register_agent_session_tool();
state::ToolEntry heartbeat_agent_session_tool();
state::ToolEntry deregister_agent_session_tool();
state::ToolEntry poll_session_events_tool();
state::ToolEntry send_context_tool();
state::ToolEntry handoff_context_tool();
// Registered last of all workspace tools, after the task tools.
state::ToolEntry setup_agent_installation_tool();

}  // namespace vantrel::tools
