#pragma once
// The fixed texts of sign-in, sign-out, workspace choice, onboarding and the status report, as
// the agent and the log read them. "{}" marks where a value goes. The status guidance sentences
// live apart, in guidance.cpp.

#include <string_view>

namespace vantrel::tools::texts {

// --- Log target of the whole family ------------------------------------------------------------
inline constexpr std::string_view kOnboardingTarget = "vantrel_tool::tools::onboarding";

// --- vantrel_login: password branch ----------------------------------------------------------
inline constexpr std::string_view kUsernameRequired = R"(username required for local auth)";
inline constexpr std::string_view kPasswordRequired = R"(password required for local auth)";
inline constexpr std::string_view kInvalidCredentials = R"(Invalid credentials)";

// --- vantrel_login: device branch ------------------------------------------------------------
inline constexpr std::string_view kDeviceApprove =
    R"(Visit {} and enter code {} to approve login. Then call vantrel_login again to complete.)";
inline constexpr std::string_view kDeviceExpiredLocally =
    R"(Device code expired. Call vantrel_login again to start a new device flow.)";
inline constexpr std::string_view kDeviceStillWaiting =
    R"(Still waiting for approval. Visit the URL, enter the code, then call vantrel_login again.)";
inline constexpr std::string_view kDevicePollError = R"(Poll error: {}. Call vantrel_login again.)";
inline constexpr std::string_view kDeviceExpired = R"(Device code expired. Call vantrel_login again to restart.)";
inline constexpr std::string_view kDeviceDenied = R"(Device authorization was denied.)";
inline constexpr std::string_view kDevicePollWarning = R"(device token poll error: {})";
inline constexpr std::string_view kPanelDevicePollWarning = R"(panel device token poll error: {})";

// Messages of the ApiError values made from the device endpoints' answers.
inline constexpr std::string_view kDeviceAuthorizationUnreadable = R"(failed to parse device authorization response: )";
inline constexpr std::string_view kTokenResponseUnreadable = R"(failed to parse OIDC token response: )";
inline constexpr std::string_view kDeviceTokenError = R"(device token error: )";
inline constexpr std::string_view kUnexpectedTokenAnswer = R"(unexpected response from token endpoint)";
// What stands after those prefixes when the answer's body could not be read at all.
inline constexpr std::string_view kBodyUnreadable = R"(error reading response body)";

// --- Workspace activation ------------------------------------------------------------------------
inline constexpr std::string_view kUpdatingActiveWorkspace = R"(updating active_workspace_id in database)";
inline constexpr std::string_view kSocketConnected = R"(Socket.IO client connected after workspace activation)";
inline constexpr std::string_view kSocketFailed = R"(Socket.IO client failed to connect (non-fatal): {})";

// --- vantrel_status --------------------------------------------------------------------------
inline constexpr std::string_view kDeviceLoginInProgress =
    R"(Device login in progress. Visit the URL, enter the code, then call vantrel_login again to complete.)";
inline constexpr std::string_view kMeFailed = R"(/auth/me failed: {})";
inline constexpr std::string_view kListWorkspacesFailed = R"(list_workspaces failed: {})";

// The checkpoint CLI, named as its web domain, and the two hints the status report gives.
inline constexpr std::string_view kCheckpointInstallHint =
    R"(Install the entire.io CLI (https://entire.io) to enable reasoning-chain checkpointing across agent handoffs.)";
inline constexpr std::string_view kCheckpointEmptyHint =
    R"(entire.io is installed but no checkpoints found. Commit your work to create the first checkpoint.)";
inline constexpr std::string_view kCheckpointVersionTimedOut =
    R"(entire --version timed out — treating Entire as not installed)";

// --- vantrel_logout --------------------------------------------------------------------------
inline constexpr std::string_view kLoggedOut = R"(Logged out. Call vantrel_login to authenticate again.)";

// --- vantrel_complete_onboarding and the onboarding flag ---------------------------------------
inline constexpr std::string_view kOnboardingCompleted = R"(Onboarding marked complete.)";
inline constexpr std::string_view kOnboardingNotSignedIn =
    R"(Not signed in — call vantrel_login before completing onboarding.)";
inline constexpr std::string_view kWritingOnboarding = R"(writing onboarding_state to database)";
inline constexpr std::string_view kReadingOnboarding = R"(reading onboarding_state from database)";
inline constexpr std::string_view kOnboardingReadFailed = R"(onboarding flag read failed, defaulting to false: {})";

}  // namespace vantrel::tools::texts
