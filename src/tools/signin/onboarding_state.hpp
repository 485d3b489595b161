#pragma once
// What the sign-in tools share with each other and with the panel's sign-in routes: the records
// they show of workspaces, of a device sign-in and of the active workspace; the local onboarding
// flag with its reader and the vantrel_complete_onboarding body that sets it.
//
// The records are described once below; their writers are the serde writers (compact for the
// panel, pretty inside tool results), which write every member, absent ones as null.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/workspaces.hpp"
#include "serde/describe.hpp"
#include "state/app_state.hpp"
#include "state/tool_table.hpp"

namespace vantrel::toolkit {
class ToolCall;
}

namespace vantrel::tools {

// A workspace to choose from: id then name.
struct WorkspaceEntry {
    std::string id;
    std::string name;

    bool operator==(const WorkspaceEntry&) const = default;
};
inline auto describe(serde::of<WorkspaceEntry>) {
    return serde::record<WorkspaceEntry>("WorkspaceEntry",
        serde::field("id", &WorkspaceEntry::id),
        serde::field("name", &WorkspaceEntry::name));
}

// A device sign-in waiting for the user, as the tools show it (written under "device_flow" by
// vantrel_login and under "pending_device_flow" by vantrel_status).
struct DeviceLoginProgress {
    std::string verification_uri;
    std::string user_code;
    std::string message;

    bool operator==(const DeviceLoginProgress&) const = default;
};
inline auto describe(serde::of<DeviceLoginProgress>) {
    return serde::record<DeviceLoginProgress>(
        "DeviceLoginProgress",
        serde::field("verification_uri", &DeviceLoginProgress::verification_uri),
        serde::field("user_code", &DeviceLoginProgress::user_code),
        serde::field("message", &DeviceLoginProgress::message));
}

// The active workspace as the panel shows it ("active_workspace").
struct ActiveWorkspaceEntry {
    std::string id;
    std::optional<std::string> name;

    bool operator==(const ActiveWorkspaceEntry&) const = default;
};
inline auto describe(serde::of<ActiveWorkspaceEntry>) {
    return serde::record<ActiveWorkspaceEntry>(
        "ActiveWorkspaceEntry",
        serde::field("id", &ActiveWorkspaceEntry::id),
        serde::field("name", &ActiveWorkspaceEntry::name));
}

// What may be shown of a pending device flow: everything but the device code.
struct PendingDeviceFlowView {
    std::string user_code;
    std::string verification_uri;
    std::optional<std::string> verification_uri_complete;
    std::int64_t expires_at = 0;
    std::uint64_t interval = 0;
};
inline auto describe(serde::of<PendingDeviceFlowView>) {
    return serde::record<PendingDeviceFlowView>(
        "PendingDeviceFlowView",
        serde::field("user_code", &PendingDeviceFlowView::user_code),
        serde::field("verification_uri", &PendingDeviceFlowView::verification_uri),
        serde::field("verification_uri_complete", &PendingDeviceFlowView::verification_uri_complete),
        serde::field("expires_at", &PendingDeviceFlowView::expires_at),
        serde::field("interval", &PendingDeviceFlowView::interval));
}

// The answer of vantrel_complete_onboarding.
struct CompleteOnboardingResult {
    bool success = false;
    bool has_completed_onboarding = false;
    std::string message;
};
inline auto describe(serde::of<CompleteOnboardingResult>) {
    return serde::record<CompleteOnboardingResult>("CompleteOnboardingResult",
        serde::field("success", &CompleteOnboardingResult::success),
        serde::field("has_completed_onboarding", &CompleteOnboardingResult::has_completed_onboarding),
        serde::field("message", &CompleteOnboardingResult::message));
}

// The id and name of each workspace, in the list's order.
std::vector<WorkspaceEntry> collect_workspace_entries(const std::vector<api::WorkspaceSummary>& workspaces);

PendingDeviceFlowView pending_device_flow_view(const state::PendingDeviceFlow& flow);

// The in-memory active workspace id, without a name; absent when none is held.
std::optional<ActiveWorkspaceEntry> snapshot_active_workspace_id(const state::AppState& state);

// The stored onboarding flag (any value but 0 is true). Never fails: a missing row is false, and
// a row that cannot be read is false with a warning.
bool read_has_completed_onboarding(state::AppState& state);

// vantrel_complete_onboarding: with a usable access token, stores the flag and answers the pretty
// CompleteOnboardingResult; without one, answers success false with the flag as stored. A
// failed write answers {"error":"writing onboarding_state to database"} (compact).
std::string complete_onboarding_text(state::AppState& state);
state::ToolResult complete_onboarding_tool_body(toolkit::ToolCall& call);

// The panel's reset: row 1 written with the flag 0 and the time of the write; false when the
// statement failed.
bool reset_onboarding_flag(state::AppState& state);

}  // namespace vantrel::tools
