#pragma once
// Registering and ending agent sessions: the body that registers the calling MCP session's agent
// session at the backend (run by the tool register_agent_session and by the working-context tools
// when they enter a stage), the classifier of its failures, and the ending that a change of
// working context runs.
//
//     RegisterAgentSessionInput input;
//     input.session_label = "build";
//     try {
//         AgentSessionRegistration r = register_agent_session_core(call.shared_state(), call.context(),
//                                                                  call.server().session_id, input);
//     } catch (const std::exception& e) {
//         switch (classify_register_error(e)) { ... }   // e.what() is the text to show
//     }
//     deregister_session_best_effort(call.state(), old_local_session_id);

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/agent_sessions.hpp"
#include "serde/describe.hpp"
#include "state/app_state.hpp"
#include "tools/context/context_docs.hpp"

namespace vantrel::tools {

// What to register; every member optional. The tool's input record.
struct RegisterAgentSessionInput {
    std::optional<std::string> session_label;
    std::optional<std::uint32_t> ttl_seconds;
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
    std::optional<bool> force;
    std::optional<std::string> installation_id;
};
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

// The answer of a registration: the local session id (the id every session tool takes), the
// backend's session and the context earlier agents left for the stage.
struct AgentSessionRegistration {
    std::string session_id;
    std::string cloud_session_id;
    std::string stage_id;
    std::string status;
    std::string expires_at;
    std::optional<std::string> session_label;
    std::vector<api::ContextHandoffItemView> pending_context;
};
inline auto describe(serde::of<AgentSessionRegistration>) {
    return serde::record<AgentSessionRegistration>(
        "AgentSessionRegistration",
        serde::field("session_id", &AgentSessionRegistration::session_id),
        serde::field("cloud_session_id", &AgentSessionRegistration::cloud_session_id),
        serde::field("stage_id", &AgentSessionRegistration::stage_id),
        serde::field("status", &AgentSessionRegistration::status),
        serde::field("expires_at", &AgentSessionRegistration::expires_at),
        serde::field("session_label", &AgentSessionRegistration::session_label),
        serde::field("pending_context", &AgentSessionRegistration::pending_context));
}

// The log target of the agent-session tools.
inline constexpr std::string_view kAgentSessionTarget = "vantrel_tool::tools::efforts";

// Registers the agent session of the MCP session `local_session_id` (whose working context is
// `context`) and returns what the agent is told. In order: the access token, the workspace, the
// context's effort and stage (the input's first), the lifetime check, the register call (a
// transient conflict is retried once at once), the stage's place in the effort's stage list, the
// registry record (created when absent), the local activity row, the session's realtime channel
// and the SessionUpdated event. Runs in the span "do_register_agent_session".
//
// Throws api::ClientError for the token and the register call (classify it with
// classify_register_error), api::InvalidId for an id that cannot stand in a path, and ToolError
// with the text of a missing effort or stage or a bad ttl_seconds. Once the backend has
// registered the session nothing fails any more: the stage list, the activity row and the
// channel only log their problems. Blocks on backend calls and the channel connect.
AgentSessionRegistration register_agent_session_core(const state::SharedState& state, const state::UserContextCell& context,
                                                     const std::string& local_session_id,
                                                     RegisterAgentSessionInput input);

// What a failed registration means for a caller that enters a stage.
enum class RegisterFailure {
    StageNotActive,  // the stage does not take sessions (it is not active)
    Conflict,        // another session of this user holds the stage
    Other,
};

// Classifies a failure of register_agent_session_core (or of the register call itself): an
// ApiError by its x-vantrel-error-code ("stage_not_active"; "session_conflict" or
// "session_replace_failed"; any other code is Other and logged as a warning), or, without a code,
// a 409 by its message; everything else is Other.
RegisterFailure classify_register_error(const std::exception& failure);

// Ends the agent session of `local_session_id` when the working context gives it up. Deletes the
// backend session when the record has one and a token can be had (a failure is logged, never
// reported), then always removes the record, disconnects its channel and publishes
// SessionDeregistered. Never throws. Call it with no lock held, from a worker thread.
void deregister_session_best_effort(state::AppState& state, const std::string& local_session_id);

// The session lifetime to send: 3600 when absent, a value from 1 to 604800 as given; otherwise
// ToolError "ttl_seconds must be between 1 and 604800 (7 days), got {}".
std::uint32_t validate_ttl_seconds(std::optional<std::uint32_t> ttl_seconds);

// A client session id candidate without white space at both ends; absent (with a warning) when
// nothing remains or it has more than 128 characters.
std::optional<std::string> normalize_client_session_id(std::string_view candidate);

// A pending hand-off as the agent sees it: the item and, when it names a checkpoint and a safe
// branch, the command that resumes it ("entire resume -- " and the branch).
api::ContextHandoffItemView pending_context_item(api::ContextHandoffItem item);

}  // namespace vantrel::tools
