#pragma once
// vantrel_status: where the agent stands. One report of the sign-in, the pending device sign-in,
// the workspace, the working context, the backend's reachability, the active effort's platforms,
// the checkpoint CLI, the recent efforts and the onboarding flag, with the next step and the
// guidance sentence. For a signed-in user without an active workspace, the workspace the backend
// marks active is activated on the way.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/platform_capabilities.hpp"
#include "api/platform_refs.hpp"
#include "api/tasks.hpp"
#include "serde/describe.hpp"
#include "state/app_state.hpp"
#include "state/tool_table.hpp"
#include "tools/signin/checkpoint_cli.hpp"
#include "tools/signin/onboarding_state.hpp"

namespace vantrel::toolkit {
class ToolCall;
}

namespace vantrel::tools {

struct ActiveWorkspaceSummary {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> subscription_tier;
};
inline auto describe(serde::of<ActiveWorkspaceSummary>) {
    return serde::record<ActiveWorkspaceSummary>(
        "ActiveWorkspaceSummary",
        serde::field("id", &ActiveWorkspaceSummary::id),
        serde::field("name", &ActiveWorkspaceSummary::name),
        serde::field("subscription_tier", &ActiveWorkspaceSummary::subscription_tier));
}

struct ActiveContextSummary {
    std::optional<std::string> effort_id;
    std::optional<std::string> effort_name;
    std::optional<std::string> stage_id;
    std::optional<std::string> stage_name;
    std::optional<std::string> artifact_id;
    std::optional<std::string> artifact_name;
    std::optional<std::uint64_t> effort_count;
    std::optional<std::uint64_t> stage_artifact_count;
    std::optional<std::uint64_t> stage_input_count;
    std::optional<std::uint64_t> stage_pending_task_count;
    std::optional<std::uint64_t> stage_in_progress_task_count;
};
inline auto describe(serde::of<ActiveContextSummary>) {
    return serde::record<ActiveContextSummary>(
        "ActiveContextSummary",
        serde::field("effort_id", &ActiveContextSummary::effort_id),
        serde::field("effort_name", &ActiveContextSummary::effort_name),
        serde::field("stage_id", &ActiveContextSummary::stage_id),
        serde::field("stage_name", &ActiveContextSummary::stage_name),
        serde::field("artifact_id", &ActiveContextSummary::artifact_id),
        serde::field("artifact_name", &ActiveContextSummary::artifact_name),
        serde::field("effort_count", &ActiveContextSummary::effort_count),
        serde::field("stage_artifact_count", &ActiveContextSummary::stage_artifact_count),
        serde::field("stage_input_count", &ActiveContextSummary::stage_input_count),
        serde::field("stage_pending_task_count", &ActiveContextSummary::stage_pending_task_count),
        serde::field("stage_in_progress_task_count", &ActiveContextSummary::stage_in_progress_task_count));
}

struct RecentEffortEntry {
    std::string effort_id;
    std::optional<std::string> effort_name;
    std::int64_t last_accessed_at = 0;  // Unix seconds, as stored
};
inline auto describe(serde::of<RecentEffortEntry>) {
    return serde::record<RecentEffortEntry>(
        "RecentEffortEntry",
        serde::field("effort_id", &RecentEffortEntry::effort_id),
        serde::field("effort_name", &RecentEffortEntry::effort_name),
        serde::field("last_accessed_at", &RecentEffortEntry::last_accessed_at));
}

struct StatusReport {
    bool authenticated = false;
    std::optional<std::string> user_email;
    std::optional<std::string> token_expires_at;
    std::string guidance;
    std::optional<ActiveWorkspaceSummary> active_workspace;
    bool api_reachable = false;
    std::string next_step;
    ActiveContextSummary active_context;
    std::optional<std::vector<WorkspaceEntry>> available_workspaces;
    std::optional<DeviceLoginProgress> pending_device_flow;
    std::optional<std::string> workspace_fetch_error;
    std::optional<std::string> me_fetch_error;
    std::optional<std::string> web_ui_url;
    std::optional<std::vector<api::PlatformConnectorStatus>> platform_connectors;
    std::optional<std::vector<api::PlatformCapability>> platform_capabilities;
    EntireStatus entire_status;
    std::vector<RecentEffortEntry> recent_efforts;
    bool has_completed_onboarding = false;
};
inline auto describe(serde::of<StatusReport>) {
    return serde::record<StatusReport>("StatusReport",
        serde::field("authenticated", &StatusReport::authenticated),
        serde::field("user_email", &StatusReport::user_email),
        serde::field("token_expires_at", &StatusReport::token_expires_at),
        serde::field("guidance", &StatusReport::guidance),
        serde::field("active_workspace", &StatusReport::active_workspace),
        serde::field("api_reachable", &StatusReport::api_reachable),
        serde::field("next_step", &StatusReport::next_step),
        serde::field("active_context", &StatusReport::active_context),
        serde::field("available_workspaces", &StatusReport::available_workspaces),
        serde::field("pending_device_flow", &StatusReport::pending_device_flow),
        serde::field("workspace_fetch_error", &StatusReport::workspace_fetch_error),
        serde::field("me_fetch_error", &StatusReport::me_fetch_error),
        serde::field("web_ui_url", &StatusReport::web_ui_url),
        serde::field("platform_connectors", &StatusReport::platform_connectors),
        serde::field("platform_capabilities", &StatusReport::platform_capabilities),
        serde::field("entire_status", &StatusReport::entire_status),
        serde::field("recent_efforts", &StatusReport::recent_efforts),
        serde::field("has_completed_onboarding", &StatusReport::has_completed_onboarding));
}

// The facts that each need a request of their own (or the checkpoint CLI), gathered at once.
struct OnboardingOverview {
    std::optional<std::uint64_t> effort_count;
    std::optional<std::uint64_t> stage_artifact_count;
    std::optional<std::uint64_t> stage_input_count;
    std::optional<std::vector<api::PlatformConnectorStatus>> platform_connectors;
    std::optional<std::vector<api::PlatformCapability>> platform_capabilities;
    std::optional<std::vector<api::Task>> stage_tasks;
    bool api_reachable = false;
    EntireStatus entire_status;
};

// "unknown" for 0 or less; otherwise the UTC time as "YYYY-MM-DDTHH:MM:SSZ" (proleptic
// Gregorian calendar, the year at least four digits).
std::string format_unix_timestamp(std::int64_t unix_seconds);

// Runs the backend parts (each only with the ids it needs), the health request and the
// checkpoint CLI concurrently and waits for all. A part that fails or lacks its ids is absent;
// nothing here fails or logs.
OnboardingOverview gather_onboarding_overview(const state::AppState& state, const std::optional<std::string>& token,
                                              const std::optional<std::string>& workspace_id,
                                              const std::optional<std::string>& effort_id,
                                              const std::optional<std::string>& stage_id);

// True when GET {base}/health got any HTTP answer within 5 seconds, whatever its status.
bool api_health_check(const state::AppState& state);

// The report. Throws vantrel::Error only when the automatic activation fails.
// The web application's flows page: the configured base URL with every trailing "/" removed,
// then "/flows".
std::string flows_page_url(const state::AppState& state);

StatusReport vantrel_status_body(const state::SharedState& state, state::UserContextCell& context);

// The tool's text: the pretty report, or {"error": "<activation error>"}.
std::string vantrel_status_text(const state::SharedState& state, state::UserContextCell& context);
state::ToolResult vantrel_status_tool_body(toolkit::ToolCall& call);

}  // namespace vantrel::tools
