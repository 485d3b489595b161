// The flow tools. Each tool is its input record, its body and its definition, side by side.
// The stage and reorder entries that two of the inputs embed (FlowStageInput,
// LinkInputDeclaration, ReorderItemInput) are shared records (serde/shared_records.hpp).

#include "tools/flows.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "serde/describe.hpp"
#include "serde/shared_records.hpp"
#include "tools/tool.hpp"

namespace vantrel {

// ---- list_flows ---------------------------------------------------------------------------

namespace tools {
namespace {
// Input record with no fields, so list_flows takes no arguments. It still gets a named record so
// the tool has an input shape to publish.
struct ListFlowsInput {};
// Chosen through the serde::of tag type. Each input record in this file pairs with one describe
// overload that gives its published name and lists each field's key, member pointer and doc text.
inline auto describe(serde::of<ListFlowsInput>) {
    return serde::record<ListFlowsInput>("ListFlowsInput");
}

ToolResult do_list_flows(ToolCall& call, const ListFlowsInput&) { return not_available_yet(call); }
}  // namespace

ToolEntry list_flows_tool() {
    return tool<ListFlowsInput>(
        "list_flows",
        R"(List flows (workflow templates) for browsing or display. Do not use this to pick a flow for effort creation — use find_or_create_effort for that instead.)",
        do_list_flows, {.module = "flows"});
}

// ---- get_flow -----------------------------------------------------------------------------

namespace {
// flow_id is a plain std::string, not std::optional, so the input shape holds it as always
// present. The same holds for every non-optional member of the records below.
struct GetFlowInput {
    std::string flow_id;
};
inline auto describe(serde::of<GetFlowInput>) {
    return serde::record<GetFlowInput>(
        "GetFlowInput", serde::field("flow_id", &GetFlowInput::flow_id).doc(R"(ID of the flow to fetch.)"));
}

ToolResult do_get_flow(ToolCall& call, const GetFlowInput&) { return not_available_yet(call); }
}  // namespace

// Defines get_flow. Its input is a single flow ID and it shares the "flows" module with the other
// tools in this file.
ToolEntry get_flow_tool() {
    return tool<GetFlowInput>("get_flow", R"(Fetch full details for a single flow (workflow template) by ID.)",
                              do_get_flow, {.module = "flows"});
}

// ---- list_flow_versions -------------------------------------------------------------------

namespace {
// Has the same shape as GetFlowInput but is its own type, so each tool publishes its own named
// record and field doc.
struct ListFlowVersionsInput {
    std::string flow_id;
};
inline auto describe(serde::of<ListFlowVersionsInput>) {
    return serde::record<ListFlowVersionsInput>(
        "ListFlowVersionsInput",
        serde::field("flow_id", &ListFlowVersionsInput::flow_id).doc(R"(ID of the flow whose versions to list.)"));
}

ToolResult do_list_flow_versions(ToolCall& call, const ListFlowVersionsInput&) { return not_available_yet(call); }
}  // namespace

// Defines list_flow_versions. The stage ids in its output are the values that
// create_draft_flow_version expects in `stages` to keep task templates attached, so callers run
// these two tools in that order.
ToolEntry list_flow_versions_tool() {
    return tool<ListFlowVersionsInput>(
        "list_flow_versions",
        R"(List all versions (draft and published) of a flow, including stage details and task_template_count per stage. Use the returned stage `id`s when calling create_draft_flow_version to preserve task templates across renames.)",
        do_list_flow_versions, {.module = "flows"});
}

// ---- create_draft_flow_version ------------------------------------------------------------

namespace {
// Input for a new draft. The choice between its two modes rests entirely on whether `stages` is
// present.
struct CreateDraftFlowVersionInput {
    std::string flow_id;
    // Held as std::optional, so an omitted list (std::nullopt, meaning inherit from the latest
    // published version) stays distinct from a list that was given. In this record, an empty
    // vector counts as given, not omitted.
    std::optional<std::vector<api::FlowStageInput>> stages;
};
// The `stages` doc is the only place that states the rule about keeping stage ids. Nothing in this
// record checks that existing stages carry an `id`.
inline auto describe(serde::of<CreateDraftFlowVersionInput>) {
    return serde::record<CreateDraftFlowVersionInput>(
        "CreateDraftFlowVersionInput",
        serde::field("flow_id", &CreateDraftFlowVersionInput::flow_id)
            .doc(R"(ID of the flow to create a new draft version for.)"),
        serde::field("stages", &CreateDraftFlowVersionInput::stages)
            .doc(R"(Ordered list of stages. Omit to inherit stages from the latest published
version (the server copies them automatically). Provide only when you need
to add or structurally change stages. When provided, each existing stage
MUST include its `id` field (from list_flow_versions) to avoid
destroying its task templates via rename or delete.)"));
}

ToolResult do_create_draft_flow_version(ToolCall& call, const CreateDraftFlowVersionInput&) {
    return not_available_yet(call);
}
}  // namespace

// Defines create_draft_flow_version, the first step of the edit sequence: create a draft, then
// optionally add templates with create_stage_task_template, then call publish_draft_flow_version.
// The draft_version_id it returns becomes the version_id of those later calls.
ToolEntry create_draft_flow_version_tool() {
    return tool<CreateDraftFlowVersionInput>(
        "create_draft_flow_version",
        R"(Create a new draft flow version. Two modes: (1) Omit `stages` to inherit stages and task templates from the latest published version — use this for incremental updates (add/edit templates only). (2) Provide `stages` when you need to structurally add or reorganize stages — each EXISTING stage MUST include its `id` from list_flow_versions to preserve its task templates. Returns draft_version_id and stage IDs. When done, call publish_draft_flow_version.)",
        do_create_draft_flow_version, {.module = "flows"});
}

// ---- publish_draft_flow_version -----------------------------------------------------------

namespace {
// Both ids are required. version_id is expected to be the draft id returned by
// create_draft_flow_version.
struct PublishDraftFlowVersionInput {
    std::string flow_id;
    std::string version_id;
};
inline auto describe(serde::of<PublishDraftFlowVersionInput>) {
    return serde::record<PublishDraftFlowVersionInput>(
        "PublishDraftFlowVersionInput",
        serde::field("flow_id", &PublishDraftFlowVersionInput::flow_id).doc(R"(ID of the flow.)"),
        serde::field("version_id", &PublishDraftFlowVersionInput::version_id)
            .doc(R"(ID of the draft version to publish (from create_draft_flow_version).)"));
}

ToolResult do_publish_draft_flow_version(ToolCall& call, const PublishDraftFlowVersionInput&) {
    return not_available_yet(call);
}
}  // namespace

// Defines publish_draft_flow_version, the last step of the sequence. Its text states that a
// published version is immutable, so any further change starts with a new draft.
ToolEntry publish_draft_flow_version_tool() {
    return tool<PublishDraftFlowVersionInput>(
        "publish_draft_flow_version",
        R"(Publish an existing draft flow version. Use this after create_draft_flow_version and any create_stage_task_template calls. Once published, the version is immutable and can be used to create efforts.)",
        do_publish_draft_flow_version, {.module = "flows"});
}

// ---- delete_flow_version ------------------------------------------------------------------

namespace {
// Has the same two required ids as PublishDraftFlowVersionInput. Here version_id must name a
// draft, because published versions cannot be deleted.
struct DeleteFlowVersionInput {
    std::string flow_id;
    std::string version_id;
};
inline auto describe(serde::of<DeleteFlowVersionInput>) {
    return serde::record<DeleteFlowVersionInput>(
        "DeleteFlowVersionInput",
        serde::field("flow_id", &DeleteFlowVersionInput::flow_id).doc(R"(ID of the flow.)"),
        serde::field("version_id", &DeleteFlowVersionInput::version_id).doc(R"(ID of the draft version to delete.)"));
}

ToolResult do_delete_flow_version(ToolCall& call, const DeleteFlowVersionInput&) { return not_available_yet(call); }
}  // namespace

// Defines delete_flow_version, which cleans up drafts left behind by an interrupted create/publish
// sequence. Its text says deletion also removes the draft's stages and task templates.
ToolEntry delete_flow_version_tool() {
    return tool<DeleteFlowVersionInput>(
        "delete_flow_version",
        R"(Delete an abandoned draft flow version and all its stages and task templates. Only draft versions can be deleted — published versions are immutable. Use this to clean up drafts left over from failed or interrupted workflows.)",
        do_delete_flow_version, {.module = "flows"});
}

// ---- list_stage_task_templates ------------------------------------------------------------

namespace {
// Three ids together locate one stage: flow, then version, then stage. This is the only template
// input here whose version_id may name a published version, since listing only reads.
struct ListStageTaskTemplatesInput {
    std::string flow_id;
    std::string version_id;
    std::string stage_id;
};
inline auto describe(serde::of<ListStageTaskTemplatesInput>) {
    return serde::record<ListStageTaskTemplatesInput>(
        "ListStageTaskTemplatesInput",
        serde::field("flow_id", &ListStageTaskTemplatesInput::flow_id).doc(R"(ID of the flow (workflow template).)"),
        serde::field("version_id", &ListStageTaskTemplatesInput::version_id)
            .doc(R"(ID of the flow version. Accepts both draft and published versions
(read-only on published).)"),
        serde::field("stage_id", &ListStageTaskTemplatesInput::stage_id)
            .doc(R"(ID of the stage whose templates to list.)"));
}

ToolResult do_list_stage_task_templates(ToolCall& call, const ListStageTaskTemplatesInput&) {
    return not_available_yet(call);
}
}  // namespace

// Defines list_stage_task_templates. Results come ordered by template_order, the same value that
// create_stage_task_template and reorder_stage_task_templates set.
ToolEntry list_stage_task_templates_tool() {
    return tool<ListStageTaskTemplatesInput>(
        "list_stage_task_templates",
        R"(List task templates for a flow stage, ordered by template_order. Task templates define tasks auto-spawned when an effort stage activates. Works on both draft and published flow versions (read-only on published).)",
        do_list_stage_task_templates, {.module = "flows"});
}

// ---- create_stage_task_template -----------------------------------------------------------

namespace {
// The required members are flow_id, version_id, stage_id, template_id, title and workforce_type.
// All other members are std::optional and may be omitted.
struct CreateStageTaskTemplateInput {
    std::string flow_id;
    std::string version_id;
    std::string stage_id;
    // template_id is a slug chosen by the caller, not a generated row id. depends_on and
    // parent_template_id in this record name other templates by this slug, while the update and
    // delete tools address a template by its UUID row key instead.
    std::string template_id;
    std::string title;
    std::optional<std::string> instructions;
    // Held as a free string. The allowed values "human", "agent" and "script" appear only in the
    // doc text, and nothing in this record checks them.
    std::string workforce_type;
    // auto_start and is_required are optional booleans, so leaving one out differs from passing
    // false. The doc text says an omitted value defaults to true.
    std::optional<bool> auto_start;
    std::optional<bool> is_required;
    // Slugs of templates in the same stage that this one waits for. Together with auto_start, this
    // decides when the spawned task starts.
    std::optional<std::vector<std::string>> depends_on;
    std::optional<std::vector<std::string>> policy_tags;
    std::optional<std::string> parent_template_id;
    // Signed 64-bit order value, where lower sorts first. The same ordering is later rewritten in
    // bulk by reorder_stage_task_templates.
    std::optional<std::int64_t> template_order;
    std::optional<std::string> agent_connector_id;
};
inline auto describe(serde::of<CreateStageTaskTemplateInput>) {
    return serde::record<CreateStageTaskTemplateInput>(
        "CreateStageTaskTemplateInput",
        serde::field("flow_id", &CreateStageTaskTemplateInput::flow_id).doc(R"(ID of the flow (workflow template).)"),
        serde::field("version_id", &CreateStageTaskTemplateInput::version_id).doc(R"(ID of the draft flow version.)"),
        serde::field("stage_id", &CreateStageTaskTemplateInput::stage_id)
            .doc(R"(ID of the stage to add the template to.)"),
        serde::field("template_id", &CreateStageTaskTemplateInput::template_id)
            .doc(R"(Slug unique within the stage (e.g. "write-tests").)"),
        serde::field("title", &CreateStageTaskTemplateInput::title).doc(R"(Human-readable name shown to assignees.)"),
        serde::field("instructions", &CreateStageTaskTemplateInput::instructions)
            .doc(R"(Task prompt shown to the assignee or sent to the agent.)"),
        serde::field("workforce_type", &CreateStageTaskTemplateInput::workforce_type)
            .doc(R"(One of: "human" | "agent" | "script")"),
        serde::field("auto_start", &CreateStageTaskTemplateInput::auto_start)
            .doc(R"(If true, task starts automatically when all depends_on tasks complete.
Defaults to true.)"),
        serde::field("is_required", &CreateStageTaskTemplateInput::is_required)
            .doc(R"(If true, blocks stage advancement when incomplete. Defaults to true.)"),
        serde::field("depends_on", &CreateStageTaskTemplateInput::depends_on)
            .doc(R"(Slugs of other templates in the same stage this task waits for.)"),
        serde::field("policy_tags", &CreateStageTaskTemplateInput::policy_tags)
            .doc(R"(Policy tags used by integrity gate rules.)"),
        serde::field("parent_template_id", &CreateStageTaskTemplateInput::parent_template_id)
            .doc(R"(Slug of the parent template (makes this a subtask template).)"),
        serde::field("template_order", &CreateStageTaskTemplateInput::template_order)
            .doc(R"(Display order within the stage (lower = first).)"),
        serde::field("agent_connector_id", &CreateStageTaskTemplateInput::agent_connector_id)
            .doc(R"(UUID of the agent connector for dispatch (Step 2 readiness).)"));
}

ToolResult do_create_stage_task_template(ToolCall& call, const CreateStageTaskTemplateInput&) {
    return not_available_yet(call);
}
}  // namespace

// Defines create_stage_task_template. Its text limits it to draft versions and says one task is
// spawned per template with auto_start=true when the stage activates.
ToolEntry create_stage_task_template_tool() {
    return tool<CreateStageTaskTemplateInput>(
        "create_stage_task_template",
        R"(Add a task template to a flow stage. template_id is a slug unique within the stage. When the stage activates, a task is auto-spawned per template with auto_start=true. Only allowed on draft flow versions.)",
        do_create_stage_task_template, {.module = "flows"});
}

// ---- update_stage_task_template -----------------------------------------------------------

namespace {
// Every field after `template_row_id` is left unchanged when absent; the text "null" is an
// ordinary text here (the body turns it into a clearing value).
struct UpdateStageTaskTemplateInput {
    std::string flow_id;
    std::string version_id;
    std::string stage_id;
    // This is the UUID row key (the `id` from list or create output), not the slug template_id.
    // Update and delete find a template by this key.
    std::string template_row_id;
    std::optional<std::string> title;
    // instructions, parent_template_id and agent_connector_id are the three fields whose docs
    // offer the literal "null" for clearing. title and workforce_type have no clearing form.
    std::optional<std::string> instructions;
    std::optional<std::string> parent_template_id;
    std::optional<std::string> workforce_type;
    // auto_start and is_required can only be set to true or false or left out. An update has no
    // way to reset them to their defaults.
    std::optional<bool> auto_start;
    std::optional<bool> is_required;
    // A present list, even an empty one, is a given value distinct from omission. Only
    // std::nullopt leaves depends_on unchanged.
    std::optional<std::vector<std::string>> depends_on;
    std::optional<std::string> agent_connector_id;
};
inline auto describe(serde::of<UpdateStageTaskTemplateInput>) {
    return serde::record<UpdateStageTaskTemplateInput>(
        "UpdateStageTaskTemplateInput",
        serde::field("flow_id", &UpdateStageTaskTemplateInput::flow_id).doc(R"(ID of the flow (workflow template).)"),
        serde::field("version_id", &UpdateStageTaskTemplateInput::version_id).doc(R"(ID of the draft flow version.)"),
        serde::field("stage_id", &UpdateStageTaskTemplateInput::stage_id).doc(R"(ID of the stage.)"),
        serde::field("template_row_id", &UpdateStageTaskTemplateInput::template_row_id)
            .doc(R"(UUID row key (`id` field from list/create output).)"),
        serde::field("title", &UpdateStageTaskTemplateInput::title).doc(R"(New title (omit to leave unchanged).)"),
        serde::field("instructions", &UpdateStageTaskTemplateInput::instructions)
            .doc(R"(New instructions. Pass the literal string "null" to clear. Omit to leave unchanged.)"),
        serde::field("parent_template_id", &UpdateStageTaskTemplateInput::parent_template_id)
            .doc(R"(Slug of parent template for subtask promotion/demotion. Pass "null" to clear. Omit to leave unchanged.)"),
        serde::field("workforce_type", &UpdateStageTaskTemplateInput::workforce_type)
            .doc(R"(New workforce type (omit to leave unchanged).)"),
        serde::field("auto_start", &UpdateStageTaskTemplateInput::auto_start)
            .doc(R"(New auto_start flag (omit to leave unchanged).)"),
        serde::field("is_required", &UpdateStageTaskTemplateInput::is_required)
            .doc(R"(New is_required flag (omit to leave unchanged).)"),
        serde::field("depends_on", &UpdateStageTaskTemplateInput::depends_on)
            .doc(R"(New depends_on list (omit to leave unchanged).)"),
        serde::field("agent_connector_id", &UpdateStageTaskTemplateInput::agent_connector_id)
            .doc(R"(UUID of the agent connector to assign. Pass the literal string "null" to
clear an existing connector. Omit the field to leave it unchanged.)"));
}

ToolResult do_update_stage_task_template(ToolCall& call, const UpdateStageTaskTemplateInput&) {
    return not_available_yet(call);
}
}  // namespace

// Defines update_stage_task_template with PATCH semantics, where only supplied fields change. It
// is limited to draft versions, like every other template mutation here.
ToolEntry update_stage_task_template_tool() {
    return tool<UpdateStageTaskTemplateInput>(
        "update_stage_task_template",
        R"(Update fields on an existing task template (PATCH semantics). Only provided fields are changed. Only allowed on draft flow versions.)",
        do_update_stage_task_template, {.module = "flows"});
}

// ---- delete_stage_task_template -----------------------------------------------------------

namespace {
// Addresses the template by template_row_id, the same key as update, inside the stage given by the
// other three ids.
struct DeleteStageTaskTemplateInput {
    std::string flow_id;
    std::string version_id;
    std::string stage_id;
    std::string template_row_id;
};
inline auto describe(serde::of<DeleteStageTaskTemplateInput>) {
    return serde::record<DeleteStageTaskTemplateInput>(
        "DeleteStageTaskTemplateInput",
        serde::field("flow_id", &DeleteStageTaskTemplateInput::flow_id).doc(R"(ID of the flow (workflow template).)"),
        serde::field("version_id", &DeleteStageTaskTemplateInput::version_id).doc(R"(ID of the draft flow version.)"),
        serde::field("stage_id", &DeleteStageTaskTemplateInput::stage_id).doc(R"(ID of the stage.)"),
        serde::field("template_row_id", &DeleteStageTaskTemplateInput::template_row_id)
            .doc(R"(UUID row key (`id` field from list/create output).)"));
}

ToolResult do_delete_stage_task_template(ToolCall& call, const DeleteStageTaskTemplateInput&) {
    return not_available_yet(call);
}
}  // namespace

// Defines delete_stage_task_template. Its text says deleting a template also deletes every subtask
// template whose parent it is, so one call can remove more than one row.
ToolEntry delete_stage_task_template_tool() {
    return tool<DeleteStageTaskTemplateInput>(
        "delete_stage_task_template",
        R"(Delete a task template (and any subtask templates referencing it as parent). Only allowed on draft flow versions.)",
        do_delete_stage_task_template, {.module = "flows"});
}

// ---- reorder_stage_task_templates ---------------------------------------------------------

namespace {
// Input for a bulk reorder. The three ids pick the stage, and `order` carries the new order
// values.
struct ReorderStageTaskTemplatesInput {
    std::string flow_id;
    std::string version_id;
    std::string stage_id;
    // Required vector of the shared ReorderItemInput entries. The doc text asks for every template
    // in the stage, not only the ones that moved.
    std::vector<ReorderItemInput> order;
};
inline auto describe(serde::of<ReorderStageTaskTemplatesInput>) {
    return serde::record<ReorderStageTaskTemplatesInput>(
        "ReorderStageTaskTemplatesInput",
        serde::field("flow_id", &ReorderStageTaskTemplatesInput::flow_id).doc(R"(ID of the flow (workflow template).)"),
        serde::field("version_id", &ReorderStageTaskTemplatesInput::version_id).doc(R"(ID of the draft flow version.)"),
        serde::field("stage_id", &ReorderStageTaskTemplatesInput::stage_id).doc(R"(ID of the stage.)"),
        serde::field("order", &ReorderStageTaskTemplatesInput::order)
            .doc(R"(All templates in the stage with their new order values.)"));
}

ToolResult do_reorder_stage_task_templates(ToolCall& call, const ReorderStageTaskTemplatesInput&) {
    return not_available_yet(call);
}
}  // namespace

// Defines reorder_stage_task_templates, which sets the template_order values that
// list_stage_task_templates sorts by. It is limited to draft versions.
ToolEntry reorder_stage_task_templates_tool() {
    return tool<ReorderStageTaskTemplatesInput>(
        "reorder_stage_task_templates",
        R"(Bulk-update the display order of task templates within a stage. Submit all templates in the stage with their new template_order values. Only allowed on draft flow versions.)",
        do_reorder_stage_task_templates, {.module = "flows"});
}
}  // namespace tools

}  // namespace vantrel
