#pragma once
// The guidance sentence of the status report: what the agent should say and call next. During a
// first run (onboarding not completed) the longer scripted texts introduce one concept at a time;
// afterwards the short operational texts apply.

#include <cstdint>
#include <optional>
#include <string>

namespace vantrel::tools {

struct StatusGuidanceInput {
    std::string next_step;  // "login", "select_workspace", "ready" or anything else
    bool first_run = false;
    bool workspaces_available = false;
    bool effort_active = false;
    std::optional<std::string> effort_name;
    bool stage_active = false;
    std::optional<std::string> stage_name;
    std::optional<std::uint64_t> stage_pending_task_count;
    std::optional<std::uint64_t> stage_in_progress_task_count;
    bool has_recent_efforts = false;
};

std::string status_guidance_text(const StatusGuidanceInput& input);

}  // namespace vantrel::tools
