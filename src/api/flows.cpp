/*
 * Builds the flow, version, stage and task-template paths and wraps each endpoint in one call to
 * the generic request helpers. Three local helpers sit beside the calls: a version lookup, the
 * conversion of a submitted stage into its request body, and the link-input body writer. The path
 * helpers put the ids through path(), and stage_path appends a fixed suffix after that, so nested
 * calls such as listing templates or declaring link inputs share one id prefix.
 */
#include "api/flows.hpp"

#include <nlohmann/json.hpp>

#include "api/bodies.hpp"
#include "serde/write.hpp"

namespace vantrel::api {
namespace {

// The path of a version's stage, or of something under it ("" for the stage itself).
std::string stage_path(std::string_view flow_id, std::string_view version_id, std::string_view stage_id,
                       std::string_view rest) {
    // Only the three ids go through path(); `rest` is appended as given, so callers pass only
    // fixed suffixes such as "/link-inputs" or "/task-templates/reorder".
    return path("/api/flows/{}/versions/{}/stages/{}",
                {{"flow_id", flow_id}, {"version_id", version_id}, {"stage_id", stage_id}}) +
           std::string(rest);
}

std::string template_path(std::string_view flow_id, std::string_view version_id, std::string_view stage_id,
                          std::string_view template_row_id) {
    return path("/api/flows/{}/versions/{}/stages/{}/task-templates/{}", {{"flow_id", flow_id},
                                                                            {"version_id", version_id},
                                                                            {"stage_id", stage_id},
                                                                            {"template_row_id", template_row_id}});
}

std::string version_path(std::string_view flow_id, std::string_view version_id) {
    return path("/api/flows/{}/versions/{}", {{"flow_id", flow_id}, {"version_id", version_id}});
}

}  // namespace

// The vector is taken by value so that the match can be moved out instead of copied.
std::optional<FlowVersionSummary> find_flow_version_by_id(std::vector<FlowVersionSummary> versions,
                                                          std::string_view id) {
    for (FlowVersionSummary& version : versions) {
        // The scan stops at the first match: with ids ["a", "b", "a"] and id "a", the version at
        // index 0 is returned and the later one is never looked at.
        if (version.id == id) return std::move(version);
    }
    return std::nullopt;
}

StageBody stage_body_from_input(const FlowStageInput& stage, std::int64_t stage_order) {
    // The values are positional, so they must follow StageBody's declared member order; moving a
    // member there without changing this list would put values into the wrong fields.
    return StageBody{stage.id,
                     stage.name,
                     stage.description,
                     stage_order,
                     stage.review_required,
                     stage.review_instructions,
                     stage.agent_rebase_config.value_or("human")};
}

std::string link_input_declaration_body(const LinkInputDeclaration& declaration) {
    // The shared record writes an empty description as null (its other writers want that); the
    // request leaves it out.
    nlohmann::ordered_json body;
    serde::to_value(body, declaration);
    // Only a null description is removed: a written description stays, and the label is never
    // touched.
    if (auto it = body.find("description"); it != body.end() && it->is_null()) body.erase(it);
    return serde::to_text(body);
}

std::vector<FlowSummary> list_flows_request(const ApiClient& client, const Auth& auth) {
    return api_get<std::vector<FlowSummary>>(client, "/api/flows", auth);
}

Flow get_flow_request(const ApiClient& client, const Auth& auth, std::string_view flow_id) {
    return api_get<Flow>(client, path("/api/flows/{}", {{"flow_id", flow_id}}), auth);
}

std::vector<FlowVersionSummary> list_flow_versions_request(const ApiClient& client, const Auth& auth,
                                                           std::string_view flow_id) {
    return api_get<std::vector<FlowVersionSummary>>(client, path("/api/flows/{}/versions", {{"flow_id", flow_id}}),
                                                    auth);
}

FlowVersionSummary create_flow_version_request(const ApiClient& client, const Auth& auth, std::string_view flow_id) {
    // No body argument is passed here, unlike write_draft_stages_request, so the request goes out
    // bodiless.
    return api_request<FlowVersionSummary>(client, "POST", path("/api/flows/{}/versions", {{"flow_id", flow_id}}),
                                           auth);
}

FlowVersionSummary write_draft_stages_request(const ApiClient& client, const Auth& auth, std::string_view flow_id,
                                              std::string_view version_id, const DraftFlowVersionBody& body) {
    // The version's own path is the write target, and the answer is decoded as the version summary
    // with its stages.
    return api_request<FlowVersionSummary>(client, "PUT", version_path(flow_id, version_id), auth, json_body(body));
}

FlowVersionSummary publish_flow_version_request(const ApiClient& client, const Auth& auth, std::string_view flow_id,
                                                std::string_view version_id) {
    // "/publish" is appended after the ids are encoded, so it stays a literal path segment.
    return api_request<FlowVersionSummary>(client, "POST", version_path(flow_id, version_id) + "/publish", auth);
}

void delete_flow_version_request(const ApiClient& client, const Auth& auth, std::string_view flow_id,
                                 std::string_view version_id) {
    // Returns nothing; a failing status reaches the caller only through the exception api_delete
    // throws.
    api_delete(client, version_path(flow_id, version_id), auth);
}

void declare_link_input_request(const ApiClient& client, const Auth& auth, std::string_view flow_id,
                                std::string_view version_id, std::string_view stage_id,
                                const LinkInputDeclaration& declaration) {
    // The body is the text rendered by link_input_declaration_body rather than json_body, so that
    // a null description is left out of the request.
    api_post(client, stage_path(flow_id, version_id, stage_id, "/link-inputs"), auth,
             link_input_declaration_body(declaration));
}

std::vector<TaskTemplate> list_task_templates_request(const ApiClient& client, const Auth& auth,
                                                      std::string_view flow_id, std::string_view version_id,
                                                      std::string_view stage_id) {
    // Listing and creating use the same stage path; only the method and the body differ.
    return api_get<std::vector<TaskTemplate>>(client, stage_path(flow_id, version_id, stage_id, "/task-templates"),
                                              auth);
}

TaskTemplate create_task_template_request(const ApiClient& client, const Auth& auth, std::string_view flow_id,
                                          std::string_view version_id, std::string_view stage_id,
                                          const CreateTaskTemplateBody& body) {
    return api_request<TaskTemplate>(client, "POST", stage_path(flow_id, version_id, stage_id, "/task-templates"),
                                     auth, json_body(body));
}

void update_task_template_request(const ApiClient& client, const Auth& auth, std::string_view flow_id,
                                  std::string_view version_id, std::string_view stage_id,
                                  std::string_view template_row_id, const UpdateTaskTemplateBody& body) {
    // The fourth segment is the template's row id (TaskTemplate::id), not its slug template_id.
    api_patch(client, template_path(flow_id, version_id, stage_id, template_row_id), auth, json_body(body));
}

void delete_task_template_request(const ApiClient& client, const Auth& auth, std::string_view flow_id,
                                  std::string_view version_id, std::string_view stage_id,
                                  std::string_view template_row_id) {
    api_delete(client, template_path(flow_id, version_id, stage_id, template_row_id), auth);
}

void reorder_task_templates_request(const ApiClient& client, const Auth& auth, std::string_view flow_id,
                                    std::string_view version_id, std::string_view stage_id,
                                    const ReorderTemplatesBody& body) {
    // The new order travels in the body; the path names only the stage.
    api_patch(client, stage_path(flow_id, version_id, stage_id, "/task-templates/reorder"), auth, json_body(body));
}

}  // namespace vantrel::api
