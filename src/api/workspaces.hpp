#pragma once
// The backend's workspace resource: the workspaces the user belongs to, one workspace, switching
// to a workspace, and a workspace's members. The list, get and switch calls never send
// X-Workspace-ID; the member list sends the id of its own path.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "serde/describe.hpp"

namespace vantrel::api {

namespace records {
// The fields of Workspace and WorkspaceSummary, described once for both.
template <class T>
serde::RecordDesc workspace(std::string_view type_name) {
    return serde::record<T>(type_name, serde::field("id", &T::id).alias("oid"), serde::field("name", &T::name),
                            serde::field("is_active", &T::is_active).alias("isActive"),
                            serde::field("subscription_tier", &T::subscription_tier).alias("subscriptionTier"));
}
}  // namespace records

// One workspace (organisation), as the get and switch calls answer.
struct Workspace {
    std::string id;
    std::string name;
    std::optional<bool> is_active;
    std::optional<std::string> subscription_tier;
};
inline auto describe(serde::of<Workspace>) {
    return records::workspace<Workspace>("Workspace");
}

// One entry of the workspace list: the same fields under the same rules as Workspace.
struct WorkspaceSummary {
    std::string id;
    std::string name;
    std::optional<bool> is_active;
    std::optional<std::string> subscription_tier;
};
inline auto describe(serde::of<WorkspaceSummary>) {
    return records::workspace<WorkspaceSummary>("WorkspaceSummary");
}

// One member of a workspace.
struct WorkspaceUser {
    std::string id;
    std::string email;
    std::optional<std::string> username;
    std::optional<std::string> first_name;
    std::optional<std::string> last_name;
    std::optional<bool> is_active;
};
inline auto describe(serde::of<WorkspaceUser>) {
    return serde::record<WorkspaceUser>("WorkspaceUser",
        serde::field("id", &WorkspaceUser::id).alias("userId").alias("user_id"),
        serde::field("email", &WorkspaceUser::email),
        serde::field("username", &WorkspaceUser::username),
        serde::field("first_name", &WorkspaceUser::first_name).alias("firstName"),
        serde::field("last_name", &WorkspaceUser::last_name).alias("lastName"),
        serde::field("is_active", &WorkspaceUser::is_active).alias("isActive"));
}

struct WorkspaceUsersListResponse {
    std::vector<WorkspaceUser> users;
};
inline auto describe(serde::of<WorkspaceUsersListResponse>) {
    return serde::record<WorkspaceUsersListResponse>("WorkspaceUsersListResponse",
        serde::field("users", &WorkspaceUsersListResponse::users));
}

// GET /api/workspaces/: the user's workspaces in the backend's order.
std::vector<WorkspaceSummary> api_list_workspaces(const ApiClient& client, const std::string& access_token);

// GET /api/workspaces/{workspace_id}. Throws InvalidId for an id that cannot be one path segment.
Workspace api_get_workspace(const ApiClient& client, const std::string& access_token, std::string_view workspace_id);

// POST /api/workspaces/{workspace_id}/switch without a body; the answer is the workspace switched to.
Workspace api_switch_workspace(const ApiClient& client, const std::string& access_token,
                               std::string_view workspace_id);

// GET /api/workspaces/{workspace_id}/users with X-Workspace-ID set to the same id.
WorkspaceUsersListResponse api_list_workspace_users(const ApiClient& client, const std::string& access_token,
                                                    std::string_view workspace_id);

}  // namespace vantrel::api
