// The agent-session and hand-off tools: input records, published definitions and bodies. The
// bodies open the span "do_<tool name>" in the efforts module's target.

#include "tools/sessions/agent_sessions.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/agent_installations.hpp"
#include "api/agent_sessions.hpp"
#include "api/stages.hpp"
#include "serde/describe.hpp"
#include "serde/write.hpp"
#include "state/local_sessions.hpp"
#include "state/token_freshness.hpp"
#include "toolkit/tool.hpp"
#include "tools/context/context_docs.hpp"
#include "tools/context/context_fallback.hpp"
#include "tools/sessions/agent_session_core.hpp"
#include "tools/sessions/checkpoint_capture.hpp"
#include "tools/sessions/handoff_checks.hpp"
#include "tools/sessions/prior_reasoning.hpp"

namespace vantrel {

// ---- shared by the session tools ------------------------------------------------------------

namespace tools {

using state::ToolEntry;
using state::ToolResult;
using toolkit::ToolCall;
using toolkit::ToolError;
using toolkit::pretty;
using toolkit::tool;

namespace {

// Default number of events poll_session_events returns when max_events is absent; for example, an
// omitted max_events copies at most 50 buffered events.
constexpr std::uint32_t kDefaultPollEvents = 50;
// Inclusive upper bound on max_events. The input is checked against it before any copy, so 200 is
// accepted and 201 is rejected with a ToolError.
constexpr std::uint32_t kMaxPollEvents = 200;

// The session tools act on the calling connection's own session only: another connection's id
// is treated as an id the registry does not hold, and no request is made for it.
bool is_own_session(const ToolCall& call, const std::string& session_id) {
    // A session id belongs to the caller only when it equals the id of the connection serving this
    // call. That is the id register_agent_session registers under and returns as session_id, so
    // the registered id is the only one any session tool will act on.
    return session_id == call.server().session_id;
}

// Gives no backend id both for a foreign id and for an own id whose registry record has no backend
// id yet. Callers therefore cannot tell the two cases apart, and a foreign id never reaches the
// registry lookup.
std::optional<std::string> own_cloud_session_id(ToolCall& call, const std::string& session_id) {
    if (!is_own_session(call, session_id)) return std::nullopt;
    return state::cloud_session_id_of(call.state(), session_id);
}

// The backend id of the caller's registered session, for sending and handing off context.
std::string registered_cloud_session_id(ToolCall& call, const std::string& session_id) {
    // Turns the missing-id case into a ToolError naming the session, so send_context and
    // handoff_context fail before their backend call when the caller has no completed
    // registration.
    std::optional<std::string> cloud_id = own_cloud_session_id(call, session_id);
    if (!cloud_id) {
        throw ToolError(fmt::format("Session {} not found or cloud registration not yet complete", session_id));
    }
    return *cloud_id;
}

// The checkpoint reference to send: what the input gives, field by field, else what the capture
// finds; the capture runs only when the input leaves one out.
struct CheckpointReference {
    std::optional<std::string> checkpoint_id;
    std::optional<std::string> branch;
};

// Each field is taken from the input when present and from the capture otherwise. For example, a
// checkpoint_id with no branch runs the capture and sends the given checkpoint_id with the
// captured branch. When both are given, the capture is skipped entirely.
CheckpointReference checkpoint_reference(const std::optional<std::string>& checkpoint_id,
                                         const std::optional<std::string>& branch) {
    if (checkpoint_id && branch) return {checkpoint_id, branch};
    // A field the input omits and the capture does not fill stays absent in the reference, and is
    // sent absent.
    CheckpointCapture captured = capture_entire_context_with_timeout();
    return {checkpoint_id ? checkpoint_id : std::move(captured.checkpoint_id), branch ? branch : std::move(captured.branch)};
}

// Heartbeat answer: the caller's local id echoed back, with the status and new expiry the backend
// returned.
struct HeartbeatOutput {
    std::string session_id;
    std::string status;
    std::string expires_at;
};
inline auto describe(serde::of<HeartbeatOutput>) {
    return serde::record<HeartbeatOutput>(
        "HeartbeatOutput",
        serde::field("session_id", &HeartbeatOutput::session_id),
        serde::field("status", &HeartbeatOutput::status),
        serde::field("expires_at", &HeartbeatOutput::expires_at));
}

// The same answer is given for a real deregistration and for a foreign id that was left alone.
struct DeregisterOutput {
    std::string session_id;
};
inline auto describe(serde::of<DeregisterOutput>) {
    return serde::record<DeregisterOutput>(
        "DeregisterOutput",
        serde::field("session_id", &DeregisterOutput::session_id));
}

// next_sequence is the value to pass as since_sequence on the next poll. session_status describes
// the session's realtime connection, not the backend session.
struct PollSessionEventsOutput {
    std::string session_id;
    std::string session_status;
    std::vector<SessionEventRow> events;
    std::uint64_t next_sequence = 0;
};
inline auto describe(serde::of<PollSessionEventsOutput>) {
    return serde::record<PollSessionEventsOutput>(
        "PollSessionEventsOutput",
        serde::field("session_id", &PollSessionEventsOutput::session_id),
        serde::field("session_status", &PollSessionEventsOutput::session_status),
        serde::field("events", &PollSessionEventsOutput::events),
        serde::field("next_sequence", &PollSessionEventsOutput::next_sequence));
}

// The installation as the backend returned it after the upsert, with its id also written into the
// working context.
struct InstallationOutput {
    std::string id;
    std::string name;
    std::string agent_class;
    bool is_active = false;
};
inline auto describe(serde::of<InstallationOutput>) {
    return serde::record<InstallationOutput>(
        "InstallationOutput",
        serde::field("id", &InstallationOutput::id),
        serde::field("name", &InstallationOutput::name),
        serde::field("agent_class", &InstallationOutput::agent_class),
        serde::field("is_active", &InstallationOutput::is_active));
}

// clang-format off
// clang-format on

// ---- register_agent_session -----------------------------------------------------------------

ToolResult do_register_agent_session(ToolCall& call, const RegisterAgentSessionInput& input) {
    // The whole registration lives in the core, which runs in its own "do_register_agent_session"
    // span, so the entry below is marked spanned = false. Pretty-printing the
    // AgentSessionRegistration is all that is added here.
    return pretty(register_agent_session_core(call.shared_state(), call.context(), call.server().session_id, input));
}
}  // namespace

ToolEntry register_agent_session_tool() {
    return tool<RegisterAgentSessionInput>(
        "register_agent_session",
        R"(Register an agent session for the active stage so Vantrel can track that an agent is currently working there. Call this at the start of any agentic work session and call heartbeat_agent_session periodically to keep it alive. Before calling deregister_agent_session when done, call handoff_context to seed the next agent with your reasoning state. Only one active session is allowed per user per stage. If you get a 409 (stale session from a prior conversation), pass force=true to automatically deregister the stale session and create a new one. Omit effort_id / stage_id to use active context.)",
        do_register_agent_session, {.module = "efforts", .spanned = false, .ids = {"effort_id", "stage_id"}});
}

// ---- heartbeat_agent_session ----------------------------------------------------------------

namespace {
// Only the local id is taken; the backend id is looked up from the registry.
struct HeartbeatAgentSessionInput {
    std::string session_id;
    std::optional<std::uint32_t> ttl_seconds;
};
inline auto describe(serde::of<HeartbeatAgentSessionInput>) {
    return serde::record<HeartbeatAgentSessionInput>(
        "HeartbeatAgentSessionInput",
        serde::field("session_id", &HeartbeatAgentSessionInput::session_id)
            .doc(R"(Session ID returned by register_agent_session.)"),
        serde::field("ttl_seconds", &HeartbeatAgentSessionInput::ttl_seconds)
            .doc(R"(Renew for this many seconds from now. Default 3600. Min 1, max 604800.)"));
}

// The token is fetched before the session is looked up, so a token failure is reported even for an
// unknown session_id. The ttl is validated after the lookup but before the backend call, so a bad
// ttl sends nothing.
ToolResult do_heartbeat_agent_session(ToolCall& call, const HeartbeatAgentSessionInput& input) {
    std::string token = state::ensure_valid_token(call.state());
    std::optional<std::string> workspace_id = call.state().active_workspace_id.get();
    // A foreign id and an own id without a backend session both end in the same "Call
    // register_agent_session first" error.
    std::optional<std::string> cloud_id = own_cloud_session_id(call, input.session_id);
    if (!cloud_id) {
        throw ToolError(fmt::format("No cloud session found for session_id {}. Call register_agent_session first.",
                                    input.session_id));
    }
    // An absent ttl becomes 3600. A value of 0 or 604801 throws before the heartbeat request is
    // made.
    std::uint32_t ttl_seconds = validate_ttl_seconds(input.ttl_seconds);
    api::AgentSession session =
        api::api_heartbeat_agent_session(call.state().api_client, api::Auth{token, workspace_id}, *cloud_id, ttl_seconds);
    // The expiry the backend granted is copied into the local record, so the local view matches
    // what the heartbeat answer reports.
    state::set_session_expiry(call.state(), input.session_id, session.expires_at);
    return pretty(HeartbeatOutput{input.session_id, session.status, session.expires_at});
}
}  // namespace

ToolEntry heartbeat_agent_session_tool() {
    return tool<HeartbeatAgentSessionInput>(
        "heartbeat_agent_session",
        R"(Renew an active agent session, extending its expiry by ttl_seconds from now. Call this periodically during long-running work to prevent the session from expiring. The session_id is returned by register_agent_session.)",
        do_heartbeat_agent_session, {.module = "efforts"});
}

// ---- deregister_agent_session ---------------------------------------------------------------

namespace {
struct DeregisterAgentSessionInput {
    std::string session_id;
};
inline auto describe(serde::of<DeregisterAgentSessionInput>) {
    return serde::record<DeregisterAgentSessionInput>(
        "DeregisterAgentSessionInput",
        serde::field("session_id", &DeregisterAgentSessionInput::session_id)
            .doc(R"(Session ID returned by register_agent_session.)"));
}

// A valid token is required before the ownership check, so even a foreign id fails here when no
// token can be had.
ToolResult do_deregister_agent_session(ToolCall& call, const DeregisterAgentSessionInput& input) {
    std::string token = state::ensure_valid_token(call.state());
    std::optional<std::string> workspace_id = call.state().active_workspace_id.get();
    // Another connection's session is none of this caller's business: answered as an unknown id,
    // and left as it is.
    if (!is_own_session(call, input.session_id)) return pretty(DeregisterOutput{input.session_id});
    // An own session without a backend id skips the backend call but is still ended locally below.
    // If the backend call throws, end_local_session is never reached and the local session stays
    // in place.
    if (std::optional<std::string> cloud_id = state::cloud_session_id_of(call.state(), input.session_id)) {
        api::api_deregister_agent_session(call.state().api_client, api::Auth{token, workspace_id}, *cloud_id);
    }
    // Runs only after the backend deregistration has returned, or when there was nothing to
    // deregister at the backend.
    state::end_local_session(call.state(), input.session_id);
    return pretty(DeregisterOutput{input.session_id});
}
}  // namespace

ToolEntry deregister_agent_session_tool() {
    return tool<DeregisterAgentSessionInput>(
        "deregister_agent_session",
        R"(Mark an agent session as completed and remove it from the active session list. Before calling this, use handoff_context to seed the next agent with your current reasoning state — otherwise pending_context will be empty when the next agent registers. The session_id is returned by register_agent_session.)",
        do_deregister_agent_session, {.module = "efforts"});
}

// ---- poll_session_events --------------------------------------------------------------------

namespace {
// since_sequence is signed so that a negative value can be rejected with a clear message instead
// of wrapping when cast to the unsigned sequence type.
struct PollSessionEventsInput {
    std::string session_id;
    std::optional<std::int64_t> since_sequence;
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

// Both arguments are validated before the session is looked up, so a bad argument is reported even
// for an unknown session_id.
ToolResult do_poll_session_events(ToolCall& call, const PollSessionEventsInput& input) {
    std::int64_t since = input.since_sequence.value_or(0);
    // Rejecting negatives here keeps the cast to std::uint64_t below value-preserving.
    if (since < 0) throw ToolError(fmt::format("since_sequence must be >= 0, got {}", since));
    // Examples: absent gives 50, 0 throws, 200 is kept and 201 throws.
    std::uint32_t max = input.max_events.value_or(kDefaultPollEvents);
    if (max < 1 || max > kMaxPollEvents) {
        throw ToolError(fmt::format("max_events must be between 1 and {}, got {}", kMaxPollEvents, max));
    }
    // Stays empty for a foreign id. For the own id, an empty result from copy_session_events is
    // reported with the same error, so both cases read as no active session.
    std::optional<std::vector<state::BufferedSessionEvent>> copied;
    if (is_own_session(call, input.session_id)) {
        copied = state::copy_session_events(call.state(), input.session_id, static_cast<std::uint64_t>(since), max);
    }
    if (!copied) {
        throw ToolError(fmt::format("No active session found for session_id {}. Call register_agent_session first.",
                                    input.session_id));
    }
    // Continues just past the last copied event. For example, since 10 with events 10 to 14 copied
    // gives 15. With no events copied it stays at since, so the next poll asks from the same point
    // and nothing is skipped.
    std::uint64_t next_sequence = copied->empty() ? static_cast<std::uint64_t>(since) : copied->back().sequence + 1;
    // The rows come from the buffered events after the next sequence has been computed, since the
    // copied vector is moved from here.
    std::vector<SessionEventRow> rows = session_events_enrich(std::move(*copied));
    std::optional<bool> connected = state::session_connected(call.state(), input.session_id);
    // Maps the three states of the connection lookup: no answer gives "unknown", true gives
    // "active" and false gives "disconnected".
    std::string status = !connected ? "unknown" : *connected ? "active" : "disconnected";
    return pretty(PollSessionEventsOutput{input.session_id, std::move(status), std::move(rows), next_sequence});
}
}  // namespace

ToolEntry poll_session_events_tool() {
    return tool<PollSessionEventsInput>(
        "poll_session_events",
        R"(Poll for stage events since the last received sequence number. Returns stage-gate (stage.advanceable, stage.unblocked), integrity gate (integrity_gate.ready, integrity_gate.approved, integrity_gate.rejected), task automation (task.auto_started), and context (context.received) events. Pass since_sequence=0 on the first call; use next_sequence from each response on the next call to avoid receiving duplicate events. Call this alongside heartbeat_agent_session to stay informed about stage state changes without polling the full task list. For context.received events: read prior_reasoning_summary for a safe text summary of the upstream agent's Entire reasoning — do NOT run entire resume, which would replace your current session. The summary is pre-extracted so no CLI call is needed on your end.)",
        do_poll_session_events, {.module = "efforts"});
}

// ---- send_context ---------------------------------------------------------------------------

namespace {
// effort_id and stage_id select the sending stage, which can come from context. target_stage_id
// and target_user_id select the receivers.
struct SendContextInput {
    std::string session_id;
    std::string target_stage_id;
    std::string message;
    std::optional<std::string> artifact_id;
    std::optional<std::string> entire_checkpoint_id;
    std::optional<std::string> entire_branch;
    std::optional<std::string> target_user_id;
    std::optional<std::string> effort_id;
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

// The message and checkpoint fields are checked before any token, network or capture work, so a
// malformed input costs nothing. The backend's answer is returned as printed, without reshaping.
ToolResult do_send_context(ToolCall& call, const SendContextInput& input) {
    if (auto broken = validate_handoff_input(input.message, input.entire_checkpoint_id, input.entire_branch)) {
        throw ToolError(*broken);
    }
    std::string token = state::ensure_valid_token(call.state());
    std::optional<std::string> workspace_id = call.state().active_workspace_id.get();
    // The sender's effort and stage go into the request path, ahead of the caller's backend
    // session id.
    ResolvedEffortStage sender = resolve_effort_and_stage(call.state(), call.context(), input.effort_id, input.stage_id);
    // May run the checkpoint capture. This happens before the session check below, so an
    // unregistered session_id is reported only after the capture has run.
    CheckpointReference reference = checkpoint_reference(input.entire_checkpoint_id, input.entire_branch);
    // The body fields follow the constructor order: target stage, message, artifact, checkpoint,
    // branch and target user.
    api::SendContextBody body{input.target_stage_id,          input.message,     input.artifact_id,
                              std::move(reference.checkpoint_id), std::move(reference.branch), input.target_user_id};
    // Throws ToolError when the caller has no registered backend session for this id, including
    // for any foreign id.
    std::string cloud_id = registered_cloud_session_id(call, input.session_id);
    return pretty(api::api_send_context(call.state().api_client, api::Auth{token, workspace_id}, sender.effort_id,
                                        sender.stage_id, cloud_id, body));
}
}  // namespace

ToolEntry send_context_tool() {
    return tool<SendContextInput>(
        "send_context",
        R"(Send a context message to active agent sessions on another stage in the same effort. Use this for real-time coordination between agents — for example, Agent A working on the API service notifies Agent B on the frontend stage about an interface change. Returns delivered_to_sessions=0 when the target stage has no active agent session — use handoff_context instead if the target agent may not be registered yet. The receiving agent sees a context.received event on its next poll_session_events call.)",
        do_send_context, {.module = "efforts", .ids = {"effort_id", "stage_id"}});
}

// ---- handoff_context ------------------------------------------------------------------------

namespace {
// Unlike SendContextInput, this input has no sender effort or stage; the request is keyed by the
// caller's backend session id alone.
struct HandoffContextInput {
    std::string session_id;
    std::string target_stage_id;
    std::string message;
    std::optional<std::string> artifact_id;
    std::optional<std::string> entire_checkpoint_id;
    std::optional<std::string> entire_branch;
};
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

// Validation and checkpoint handling are the same as in send_context, but no effort or stage is
// resolved. The target stage may lie in any effort.
ToolResult do_handoff_context(ToolCall& call, const HandoffContextInput& input) {
    if (auto broken = validate_handoff_input(input.message, input.entire_checkpoint_id, input.entire_branch)) {
        throw ToolError(*broken);
    }
    std::string token = state::ensure_valid_token(call.state());
    std::optional<std::string> workspace_id = call.state().active_workspace_id.get();
    CheckpointReference reference = checkpoint_reference(input.entire_checkpoint_id, input.entire_branch);
    api::HandoffContextBody body{input.target_stage_id, input.message, input.artifact_id,
                                 std::move(reference.checkpoint_id), std::move(reference.branch)};
    // The session check comes last here too, after the capture, and throws ToolError for an
    // unregistered or foreign id.
    std::string cloud_id = registered_cloud_session_id(call, input.session_id);
    return pretty(api::api_handoff_context(call.state().api_client, api::Auth{token, workspace_id}, cloud_id, body));
}
}  // namespace

ToolEntry handoff_context_tool() {
    return tool<HandoffContextInput>(
        "handoff_context",
        R"(Durably seed a target stage with context so the next agent to register there starts informed. Use this when spawning a new effort for out-of-scope work: create the effort, then call handoff_context to store your current reasoning state (message + optional entire_checkpoint_id + optional artifact) against the new stage. When a developer opens a new terminal and calls register_agent_session on that stage, the pending_context is returned in the registration response. Unlike send_context, handoff_context works across efforts and does not require the target agent to be registered yet.)",
        do_handoff_context, {.module = "efforts"});
}

// ---- setup_agent_installation ---------------------------------------------------------------

namespace {
// capabilities is raw JSON. It is null when the input gives none.
struct SetupAgentInstallationInput {
    std::string name;
    std::string agent_class;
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

ToolResult do_setup_agent_installation(ToolCall& call, const SetupAgentInstallationInput& input) {
    std::string token = state::ensure_valid_token(call.state());
    std::optional<std::string> workspace_id = call.state().active_workspace_id.get();
    // The body starts without capabilities. A JSON null, whether omitted or passed explicitly,
    // leaves them unsent rather than sending null.
    api::AgentInstallationBody body{input.name, input.agent_class, std::nullopt};
    if (!input.capabilities.is_null()) body.capabilities = input.capabilities;
    api::LocalAgentInstallation installation =
        api::api_setup_agent_installation(call.state().api_client, api::Auth{token, workspace_id}, body);
    // The installation id is stored in the working context under its write lock, and only after
    // the backend upsert has succeeded. A failed call leaves the previous id in place.
    call.context().write([&](state::UserContext& c) { c.installation_id = installation.id; });
    return pretty(InstallationOutput{installation.id, installation.name, installation.agent_class, installation.is_active});
}
}  // namespace

// The same name upserts the same installation, so calling this again after a workspace switch is
// expected rather than an error.
ToolEntry setup_agent_installation_tool() {
    return tool<SetupAgentInstallationInput>(
        "setup_agent_installation",
        R"(Register or update a local agent installation (idempotent upsert). Creates a new installation or updates capabilities and reactivates an existing one with the same name. agent_class is set at creation and cannot be changed. Call after login and after each switch_workspace so Vantrel can route agent-class tasks to this instance.)",
        do_setup_agent_installation, {.module = "efforts"});
}
}  // namespace tools

}  // namespace vantrel
