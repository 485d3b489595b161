#pragma once
// Agent sessions: one agent working in one stage, as the backend holds it, and the calls that
// register, renew and end a session and send or hand off context to other agents. The session
// id in the paths is the backend's (`AgentSession::id`), not the local one.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/bodies.hpp"
#include "api/client.hpp"
#include "serde/describe.hpp"

namespace vantrel::api {

// One piece of context that another agent sent or handed off, waiting for this session.
struct ContextHandoffItem {
    std::string id;
    std::string message;
    std::optional<std::string> from_stage_id;
    std::optional<std::string> from_session_id;
    std::optional<std::string> from_effort_id;
    std::optional<std::string> artifact_id;
    std::optional<std::string> entire_checkpoint_id;
    std::optional<std::string> entire_branch;
    std::string sent_at;
};
inline auto describe(serde::of<ContextHandoffItem>) {
    return serde::record<ContextHandoffItem>(
        "ContextHandoffItem",
        serde::field("id", &ContextHandoffItem::id),
        serde::field("message", &ContextHandoffItem::message),
        serde::field("from_stage_id", &ContextHandoffItem::from_stage_id),
        serde::field("from_session_id", &ContextHandoffItem::from_session_id),
        serde::field("from_effort_id", &ContextHandoffItem::from_effort_id),
        serde::field("artifact_id", &ContextHandoffItem::artifact_id),
        serde::field("entire_checkpoint_id", &ContextHandoffItem::entire_checkpoint_id),
        serde::field("entire_branch", &ContextHandoffItem::entire_branch),
        serde::field("sent_at", &ContextHandoffItem::sent_at));
}

// A session of one agent in one stage. `pending_context` is empty when left out (null is refused).
struct AgentSession {
    std::string id;
    std::optional<std::string> client_session_id;
    std::string stage_id;
    std::optional<std::string> session_label;
    std::string status;
    std::string expires_at;
    std::vector<ContextHandoffItem> pending_context;
};
inline auto describe(serde::of<AgentSession>) {
    return serde::record<AgentSession>("AgentSession",
        serde::field("id", &AgentSession::id),
        serde::field("client_session_id", &AgentSession::client_session_id),
        serde::field("stage_id", &AgentSession::stage_id),
        serde::field("session_label", &AgentSession::session_label),
        serde::field("status", &AgentSession::status),
        serde::field("expires_at", &AgentSession::expires_at),
        serde::field("pending_context", &AgentSession::pending_context).defaulted());
}

// A pending item as tool results show it: the item's fields and the command that resumes the
// sender's checkpoint. Written with every member, none as null.
struct ContextHandoffItemView {
    std::string id;
    std::string message;
    std::optional<std::string> from_stage_id;
    std::optional<std::string> from_session_id;
    std::optional<std::string> from_effort_id;
    std::optional<std::string> artifact_id;
    std::optional<std::string> entire_checkpoint_id;
    std::optional<std::string> entire_branch;
    std::string sent_at;
    std::optional<std::string> resume_command;
};
inline auto describe(serde::of<ContextHandoffItemView>) {
    return serde::record<ContextHandoffItemView>(
        "ContextHandoffItemView",
        serde::field("id", &ContextHandoffItemView::id),
        serde::field("message", &ContextHandoffItemView::message),
        serde::field("from_stage_id", &ContextHandoffItemView::from_stage_id),
        serde::field("from_session_id", &ContextHandoffItemView::from_session_id),
        serde::field("from_effort_id", &ContextHandoffItemView::from_effort_id),
        serde::field("artifact_id", &ContextHandoffItemView::artifact_id),
        serde::field("entire_checkpoint_id", &ContextHandoffItemView::entire_checkpoint_id),
        serde::field("entire_branch", &ContextHandoffItemView::entire_branch),
        serde::field("sent_at", &ContextHandoffItemView::sent_at),
        serde::field("resume_command", &ContextHandoffItemView::resume_command));
}

struct HandoffContextResponse {
    std::string handoff_id;
    std::string target_stage_id;
};
inline auto describe(serde::of<HandoffContextResponse>) {
    return serde::record<HandoffContextResponse>(
        "HandoffContextResponse",
        serde::field("handoff_id", &HandoffContextResponse::handoff_id),
        serde::field("target_stage_id", &HandoffContextResponse::target_stage_id));
}

struct SendContextResponse {
    std::int64_t delivered_to_sessions = 0;
    std::string target_stage_id;
};
inline auto describe(serde::of<SendContextResponse>) {
    return serde::record<SendContextResponse>(
        "SendContextResponse",
        serde::field("delivered_to_sessions", &SendContextResponse::delivered_to_sessions),
        serde::field("target_stage_id", &SendContextResponse::target_stage_id));
}

// POST /api/efforts/{effort_id}/stages/{stage_id}/agent-sessions with the body. A conflict comes
// back as the backend's ApiError (status and x-vantrel-error-code); nothing is retried here.
AgentSession api_register_agent_session(const ApiClient& client, const Auth& auth, std::string_view effort_id,
                                        std::string_view stage_id, const RegisterSessionBody& body);

// PUT /api/efforts/agent-sessions/{cloud_session_id}/heartbeat with {"ttl_seconds": ...}.
AgentSession api_heartbeat_agent_session(const ApiClient& client, const Auth& auth, std::string_view cloud_session_id,
                                         std::uint32_t ttl_seconds);

// DELETE /api/efforts/agent-sessions/{cloud_session_id}; any 2xx answer is success, its body unread.
void api_deregister_agent_session(const ApiClient& client, const Auth& auth, std::string_view cloud_session_id);

// POST /api/efforts/{effort_id}/stages/{stage_id}/agent-sessions/{cloud_session_id}/send-context
SendContextResponse api_send_context(const ApiClient& client, const Auth& auth, std::string_view effort_id,
                                     std::string_view stage_id, std::string_view cloud_session_id,
                                     const SendContextBody& body);

// POST /api/efforts/agent-sessions/{cloud_session_id}/handoff
HandoffContextResponse api_handoff_context(const ApiClient& client, const Auth& auth, std::string_view cloud_session_id,
                                           const HandoffContextBody& body);

}  // namespace vantrel::api
