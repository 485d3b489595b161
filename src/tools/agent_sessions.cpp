// The agent-session and hand-off tools: input records, published definitions and bodies. The
// bodies open the span "do_<tool name>" in the efforts module's target.

#include "tools/agent_sessions.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "serde/describe.hpp"
#include "tools/context_docs.hpp"
#include "tools/tool.hpp"

namespace vantrel {

// ---- register_agent_session -----------------------------------------------------------------

namespace tools {
namespace {
// Decoded arguments of register_agent_session. Every member is a std::optional, so each key may be
// left out; the record sets none of the defaults its doc texts describe, such as the 3600-second
// lifetime.
struct RegisterAgentSessionInput {
    std::optional<std::string> session_label;
    // An unsigned 32-bit count, wide enough for the documented maximum of 604800 seconds; the type
    // itself does not keep the value inside 1 to 604800.
    std::optional<std::uint32_t> ttl_seconds;
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
    // Three states: absent, false and true. The doc text gives stale-session clearing only to
    // true, so absent and false read alike there.
    std::optional<bool> force;
    // Left as nullopt when absent; the environment-variable fallback its doc text names is not
    // read by this record.
    std::optional<std::string> installation_id;
};
// Pairs each JSON key with its member and doc text. The tag type
// serde::of<RegisterAgentSessionInput> carries this namespace as an associated one, so
// argument-dependent lookup can reach this overload inside the unnamed namespace.
inline auto describe(serde::of<RegisterAgentSessionInput>) {
    return serde::record<RegisterAgentSessionInput>(
        "RegisterAgentSessionInput",
        serde::field("session_label", &RegisterAgentSessionInput::session_label)
            .doc(R"(Human-readable label for this session, e.g. "implementation-agent".)"),
        serde::field("ttl_seconds", &RegisterAgentSessionInput::ttl_seconds)
            .doc(R"(How long (seconds) the session stays active without a heartbeat.
Default 3600 (1 hour). Min 1, max 604800 (7 days).)"),
        serde::field("effort_id", &RegisterAgentSessionInput::effort_id)
            .doc(kEffortIdOneBlankDoc),
        serde::field("stage_id", &RegisterAgentSessionInput::stage_id)
            .doc(kStageIdOneBlankDoc),
        serde::field("force", &RegisterAgentSessionInput::force)
            .doc(R"(When true, any existing active session for this user in this stage is
deregistered before creating a new one. Use this when a prior conversation
left a stale session that is blocking registration (409 conflict).)"),
        serde::field("installation_id", &RegisterAgentSessionInput::installation_id)
            .doc(R"(Installation ID for class-aware agent registration (Mode 2).
Omit to fall back to the VANTREL_INSTALLATION_ID environment variable,
or to register without an installation (Mode 1).)"));
}

ToolResult do_register_agent_session(ToolCall& call, const RegisterAgentSessionInput&) {
    return not_available_yet(call);
}
}  // namespace

// The description sets the call order the agent follows: register at the start, heartbeat while
// working, handoff_context before deregister_agent_session; it names those tools, so renaming one
// of them means editing this text.
ToolEntry register_agent_session_tool() {
    return tool<RegisterAgentSessionInput>(
        "register_agent_session",
        R"(Register an agent session for the active stage so Vantrel can track that an agent is currently working there. Call this at the start of any agentic work session and call heartbeat_agent_session periodically to keep it alive. Before calling deregister_agent_session when done, call handoff_context to seed the next agent with your reasoning state. Only one active session is allowed per user per stage. If you get a 409 (stale session from a prior conversation), pass force=true to automatically deregister the stale session and create a new one. Omit effort_id / stage_id to use active context.)",
        do_register_agent_session, {.module = "efforts"});
}

// ---- heartbeat_agent_session ----------------------------------------------------------------

namespace {
// Only session_id is a plain string, so a decoded record always holds one; ttl_seconds is optional
// as in registration, with the same 1 to 604800 range documented but not enforced by its type.
struct HeartbeatAgentSessionInput {
    std::string session_id;
    std::optional<std::uint32_t> ttl_seconds;
};
// Same key-to-member pattern as the registration record; the session_id text is the same wording
// used by deregister and poll, written out each time rather than held in a constant.
inline auto describe(serde::of<HeartbeatAgentSessionInput>) {
    return serde::record<HeartbeatAgentSessionInput>(
        "HeartbeatAgentSessionInput",
        serde::field("session_id", &HeartbeatAgentSessionInput::session_id)
            .doc(R"(Session ID returned by register_agent_session.)"),
        serde::field("ttl_seconds", &HeartbeatAgentSessionInput::ttl_seconds)
            .doc(R"(Renew for this many seconds from now. Default 3600. Min 1, max 604800.)"));
}

ToolResult do_heartbeat_agent_session(ToolCall& call, const HeartbeatAgentSessionInput&) {
    return not_available_yet(call);
}
}  // namespace

// Uses the efforts module like every tool in this file; the description points back to
// register_agent_session as the source of session_id.
ToolEntry heartbeat_agent_session_tool() {
    return tool<HeartbeatAgentSessionInput>(
        "heartbeat_agent_session",
        R"(Renew an active agent session, extending its expiry by ttl_seconds from now. Call this periodically during long-running work to prevent the session from expiring. The session_id is returned by register_agent_session.)",
        do_heartbeat_agent_session, {.module = "efforts"});
}

// ---- deregister_agent_session ---------------------------------------------------------------

namespace {
// A single required member: the session id to close.
struct DeregisterAgentSessionInput {
    std::string session_id;
};
inline auto describe(serde::of<DeregisterAgentSessionInput>) {
    return serde::record<DeregisterAgentSessionInput>(
        "DeregisterAgentSessionInput",
        serde::field("session_id", &DeregisterAgentSessionInput::session_id)
            .doc(R"(Session ID returned by register_agent_session.)"));
}

ToolResult do_deregister_agent_session(ToolCall& call, const DeregisterAgentSessionInput&) {
    return not_available_yet(call);
}
}  // namespace

// The description asks for handoff_context first, since otherwise the next agent's pending_context
// is empty; that order is only asked of the agent in text.
ToolEntry deregister_agent_session_tool() {
    return tool<DeregisterAgentSessionInput>(
        "deregister_agent_session",
        R"(Mark an agent session as completed and remove it from the active session list. Before calling this, use handoff_context to seed the next agent with your current reasoning state — otherwise pending_context will be empty when the next agent registers. The session_id is returned by register_agent_session.)",
        do_deregister_agent_session, {.module = "efforts"});
}

// ---- poll_session_events --------------------------------------------------------------------

namespace {
// Cursor-style paging: since_sequence is inclusive, so a response whose next_sequence is 17 leads
// the next call to pass 17 and receive events from 17 onward, with nothing at 16 or earlier
// repeated.
struct PollSessionEventsInput {
    std::string session_id;
    // Signed 64-bit, unlike the unsigned counts elsewhere in this file, so the type admits
    // negative sequence numbers; the doc text starts the first call at 0.
    std::optional<std::int64_t> since_sequence;
    // Unsigned 32-bit; the documented 1 to 200 range and the default of 50 are not expressed in
    // the type.
    std::optional<std::uint32_t> max_events;
};
inline auto describe(serde::of<PollSessionEventsInput>) {
    return serde::record<PollSessionEventsInput>(
        "PollSessionEventsInput",
        serde::field("session_id", &PollSessionEventsInput::session_id)
            .doc(R"(Session ID returned by register_agent_session.)"),
        serde::field("since_sequence", &PollSessionEventsInput::since_sequence)
            .doc(R"(First sequence number to return (inclusive). Pass 0 on the first call.
On subsequent calls, pass the `next_sequence` from the previous response
so previously-seen events are not re-delivered.)"),
        serde::field("max_events", &PollSessionEventsInput::max_events)
            .doc(R"(Maximum number of events to return (1–200, default 50).)"));
}

ToolResult do_poll_session_events(ToolCall& call, const PollSessionEventsInput&) { return not_available_yet(call); }
}  // namespace

// The description lists the event type names a poll can return and warns against running entire
// resume; those names are text only, so they have to be kept in step with the events the server
// emits.
ToolEntry poll_session_events_tool() {
    return tool<PollSessionEventsInput>(
        "poll_session_events",
        R"(Poll for stage events since the last received sequence number. Returns stage-gate (stage.advanceable, stage.unblocked), integrity gate (integrity_gate.ready, integrity_gate.approved, integrity_gate.rejected), task automation (task.auto_started), and context (context.received) events. Pass since_sequence=0 on the first call; use next_sequence from each response on the next call to avoid receiving duplicate events. Call this alongside heartbeat_agent_session to stay informed about stage state changes without polling the full task list. For context.received events: read prior_reasoning_summary for a safe text summary of the upstream agent's Entire reasoning — do NOT run entire resume, which would replace your current session. The summary is pre-extracted so no CLI call is needed on your end.)",
        do_poll_session_events, {.module = "efforts"});
}

// ---- send_context ---------------------------------------------------------------------------

namespace {
// Decoded arguments of send_context: three required strings and six optional members. effort_id
// and stage_id name the sender's place, while target_stage_id names the receiver, which the doc
// texts limit to the same effort.
struct SendContextInput {
    std::string session_id;
    std::string target_stage_id;
    // The 4096-character limit lives in the doc text; the std::string member accepts any length.
    std::string message;
    std::optional<std::string> artifact_id;
    // entire_checkpoint_id and entire_branch are documented as auto-captured when absent; nothing
    // in this record captures them, so nullopt is what the body receives.
    std::optional<std::string> entire_checkpoint_id;
    std::optional<std::string> entire_branch;
    // Absent means every active session on the target stage; present narrows delivery to one
    // user's sessions.
    std::optional<std::string> target_user_id;
    std::optional<std::string> effort_id;
    // Carries its own doc text rather than kStageIdOneBlankDoc, since this stage id names the
    // sender's stage.
    std::optional<std::string> stage_id;
};
inline auto describe(serde::of<SendContextInput>) {
    return serde::record<SendContextInput>(
        "SendContextInput",
        serde::field("session_id", &SendContextInput::session_id)
            .doc(R"(Active session ID of the calling agent (returned by register_agent_session).)"),
        serde::field("target_stage_id", &SendContextInput::target_stage_id)
            .doc(R"(Stage ID to deliver the message to. Must be in the same effort.)"),
        serde::field("message", &SendContextInput::message)
            .doc(R"(Context message to deliver. Max 4096 characters.)"),
        serde::field("artifact_id", &SendContextInput::artifact_id)
            .doc(R"(Optional artifact ID from the current stage to include with the message.)"),
        serde::field("entire_checkpoint_id", &SendContextInput::entire_checkpoint_id)
            .doc(R"(Optional Entire checkpoint ID. Auto-captured from `entire rewind --list` if omitted.)"),
        serde::field("entire_branch", &SendContextInput::entire_branch)
            .doc(R"(Optional git branch name for Entire resume. Auto-captured if omitted.
Rarely needed — the MCP server fills this automatically.)"),
        serde::field("target_user_id", &SendContextInput::target_user_id)
            .doc(R"(Optional user ID to narrow delivery to a specific user's session.
Omit to deliver to all active sessions on the target stage.)"),
        serde::field("effort_id", &SendContextInput::effort_id)
            .doc(kEffortIdOneBlankDoc),
        serde::field("stage_id", &SendContextInput::stage_id)
            .doc(R"(Stage ID of the sending agent. Omit to use the active stage from context.)"));
}

ToolResult do_send_context(ToolCall& call, const SendContextInput&) { return not_available_yet(call); }
}  // namespace

// The description steers the agent to handoff_context when the target stage may have no registered
// agent, the case in which delivered_to_sessions comes back 0.
ToolEntry send_context_tool() {
    return tool<SendContextInput>(
        "send_context",
        R"(Send a context message to active agent sessions on another stage in the same effort. Use this for real-time coordination between agents — for example, Agent A working on the API service notifies Agent B on the frontend stage about an interface change. Returns delivered_to_sessions=0 when the target stage has no active agent session — use handoff_context instead if the target agent may not be registered yet. The receiving agent sees a context.received event on its next poll_session_events call.)",
        do_send_context, {.module = "efforts"});
}

// ---- handoff_context ------------------------------------------------------------------------

namespace {
// Shares its first six members with SendContextInput but drops target_user_id, effort_id and
// stage_id: a hand-off is stored against the target stage, which may sit in any effort, rather
// than delivered to live sessions.
struct HandoffContextInput {
    std::string session_id;
    std::string target_stage_id;
    std::string message;
    std::optional<std::string> artifact_id;
    std::optional<std::string> entire_checkpoint_id;
    std::optional<std::string> entire_branch;
};
// The message and checkpoint texts repeat those of send_context, apart from the target stage text,
// which allows any effort.
inline auto describe(serde::of<HandoffContextInput>) {
    return serde::record<HandoffContextInput>(
        "HandoffContextInput",
        serde::field("session_id", &HandoffContextInput::session_id)
            .doc(R"(Active session ID of the calling agent (returned by register_agent_session).)"),
        serde::field("target_stage_id", &HandoffContextInput::target_stage_id)
            .doc(R"(Target stage ID to seed with context. May be in any effort.)"),
        serde::field("message", &HandoffContextInput::message)
            .doc(R"(Context message explaining why this handoff is being created. Max 4096 characters.)"),
        serde::field("artifact_id", &HandoffContextInput::artifact_id)
            .doc(R"(Optional artifact ID from the current stage to include.)"),
        serde::field("entire_checkpoint_id", &HandoffContextInput::entire_checkpoint_id)
            .doc(R"(Optional Entire checkpoint ID. Auto-captured from `entire rewind --list` if omitted.)"),
        serde::field("entire_branch", &HandoffContextInput::entire_branch)
            .doc(R"(Optional git branch name for Entire resume. Auto-captured if omitted.
Rarely needed — the MCP server fills this automatically.)"));
}

ToolResult do_handoff_context(ToolCall& call, const HandoffContextInput&) { return not_available_yet(call); }
}  // namespace

// The description ties this tool to register_agent_session, whose response is where the stored
// pending_context is later returned.
ToolEntry handoff_context_tool() {
    return tool<HandoffContextInput>(
        "handoff_context",
        R"(Durably seed a target stage with context so the next agent to register there starts informed. Use this when spawning a new effort for out-of-scope work: create the effort, then call handoff_context to store your current reasoning state (message + optional entire_checkpoint_id + optional artifact) against the new stage. When a developer opens a new terminal and calls register_agent_session on that stage, the pending_context is returned in the registration response. Unlike send_context, handoff_context works across efforts and does not require the target agent to be registered yet.)",
        do_handoff_context, {.module = "efforts"});
}

// ---- setup_agent_installation ---------------------------------------------------------------

namespace {
// Decoded arguments of setup_agent_installation; name is the upsert key, so calling twice with one
// name updates rather than duplicates, and agent_class only takes effect at creation.
struct SetupAgentInstallationInput {
    std::string name;
    std::string agent_class;
    // A raw json value rather than a typed record or std::optional, so it can hold capability
    // declarations of any shape, null included.
    nlohmann::json capabilities;
};
inline auto describe(serde::of<SetupAgentInstallationInput>) {
    return serde::record<SetupAgentInstallationInput>(
        "SetupAgentInstallationInput",
        serde::field("name", &SetupAgentInstallationInput::name)
            .doc(R"(Human-readable name for this installation (e.g. "my-laptop-claude").
Must be unique per user within the workspace; used as the upsert key.)"),
        serde::field("agent_class", &SetupAgentInstallationInput::agent_class)
            .doc(R"(Class of agent this installation runs (e.g. "claude-code").
Set at creation and cannot be changed.)"),
        serde::field("capabilities", &SetupAgentInstallationInput::capabilities)
            .doc(R"(Optional capability declarations for this installation (JSON object).)"));
}

ToolResult do_setup_agent_installation(ToolCall& call, const SetupAgentInstallationInput&) {
    return not_available_yet(call);
}
}  // namespace

// The description asks the agent to call this after login and after every switch_workspace;
// nothing here triggers it on those events.
ToolEntry setup_agent_installation_tool() {
    return tool<SetupAgentInstallationInput>(
        "setup_agent_installation",
        R"(Register or update a local agent installation (idempotent upsert). Creates a new installation or updates capabilities and reactivates an existing one with the same name. agent_class is set at creation and cannot be changed. Call after login and after each switch_workspace so Vantrel can route agent-class tasks to this instance.)",
        do_setup_agent_installation, {.module = "efforts"});
}
}  // namespace tools

}  // namespace vantrel
