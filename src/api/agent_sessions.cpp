/*
 * Builds the backend paths for the agent session calls by filling their placeholders from the ids
 * given. It then hands each request, with the caller's auth, to the client helpers that send it
 * and decode the reply. Bodies go through json_body, and the heartbeat wraps its one number in
 * HeartbeatBody itself.
 */
#include "api/agent_sessions.hpp"

namespace vantrel::api {
namespace {

// Fills the single placeholder of a path that holds only the backend session id, as heartbeat,
// deregister and handoff use.
std::string session_path(std::string_view pattern, std::string_view cloud_session_id) {
    return path(pattern, {{"cloud_session_id", cloud_session_id}});
}

}  // namespace

// The effort id and the stage id fill the path's two placeholders in that order; the session gets
// its backend id only from this reply.
AgentSession api_register_agent_session(const ApiClient& client, const Auth& auth, std::string_view effort_id,
                                        std::string_view stage_id, const RegisterSessionBody& body) {
    return api_request<AgentSession>(
        client, "POST",
        path("/api/efforts/{}/stages/{}/agent-sessions", {{"effort_id", effort_id}, {"stage_id", stage_id}}), auth,
        json_body(body));
}

// The TTL travels in the body, not the path, and the reply is decoded as the same AgentSession
// that registration returns.
AgentSession api_heartbeat_agent_session(const ApiClient& client, const Auth& auth, std::string_view cloud_session_id,
                                         std::uint32_t ttl_seconds) {
    return api_request<AgentSession>(client, "PUT",
                                     session_path("/api/efforts/agent-sessions/{}/heartbeat", cloud_session_id), auth,
                                     json_body(HeartbeatBody{ttl_seconds}));
}

void api_deregister_agent_session(const ApiClient& client, const Auth& auth, std::string_view cloud_session_id) {
    api_delete(client, session_path("/api/efforts/agent-sessions/{}", cloud_session_id), auth);
}

// Takes all three ids because the path addresses the sending session within its effort and stage.
SendContextResponse api_send_context(const ApiClient& client, const Auth& auth, std::string_view effort_id,
                                     std::string_view stage_id, std::string_view cloud_session_id,
                                     const SendContextBody& body) {
    return api_request<SendContextResponse>(
        client, "POST",
        path("/api/efforts/{}/stages/{}/agent-sessions/{}/send-context",
             {{"effort_id", effort_id}, {"stage_id", stage_id}, {"cloud_session_id", cloud_session_id}}),
        auth, json_body(body));
}

HandoffContextResponse api_handoff_context(const ApiClient& client, const Auth& auth, std::string_view cloud_session_id,
                                           const HandoffContextBody& body) {
    return api_request<HandoffContextResponse>(
        client, "POST", session_path("/api/efforts/agent-sessions/{}/handoff", cloud_session_id), auth,
        json_body(body));
}

}  // namespace vantrel::api
