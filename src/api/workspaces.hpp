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

// One workspace (organisation), as the get and switch calls answer.
struct Workspace {
    std::string id;
    std::string name;
    std::optional<bool> is_active;
    std::optional<std::string> subscription_tier;
};

// One entry of the workspace list: the same fields under the same rules as Workspace.
struct WorkspaceSummary {
    std::string id;
    std::string name;
    std::optional<bool> is_active;
    std::optional<std::string> subscription_tier;
};

// One member of a workspace.
struct WorkspaceUser {
    std::string id;
    std::string email;
    std::optional<std::string> username;
    std::optional<std::string> first_name;
    std::optional<std::string> last_name;
    std::optional<bool> is_active;
};

struct WorkspaceUsersListResponse {
    std::vector<WorkspaceUser> users;
};

namespace records {
// The fields of Workspace and WorkspaceSummary, described once for both.
template <class T>
serde::RecordDesc workspace(std::string_view type_name) {
    return serde::record<T>(type_name, serde::field("id", &T::id).alias("oid"), serde::field("name", &T::name),
                            serde::field("is_active", &T::is_active).alias("isActive"),
                            serde::field("subscription_tier", &T::subscription_tier).alias("subscriptionTier"));
}
}  // namespace records

}  // namespace vantrel::api

namespace vantrel {
// clang-format off
template <> inline const auto serde::describe<api::Workspace> = api::records::workspace<api::Workspace>("Workspace");

template <> inline const auto serde::describe<api::WorkspaceSummary> =
    api::records::workspace<api::WorkspaceSummary>("WorkspaceSummary");

template <> inline const auto serde::describe<api::WorkspaceUser> = serde::record<api::WorkspaceUser>("WorkspaceUser",
    serde::field("id", &api::WorkspaceUser::id).alias("userId").alias("user_id"),
    serde::field("email", &api::WorkspaceUser::email),
    serde::field("username", &api::WorkspaceUser::username),
    serde::field("first_name", &api::WorkspaceUser::first_name).alias("firstName"),
    serde::field("last_name", &api::WorkspaceUser::last_name).alias("lastName"),
    serde::field("is_active", &api::WorkspaceUser::is_active).alias("isActive"));

template <> inline const auto serde::describe<api::WorkspaceUsersListResponse> =
    serde::record<api::WorkspaceUsersListResponse>("WorkspaceUsersListResponse",
        serde::field("users", &api::WorkspaceUsersListResponse::users));
// clang-format on
}  // namespace vantrel

namespace vantrel::api {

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
