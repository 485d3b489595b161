#pragma once
// Local agent installations: the backend's record of one agent instance a user runs, so that
// tasks meant for a class of agent reach it. Setting one up creates it, or updates the one of the
// same name (new capabilities, active again); its class is fixed when it is created.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "api/bodies.hpp"
#include "api/client.hpp"
#include "serde/describe.hpp"

namespace vantrel::api {

struct LocalAgentInstallation {
    std::string id;
    std::optional<std::string> workspace_id;
    std::optional<std::string> user_id;
    std::string name;
    std::string agent_class;
    std::optional<nlohmann::json> capabilities;
    bool is_active = false;
    std::optional<std::string> scoped_stage_id;
    std::optional<std::string> created_at;
    std::optional<std::string> updated_at;
};
inline auto describe(serde::of<LocalAgentInstallation>) {
    return serde::record<LocalAgentInstallation>(
        "LocalAgentInstallation",
        serde::field("id", &LocalAgentInstallation::id),
        serde::field("workspace_id", &LocalAgentInstallation::workspace_id),
        serde::field("user_id", &LocalAgentInstallation::user_id),
        serde::field("name", &LocalAgentInstallation::name),
        serde::field("agent_class", &LocalAgentInstallation::agent_class),
        serde::field("capabilities", &LocalAgentInstallation::capabilities),
        serde::field("is_active", &LocalAgentInstallation::is_active),
        serde::field("scoped_stage_id", &LocalAgentInstallation::scoped_stage_id),
        serde::field("created_at", &LocalAgentInstallation::created_at),
        serde::field("updated_at", &LocalAgentInstallation::updated_at));
}

// POST /api/local-agent/installations/setup with the body.
LocalAgentInstallation api_setup_agent_installation(const ApiClient& client, const Auth& auth,
                                                    const AgentInstallationBody& body);

}  // namespace vantrel::api
