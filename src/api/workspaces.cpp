/*
 * Wraps the backend's workspace calls, each sending the access token. The list, get and switch
 * calls use an Auth with no workspace. The member list sends its own path's workspace id as the
 * scope.
 */
#include "api/workspaces.hpp"

namespace vantrel::api {
namespace {

// The list, get and switch calls are not scoped by a workspace.
Auth unscoped(const std::string& access_token) { return Auth{access_token, std::nullopt}; }

}  // namespace

// The trailing slash is part of the path as sent.
std::vector<WorkspaceSummary> api_list_workspaces(const ApiClient& client, const std::string& access_token) {
    return api_get<std::vector<WorkspaceSummary>>(client, "/api/workspaces/", unscoped(access_token));
}

Workspace api_get_workspace(const ApiClient& client, const std::string& access_token, std::string_view workspace_id) {
    return api_get<Workspace>(client, path("/api/workspaces/{}", {{"workspace_id", workspace_id}}),
                              unscoped(access_token));
}

Workspace api_switch_workspace(const ApiClient& client, const std::string& access_token,
                               std::string_view workspace_id) {
    // api_request is used because the switch is a POST that has no body, and its answer is decoded
    // as a Workspace.
    return api_request<Workspace>(client, "POST", path("/api/workspaces/{}/switch", {{"workspace_id", workspace_id}}),
                                  unscoped(access_token));
}

WorkspaceUsersListResponse api_list_workspace_users(const ApiClient& client, const std::string& access_token,
                                                    std::string_view workspace_id) {
    const std::string users_path = path("/api/workspaces/{}/users", {{"workspace_id", workspace_id}});
    // The same id goes into both the path and the scope, so the members listed always belong to
    // the workspace that was named.
    return api_get<WorkspaceUsersListResponse>(client, users_path, Auth{access_token, std::string(workspace_id)});
}

}  // namespace vantrel::api
