// Sign-in, status, workspace choice, sign-out and onboarding: each tool's input record, body and
// definition, side by side.

#include "tools/signin/onboarding.hpp"

#include <optional>
#include <string>

#include "serde/describe.hpp"
#include "toolkit/tool.hpp"
#include "tools/signin/logout.hpp"
#include "tools/signin/onboarding_state.hpp"
#include "tools/signin/sign_in.hpp"
#include "tools/signin/status.hpp"
#include "tools/signin/workspace_switch.hpp"

namespace vantrel::tools {

using state::ToolEntry;
using state::ToolResult;
using toolkit::ToolCall;
using toolkit::tool;

// ---- vantrel_status ----------------------------------------------------------------------------

namespace {

// Has no fields; it gives tool<> a record to describe for a tool that takes no arguments.
struct VantrelStatusInput {};
inline auto describe(serde::of<VantrelStatusInput>) {
    return serde::record<VantrelStatusInput>("VantrelStatusInput")
        .doc(R"(Input (empty — vantrel_status takes no arguments).)");
}

// Ignores the empty input and hands the call to vantrel_status_tool_body.
ToolResult vantrel_status_impl(ToolCall& call, const VantrelStatusInput&) { return vantrel_status_tool_body(call); }

}  // namespace

ToolEntry vantrel_status_tool() {
    // The span value is the name of the function that runs the call.
    return tool<VantrelStatusInput>("vantrel_status",
                                    R"(Health check + auth state. Call this first in every new conversation.)",
                                    vantrel_status_impl, {.module = "onboarding", .span = "vantrel_status_impl"});
}

// ---- vantrel_login -----------------------------------------------------------------------------

namespace {

// All three fields are optional, so the caller may send any mix; choosing between the device flow
// and username/password is left to login_tool_body.
struct VantrelLoginInput {
    std::optional<bool> use_device_flow;
    std::optional<std::string> username;
    std::optional<std::string> password;
};
// password is marked secret and has no doc text, so it carries no description and its value is
// kept out of log lines.
inline auto describe(serde::of<VantrelLoginInput>) {
    return serde::record<VantrelLoginInput>(
        "VantrelLoginInput",
        serde::field("use_device_flow", &VantrelLoginInput::use_device_flow)
            .doc(R"(RECOMMENDED: use OIDC device flow (no password in conversation history).)"),
        serde::field("username", &VantrelLoginInput::username)
            .doc(R"(Dev/testing only — username/password appear in conversation history.)"),
        // Never shown in a log line.
        serde::field("password", &VantrelLoginInput::password).secret())
        .doc(R"(Input for vantrel_login.)");
}

// Passes the three optionals through unchanged, absent values included.
ToolResult do_login(ToolCall& call, const VantrelLoginInput& input) {
    return login_tool_body(call, input.use_device_flow, input.username, input.password);
}

}  // namespace

// The description steers agents toward use_device_flow:true because a username and password would
// remain in conversation history.
ToolEntry vantrel_login_tool() {
    return tool<VantrelLoginInput>("vantrel_login",
                                   R"(Authenticate. PREFER use_device_flow:true — passwords appear in history.)",
                                   do_login, {.module = "onboarding", .span = "do_login"});
}

// ---- switch_workspace --------------------------------------------------------------------------

namespace {

// workspace_id is a plain string, not optional like the login fields.
struct SwitchWorkspaceInput {
    std::string workspace_id;
};
inline auto describe(serde::of<SwitchWorkspaceInput>) {
    return serde::record<SwitchWorkspaceInput>(
        "SwitchWorkspaceInput",
        serde::field("workspace_id", &SwitchWorkspaceInput::workspace_id)
            .doc(R"(The workspace (org) ID to activate for this session.)"));
}

ToolResult do_switch_workspace(ToolCall& call, const SwitchWorkspaceInput& input) {
    // The id goes through as given; checking it is left to switch_workspace_tool_body.
    return switch_workspace_tool_body(call, input.workspace_id);
}

}  // namespace

ToolEntry switch_workspace_tool() {
    // Unlike the other four tools here, this one sets no span. Instead it lists workspace_id in
    // span_fields and ids, and it supplies switch_workspace_failure_text as its failure_text.
    return tool<SwitchWorkspaceInput>(
        "switch_workspace", R"(Set active workspace (org). Clears existing context (effort/stage/artifact).)",
        do_switch_workspace,
        {.module = "onboarding",
         .span_fields = {{"workspace_id"}},
         .failure_text = switch_workspace_failure_text,
         .ids = {"workspace_id"}});
}

// ---- vantrel_logout ----------------------------------------------------------------------------

namespace {

// Empty like the status input; logout takes nothing from the caller.
struct VantrelLogoutInput {};
inline auto describe(serde::of<VantrelLogoutInput>) {
    return serde::record<VantrelLogoutInput>("VantrelLogoutInput")
        .doc(R"(Input (empty — vantrel_logout takes no arguments).)");
}

// All the work, including the database delete and the router reset, happens in logout_tool_body.
ToolResult do_logout(ToolCall& call, const VantrelLogoutInput&) { return logout_tool_body(call); }

}  // namespace

ToolEntry vantrel_logout_tool() {
    return tool<VantrelLogoutInput>(
        "vantrel_logout", R"(Clear credentials and reset to unauthenticated state. Use to restart the login flow.)",
        do_logout, {.module = "onboarding", .span = "do_logout"});
}

// ---- vantrel_complete_onboarding ---------------------------------------------------------------

namespace {

// Empty, so no argument can choose any value other than completed.
struct VantrelCompleteOnboardingInput {};
inline auto describe(serde::of<VantrelCompleteOnboardingInput>) {
    return serde::record<VantrelCompleteOnboardingInput>("VantrelCompleteOnboardingInput")
        .doc(R"(Input (empty — vantrel_complete_onboarding takes no arguments and always
marks onboarding complete).)");
}

// Forwards to complete_onboarding_tool_body, which checks the token before writing the flag.
ToolResult do_complete_onboarding(ToolCall& call, const VantrelCompleteOnboardingInput&) {
    return complete_onboarding_tool_body(call);
}

}  // namespace

ToolEntry vantrel_complete_onboarding_tool() {
    // Both first-run paths, a first win or a skip, are meant to end with this call, which moves
    // status guidance off the first-run texts.
    return tool<VantrelCompleteOnboardingInput>(
        "vantrel_complete_onboarding",
        R"(Mark the first-time onboarding flow complete. Call once when the user reaches their first win or skips onboarding.)",
        do_complete_onboarding, {.module = "onboarding", .span = "do_complete_onboarding"});
}

}  // namespace vantrel::tools
