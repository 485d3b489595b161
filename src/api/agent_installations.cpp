/*
 * Posts an agent installation's setup body with the caller's auth and decodes the backend's reply
 * as one LocalAgentInstallation.
 */
#include "api/agent_installations.hpp"

namespace vantrel::api {

LocalAgentInstallation api_setup_agent_installation(const ApiClient& client, const Auth& auth,
                                                    const AgentInstallationBody& body) {
    return api_request<LocalAgentInstallation>(client, "POST", "/api/local-agent/installations/setup", auth,
                                               json_body(body));
}

}  // namespace vantrel::api
