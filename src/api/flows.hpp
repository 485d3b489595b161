#pragma once
// The backend's flow resource: flows, their numbered versions with ordered stages, the task
// templates of a version's stage, and every call on them (reading flows, listing, creating,
// writing, publishing and deleting versions, declaring link inputs, and listing, creating,
// updating, reordering and deleting task templates). The stage and link-input records that a tool
// receives are shared records (api/shared_records.hpp); the request bodies are in bodies.hpp.
//
// Every id goes into its path as one encoded segment; an id that is empty, "." or ".." is refused
// with InvalidId before anything is sent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/client.hpp"
#include "api/shared_records.hpp"
#include "serde/describe.hpp"

namespace vantrel::api {

namespace records {
// The fields of Flow and FlowSummary, described once for both.
template <class T>
serde::RecordDesc flow(std::string_view type_name) {
    return serde::record<T>(type_name, serde::field("id", &T::id), serde::field("name", &T::name),
                            serde::field("description", &T::description),
                            serde::field("category_type", &T::category_type));
}
}  // namespace records

// Request bodies (api/bodies.hpp).
struct StageBody;
struct DraftFlowVersionBody;
struct CreateTaskTemplateBody;
struct UpdateTaskTemplateBody;
struct ReorderTemplatesBody;

// One task template on one stage of one flow version; a task is spawned from it when that stage
// activates in an effort.
struct TaskTemplate {
    std::string id;           // the row id: the key of later updates, deletions and reorders
    std::string template_id;  // the slug, unique within the stage
    std::string flow_stage_id;
    std::string title;
    std::optional<std::string> instructions;
    std::string workforce_type;
    bool auto_start = false;
    bool is_required = false;
    std::vector<std::string> depends_on;
    std::vector<std::string> policy_tags;
    std::int64_t template_order = 0;
    std::optional<std::string> parent_template_id;
    std::optional<std::string> agent_connector_id;
    std::optional<std::string> created_at;
};
inline auto describe(serde::of<TaskTemplate>) {
    return serde::record<TaskTemplate>("TaskTemplate",
        serde::field("id", &TaskTemplate::id),
        serde::field("template_id", &TaskTemplate::template_id),
        serde::field("flow_stage_id", &TaskTemplate::flow_stage_id),
        serde::field("title", &TaskTemplate::title),
        serde::field("instructions", &TaskTemplate::instructions),
        serde::field("workforce_type", &TaskTemplate::workforce_type),
        serde::field("auto_start", &TaskTemplate::auto_start),
        serde::field("is_required", &TaskTemplate::is_required),
        serde::field("depends_on", &TaskTemplate::depends_on),
        serde::field("policy_tags", &TaskTemplate::policy_tags),
        serde::field("template_order", &TaskTemplate::template_order),
        serde::field("parent_template_id", &TaskTemplate::parent_template_id),
        serde::field("agent_connector_id", &TaskTemplate::agent_connector_id),
        serde::field("created_at", &TaskTemplate::created_at));
}

// One flow, as the flow read answers.
struct Flow {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<CategoryType> category_type;
};
inline auto describe(serde::of<Flow>) {
    return records::flow<Flow>("Flow");
}

// One entry of the flow list: the same fields under the same rules as Flow.
struct FlowSummary {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<CategoryType> category_type;
};
inline auto describe(serde::of<FlowSummary>) {
    return records::flow<FlowSummary>("FlowSummary");
}

// One stage of a flow version.
struct FlowStageSummary {
    std::string id;
    std::string name;
    std::optional<std::int64_t> stage_order;
    std::optional<std::string> description;
    std::optional<std::int64_t> task_template_count;
    std::vector<std::string> link_inputs;  // absent: empty; null is refused
};
inline auto describe(serde::of<FlowStageSummary>) {
    return serde::record<FlowStageSummary>(
        "FlowStageSummary",
        serde::field("id", &FlowStageSummary::id),
        serde::field("name", &FlowStageSummary::name),
        serde::field("stage_order", &FlowStageSummary::stage_order),
        serde::field("description", &FlowStageSummary::description),
        serde::field("task_template_count", &FlowStageSummary::task_template_count),
        serde::field("link_inputs", &FlowStageSummary::link_inputs).defaulted());
}

// One version of a flow with its stages. Absent (or null) stages differ from an empty list.
struct FlowVersionSummary {
    std::string id;
    std::optional<std::int64_t> version;
    std::optional<std::string> status;
    std::optional<std::vector<FlowStageSummary>> stages;
};
inline auto describe(serde::of<FlowVersionSummary>) {
    return serde::record<FlowVersionSummary>(
        "FlowVersionSummary",
        serde::field("id", &FlowVersionSummary::id),
        serde::field("version", &FlowVersionSummary::version),
        serde::field("status", &FlowVersionSummary::status),
        serde::field("stages", &FlowVersionSummary::stages));
}

// The first version, in list order, whose id equals `id` byte for byte; the others are dropped.
std::optional<FlowVersionSummary> find_flow_version_by_id(std::vector<FlowVersionSummary> versions,
                                                          std::string_view id);

// The stage body of a submitted stage at `stage_order` (its position counted from 1): the stage's
// own fields, "human" as the rebase setting when none was given (an empty text stays empty).
// Its link inputs are not part of the body; they are declared once the stage exists.
StageBody stage_body_from_input(const FlowStageInput& stage, std::int64_t stage_order);

// The compact JSON of a link-input declaration as its request sends it: "label", then
// "description" only when there is one.
std::string link_input_declaration_body(const LinkInputDeclaration& declaration);

// --- Flows and versions -------------------------------------------------------------------------

// GET /api/flows.
std::vector<FlowSummary> list_flows_request(const ApiClient& client, const Auth& auth);

// GET /api/flows/{flow_id}.
Flow get_flow_request(const ApiClient& client, const Auth& auth, std::string_view flow_id);

// GET /api/flows/{flow_id}/versions: the versions in the backend's order.
std::vector<FlowVersionSummary> list_flow_versions_request(const ApiClient& client, const Auth& auth,
                                                           std::string_view flow_id);

// POST /api/flows/{flow_id}/versions with no body and no Content-Type: the new draft version.
FlowVersionSummary create_flow_version_request(const ApiClient& client, const Auth& auth, std::string_view flow_id);

// PUT /api/flows/{flow_id}/versions/{version_id} with {"stages": [...]}: the version as written.
FlowVersionSummary write_draft_stages_request(const ApiClient& client, const Auth& auth, std::string_view flow_id,
                                              std::string_view version_id, const DraftFlowVersionBody& body);

// POST /api/flows/{flow_id}/versions/{version_id}/publish without a body: the published version.
FlowVersionSummary publish_flow_version_request(const ApiClient& client, const Auth& auth, std::string_view flow_id,
                                                std::string_view version_id);

// DELETE /api/flows/{flow_id}/versions/{version_id}; the answer's body is not read.
void delete_flow_version_request(const ApiClient& client, const Auth& auth, std::string_view flow_id,
                                 std::string_view version_id);

// POST /api/flows/{flow_id}/versions/{version_id}/stages/{stage_id}/link-inputs with the
// declaration; any 2xx answer is success and its body is not read.
void declare_link_input_request(const ApiClient& client, const Auth& auth, std::string_view flow_id,
                                std::string_view version_id, std::string_view stage_id,
                                const LinkInputDeclaration& declaration);

// --- Task templates of one stage of one version -------------------------------------------------

// GET .../stages/{stage_id}/task-templates: the templates in the backend's order.
std::vector<TaskTemplate> list_task_templates_request(const ApiClient& client, const Auth& auth,
                                                      std::string_view flow_id, std::string_view version_id,
                                                      std::string_view stage_id);

// POST .../stages/{stage_id}/task-templates with the body: the template as stored.
TaskTemplate create_task_template_request(const ApiClient& client, const Auth& auth, std::string_view flow_id,
                                          std::string_view version_id, std::string_view stage_id,
                                          const CreateTaskTemplateBody& body);

// PATCH .../stages/{stage_id}/task-templates/{template_row_id} with the body; the answer's body is
// not read.
void update_task_template_request(const ApiClient& client, const Auth& auth, std::string_view flow_id,
                                  std::string_view version_id, std::string_view stage_id,
                                  std::string_view template_row_id, const UpdateTaskTemplateBody& body);

// DELETE .../stages/{stage_id}/task-templates/{template_row_id}; the answer's body is not read.
void delete_task_template_request(const ApiClient& client, const Auth& auth, std::string_view flow_id,
                                  std::string_view version_id, std::string_view stage_id,
                                  std::string_view template_row_id);

// PATCH .../stages/{stage_id}/task-templates/reorder with {"order": [...]}; the answer's body is
// not read.
void reorder_task_templates_request(const ApiClient& client, const Auth& auth, std::string_view flow_id,
                                    std::string_view version_id, std::string_view stage_id,
                                    const ReorderTemplatesBody& body);

}  // namespace vantrel::api
