// The flow tools. Each tool is its input record, its body and its definition, side by side.
// The stage and reorder entries that two of the inputs embed (FlowStageInput,
// LinkInputDeclaration, ReorderItemInput) are shared records (api/shared_records.hpp).

#include "tools/flows/flows.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/bodies.hpp"
#include "api/flows.hpp"
#include "api/shared_records.hpp"
#include "core/error.hpp"
#include "core/log.hpp"
#include "serde/describe.hpp"
#include "serde/write.hpp"
#include "state/app_state.hpp"
#include "toolkit/answer.hpp"
#include "toolkit/backend_auth.hpp"
#include "toolkit/together.hpp"
#include "toolkit/tool.hpp"

namespace vantrel {

// ---- what the flow tools answer ------------------------------------------------------------

namespace tools {

using api::ReorderItemInput;
using state::ToolEntry;
using state::ToolResult;
using toolkit::ToolCall;
using toolkit::backend_auth;
using toolkit::pretty;
using toolkit::require_path_id;
using toolkit::run_together;
using toolkit::tool;

namespace {

// The printed form of one flow: a name or category the flow lacks is left out, a missing
// description is null.
struct FlowView {
    std::string id;
    std::optional<std::string> name;
    std::optional<std::string> description;
    std::optional<api::CategoryType> category_type;
};
// name and category_type are dropped from the printed object when absent, while description is
// printed as null, so a flow without a description still shows the key.
inline auto describe(serde::of<FlowView>) {
    return serde::record<FlowView>("FlowView",
        serde::field("id", &FlowView::id),
        serde::field("name", &FlowView::name).skip_if_absent(),
        serde::field("description", &FlowView::description),
        serde::field("category_type", &FlowView::category_type).skip_if_absent());
}

// Wraps the flows under a "flows" key, so list_flows prints an object rather than a bare array.
struct FlowList {
    std::vector<FlowView> flows;
};
inline auto describe(serde::of<FlowList>) {
    return serde::record<FlowList>("FlowList",
        serde::field("flows", &FlowList::flows));
}

// One version as listed: every key printed, the stages as the backend gave them (none: empty).
struct FlowVersionView {
    std::string id;
    std::optional<std::int64_t> version;
    std::optional<std::string> status;
    // Filled from the backend's optional stage list, with an empty vector when the backend sent
    // none, so "stages" is printed as [] rather than null.
    std::vector<api::FlowStageSummary> stages;
};
inline auto describe(serde::of<FlowVersionView>) {
    return serde::record<FlowVersionView>(
        "FlowVersionView",
        serde::field("id", &FlowVersionView::id),
        serde::field("version", &FlowVersionView::version),
        serde::field("status", &FlowVersionView::status),
        serde::field("stages", &FlowVersionView::stages));
}

// flow_id is taken from the caller's input, not from any version record, so it is printed even
// when the flow has no versions.
struct FlowVersionListing {
    std::string flow_id;
    std::vector<FlowVersionView> versions;
};
inline auto describe(serde::of<FlowVersionListing>) {
    return serde::record<FlowVersionListing>(
        "FlowVersionListing",
        serde::field("flow_id", &FlowVersionListing::flow_id),
        serde::field("versions", &FlowVersionListing::versions));
}

// The short form of a draft's stage: its id, name and order, without the rest of the backend's
// stage summary.
struct DraftStageView {
    std::string id;
    std::string name;
    std::optional<std::int64_t> stage_order;
};
inline auto describe(serde::of<DraftStageView>) {
    return serde::record<DraftStageView>(
        "DraftStageView",
        serde::field("id", &DraftStageView::id),
        serde::field("name", &DraftStageView::name),
        serde::field("stage_order", &DraftStageView::stage_order));
}

struct DraftFlowVersionResult {
    std::string flow_id;
    // The id the backend returned when the draft was created; it is the version_id that
    // publish_draft_flow_version and the template tools take.
    std::string draft_version_id;
    std::vector<DraftStageView> stages;
    // Set only when warnings were collected, so a run without warnings prints no "warnings" key.
    std::optional<std::vector<std::string>> warnings;  // left out when there are none
    // Set only when at least one template was copied; with zero copies, or in the inherit mode,
    // the key is left out.
    std::optional<std::int64_t> templates_copied;      // left out when none was copied
    // One of two fixed texts, kExplicitStagesTip or kInheritedStagesTip, depending on whether the
    // caller submitted stages.
    std::string tip;
};
inline auto describe(serde::of<DraftFlowVersionResult>) {
    return serde::record<DraftFlowVersionResult>("DraftFlowVersionResult",
        serde::field("flow_id", &DraftFlowVersionResult::flow_id),
        serde::field("draft_version_id", &DraftFlowVersionResult::draft_version_id),
        serde::field("stages", &DraftFlowVersionResult::stages),
        serde::field("warnings", &DraftFlowVersionResult::warnings).skip_if_absent(),
        serde::field("templates_copied", &DraftFlowVersionResult::templates_copied).skip_if_absent(),
        serde::field("tip", &DraftFlowVersionResult::tip));
}

struct PublishedVersion {
    // Echoed from the input; version_id, version and status come from the backend's publish
    // response.
    std::string flow_id;
    std::string version_id;
    std::optional<std::int64_t> version;
    std::optional<std::string> status;
    std::string tip;
};
inline auto describe(serde::of<PublishedVersion>) {
    return serde::record<PublishedVersion>(
        "PublishedVersion",
        serde::field("flow_id", &PublishedVersion::flow_id),
        serde::field("version_id", &PublishedVersion::version_id),
        serde::field("version", &PublishedVersion::version),
        serde::field("status", &PublishedVersion::status),
        serde::field("tip", &PublishedVersion::tip));
}

struct DeletedVersion {
    // do_delete_flow_version builds this with true only after the delete request has returned.
    bool success = true;
    std::string message;
};
inline auto describe(serde::of<DeletedVersion>) {
    return serde::record<DeletedVersion>(
        "DeletedVersion",
        serde::field("success", &DeletedVersion::success),
        serde::field("message", &DeletedVersion::message));
}

// The printed form of one task template: the stored record without its stage and creation time,
// every key present.
struct TaskTemplateView {
    // The row key, which update and delete take as template_row_id.
    std::string id;
    // The slug unique within the stage, which other templates name in depends_on and
    // parent_template_id.
    std::string template_id;
    std::string title;
    std::optional<std::string> instructions;
    std::string workforce_type;
    bool auto_start = false;
    bool is_required = false;
    std::vector<std::string> depends_on;
    std::vector<std::string> policy_tags;
    // The parent's slug when this is a subtask template; absent for a top-level template.
    std::optional<std::string> parent_template_id;
    // Lower values come first within the stage; sort_templates_parents_first also sorts by this
    // value when copying.
    std::int64_t template_order = 0;
    std::optional<std::string> agent_connector_id;
};
inline auto describe(serde::of<TaskTemplateView>) {
    return serde::record<TaskTemplateView>(
        "TaskTemplateView",
        serde::field("id", &TaskTemplateView::id),
        serde::field("template_id", &TaskTemplateView::template_id),
        serde::field("title", &TaskTemplateView::title),
        serde::field("instructions", &TaskTemplateView::instructions),
        serde::field("workforce_type", &TaskTemplateView::workforce_type),
        serde::field("auto_start", &TaskTemplateView::auto_start),
        serde::field("is_required", &TaskTemplateView::is_required),
        serde::field("depends_on", &TaskTemplateView::depends_on),
        serde::field("policy_tags", &TaskTemplateView::policy_tags),
        serde::field("parent_template_id", &TaskTemplateView::parent_template_id),
        serde::field("template_order", &TaskTemplateView::template_order),
        serde::field("agent_connector_id", &TaskTemplateView::agent_connector_id));
}

// stage_id is echoed from the input, not taken from the templates.
struct StageTaskTemplateList {
    std::string stage_id;
    std::vector<TaskTemplateView> templates;
};
inline auto describe(serde::of<StageTaskTemplateList>) {
    return serde::record<StageTaskTemplateList>("StageTaskTemplateList",
        serde::field("stage_id", &StageTaskTemplateList::stage_id),
        serde::field("templates", &StageTaskTemplateList::templates));
}

// The answer of a tool that only reports that the backend accepted its change.
struct Accepted {
    // Constructed only after the backend call returned, so its success is true whenever it is
    // printed.
    bool success = true;
};
inline auto describe(serde::of<Accepted>) {
    return serde::record<Accepted>("Accepted",
        serde::field("success", &Accepted::success));
}

// clang-format off

// clang-format on

constexpr std::string_view kLogTarget = "vantrel_tool::tools::flows";

// Takes the backend's flow record by value and moves its strings out, so the caller's record is
// left emptied; T can be any record with id, name, description and category_type, as both the list
// and the single-flow results are.
template <class T>
FlowView flow_view(T flow) {
    return FlowView{std::move(flow.id), std::move(flow.name), std::move(flow.description), flow.category_type};
}

// Moves each member into the view; only the members TaskTemplateView declares are carried over, so
// the stage and the creation time are dropped.
TaskTemplateView template_view(api::TaskTemplate t) {
    return TaskTemplateView{std::move(t.id),           std::move(t.template_id),    std::move(t.title),
                            std::move(t.instructions), std::move(t.workforce_type), t.auto_start,
                            t.is_required,             std::move(t.depends_on),     std::move(t.policy_tags),
                            std::move(t.parent_template_id), t.template_order,      std::move(t.agent_connector_id)};
}

// ---- list_flows ---------------------------------------------------------------------------

struct ListFlowsInput {};
// A record without fields, so the tool accepts an empty argument object.
inline auto describe(serde::of<ListFlowsInput>) {
    return serde::record<ListFlowsInput>("ListFlowsInput");
}

// Resolves the backend credentials from the shared state on every call, makes one listing request
// and maps each flow to its view in the backend's order.
ToolResult do_list_flows(ToolCall& call, const ListFlowsInput&) {
    const api::Auth auth = backend_auth(call.state());
    FlowList list;
    // Each flow is moved into flow_view; the listing is a temporary, so nothing reads it
    // afterwards.
    for (auto& flow : api::list_flows_request(call.state().api_client, auth)) list.flows.push_back(flow_view(std::move(flow)));
    return pretty(list);
}
}  // namespace

// Registers the tool under the name "list_flows", with its description text, its body and the
// "flows" module; it has no input ids to record.
ToolEntry list_flows_tool() {
    return tool<ListFlowsInput>(
        "list_flows",
        R"(List flows (workflow templates) for browsing or display. Do not use this to pick a flow for effort creation — use find_or_create_effort for that instead.)",
        do_list_flows, {.module = "flows"});
}

// ---- get_flow -----------------------------------------------------------------------------

namespace {
struct GetFlowInput {
    // Also reaches the backend request for the flow.
    std::string flow_id;
};
inline auto describe(serde::of<GetFlowInput>) {
    return serde::record<GetFlowInput>(
        "GetFlowInput", serde::field("flow_id", &GetFlowInput::flow_id).doc(R"(ID of the flow to fetch.)"));
}

// The flow's page in the web app: the configured base without its trailing slashes, "/flows/"
// and the flow's id.
std::string flow_url(std::string_view base_url, std::string_view flow_id) {
    while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
    return std::string(base_url) + "/flows/" + std::string(flow_id);
}

ToolResult do_get_flow(ToolCall& call, const GetFlowInput& input) {
    const api::Auth auth = backend_auth(call.state());
    api::Flow flow = api::get_flow_request(call.state().api_client, auth, input.flow_id);
    // The URL is built before flow_view runs, because flow_view moves flow.id out of the record;
    // after the move, flow.id could no longer be used.
    const std::string url = flow_url(call.state().config.api_base_url, flow.id);
    // ordered_json keeps the view's key order, so "vantrel_url" is printed after the flow's own
    // keys.
    nlohmann::ordered_json detail;
    serde::to_value(detail, flow_view(std::move(flow)));
    // Added on top of the serialized view, so it is the one key here that FlowView does not
    // describe.
    detail["vantrel_url"] = url;
    return pretty(detail);
}
}  // namespace

ToolEntry get_flow_tool() {
    // flow_id is named both as the span field and as the tool's id argument.
    return tool<GetFlowInput>("get_flow", R"(Fetch full details for a single flow (workflow template) by ID.)",
                              do_get_flow, {.module = "flows", .span_fields = {{"flow_id"}}, .ids = {"flow_id"}});
}

// ---- list_flow_versions -------------------------------------------------------------------

namespace {
struct ListFlowVersionsInput {
    // The only argument; the listing request is made for this flow.
    std::string flow_id;
};
inline auto describe(serde::of<ListFlowVersionsInput>) {
    return serde::record<ListFlowVersionsInput>(
        "ListFlowVersionsInput",
        serde::field("flow_id", &ListFlowVersionsInput::flow_id).doc(R"(ID of the flow whose versions to list.)"));
}

// One request lists every version; each is copied into a view in the order the backend returned
// them.
ToolResult do_list_flow_versions(ToolCall& call, const ListFlowVersionsInput& input) {
    const api::Auth auth = backend_auth(call.state());
    FlowVersionListing listing{input.flow_id, {}};
    for (auto& version : api::list_flow_versions_request(call.state().api_client, auth, input.flow_id)) {
        // version and status stay optional and are printed as null when missing.
        listing.versions.push_back({std::move(version.id), version.version, std::move(version.status),
                                    std::move(version.stages).value_or(std::vector<api::FlowStageSummary>{})});
    }
    return pretty(listing);
}
}  // namespace

ToolEntry list_flow_versions_tool() {
    // The description points callers to the stage ids this listing returns, which
    // create_draft_flow_version uses to keep templates across renames.
    return tool<ListFlowVersionsInput>(
        "list_flow_versions",
        R"(List all versions (draft and published) of a flow, including stage details and task_template_count per stage. Use the returned stage `id`s when calling create_draft_flow_version to preserve task templates across renames.)",
        do_list_flow_versions, {.module = "flows", .span_fields = {{"flow_id"}}, .ids = {"flow_id"}});
}

// ---- create_draft_flow_version ------------------------------------------------------------

namespace {
struct CreateDraftFlowVersionInput {
    std::string flow_id;
    // Its presence picks the mode: absent means draft_from_published, present means
    // draft_with_stages; an empty list is rejected rather than treated as absent.
    std::optional<std::vector<api::FlowStageInput>> stages;
};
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

// Thrown before any request when stages is present but empty, so an empty list never silently
// falls back to the inherit mode.
constexpr std::string_view kEmptyStages =
    "stages must not be empty when provided — omit the field to inherit from the last published version";
// Filled with the names of the stages that have no id, joined with ", ".
constexpr std::string_view kStagesWithoutIds =
    "Stages provided without IDs (matched by name on server): {}. If any of these names differ from the published "
    "version, their task templates will be permanently destroyed. Obtain stage IDs from list_flow_versions to rename "
    "safely.";
// Filled with the submitted ids that no listed version holds; those stages still get created, but
// nothing is copied onto them.
constexpr std::string_view kUnknownStageIds =
    "Stage IDs not found in any flow version — templates could not be copied: {}. These stages will have no task "
    "templates in the new draft.";
// Its first placeholder is the number of stages submitted, its second the number the write
// returned.
constexpr std::string_view kStageCountMismatch = "stage count mismatch: submitted {} stages but API returned {}";
// Its first placeholder is the draft id, its second the "; "-joined list of mismatched positions.
constexpr std::string_view kStageMismatch =
    "stage mismatch: the stages written to draft version {} came back as other stages, so no link inputs or task "
    "templates were copied: {}";
// Thrown when no listed version has the status "published", before any draft is created.
constexpr std::string_view kNoPublishedVersion =
    "This flow has no published version to copy stages from. Provide the `stages` field to define the initial stage "
    "structure, then call publish_draft_flow_version to publish it.";
// Thrown when the fresh draft's id is not in the listing made right after it was created.
constexpr std::string_view kDraftNotFound = "Draft version not found after creation";
// The tip for the mode in which the caller submitted the stages.
constexpr std::string_view kExplicitStagesTip =
    "Draft created with explicit stages. Use create_stage_task_template or update_stage_task_template to add/modify "
    "templates, then publish with publish_draft_flow_version.";
// The tip for the mode in which the backend seeded the draft from the published version.
constexpr std::string_view kInheritedStagesTip =
    "Draft created with stages and task templates copied from the last published version. Use "
    "create_stage_task_template or update_stage_task_template to make targeted changes, then publish with "
    "publish_draft_flow_version.";

// Keeps the order of the given stages, which callers have already sorted or taken from the
// backend.
std::vector<DraftStageView> draft_stage_views(const std::vector<api::FlowStageSummary>& stages) {
    std::vector<DraftStageView> views;
    for (const auto& stage : stages) views.push_back({stage.id, stage.name, stage.stage_order});
    return views;
}

// Stages by ascending order, those without one last; equal keys keep the backend's order.
std::vector<api::FlowStageSummary> sort_flow_stages_by_order(std::vector<api::FlowStageSummary> stages) {
    // A missing order is treated as the largest int64, so orders {2, none, 1} sort to 1, 2, none;
    // two stages without an order keep their relative order, and an explicit order equal to that
    // maximum ties with them.
    std::stable_sort(stages.begin(), stages.end(), [](const auto& a, const auto& b) {
        return a.stage_order.value_or(std::numeric_limits<std::int64_t>::max()) <
               b.stage_order.value_or(std::numeric_limits<std::int64_t>::max());
    });
    return stages;
}

// Templates without a parent first, each group by ascending order; equal keys keep the listing's order.
std::vector<api::TaskTemplate> sort_templates_parents_first(std::vector<api::TaskTemplate> templates) {
    std::stable_sort(templates.begin(), templates.end(), [](const auto& a, const auto& b) {
        // The key is whether any parent is named (false sorts before true), then the order: (no
        // parent, 5), (parent, 0), (no parent, 1) sort to (no parent, 1), (no parent, 5), (parent,
        // 0), so every parent comes before every subtask whatever the orders.
        return std::pair(a.parent_template_id.has_value(), a.template_order) <
               std::pair(b.parent_template_id.has_value(), b.template_order);
    });
    return templates;
}

// Each warning goes both to the log under kLogTarget and into the list that ends up in the tool's
// answer.
void warn(std::vector<std::string>& warnings, std::string text) {
    log::warn(kLogTarget, text);
    warnings.push_back(std::move(text));
}

// Everything one call needs to reach the backend.
struct Backend {
    // Held by reference, so the client in the shared state has to outlive the Backend, which lives
    // only for one tool call.
    const api::ApiClient& client;
    api::Auth auth;
    // The call's cancellation flag, passed on to every run_together batch so that the parallel
    // reads and link declarations can stop when the call is cancelled.
    const std::atomic<bool>* cancelled;
};

// The task templates of the submitted stages that name an existing stage, by input position
// (empty lists left out). An id that no version holds is warned about.
std::map<std::size_t, std::vector<api::TaskTemplate>> read_source_templates(
    const Backend& backend, const std::string& flow_id, const std::vector<api::FlowStageInput>& stages,
    std::vector<std::string>& warnings) {
    // position is the stage's index in the submitted list, so the templates read for it can later
    // be matched with the draft stage at the same index.
    struct Source {
        std::size_t position;
        std::string stage_id;
        std::string version_id;
    };
    // When no submitted stage carries an id, nothing can be copied, so the function returns before
    // listing any versions.
    if (std::none_of(stages.begin(), stages.end(), [](const auto& s) { return s.id.has_value(); })) return {};

    // Where each stage lives; a stage id held by several versions maps to the last of them.
    std::unordered_map<std::string, std::string> version_of_stage;
    // Versions without a stage list add nothing; for an id found in several versions, the later
    // assignment overwrites the earlier one, so the last listed version wins.
    for (const auto& version : api::list_flow_versions_request(backend.client, backend.auth, flow_id)) {
        if (!version.stages) continue;
        for (const auto& stage : *version.stages) version_of_stage[stage.id] = version.id;
    }
    std::vector<Source> sources;
    std::vector<std::string> unknown;
    // Stages without an id are skipped; they were already reported by draft_with_stages as matched
    // by name.
    for (std::size_t i = 0; i < stages.size(); ++i) {
        if (!stages[i].id) continue;
        auto found = version_of_stage.find(*stages[i].id);
        if (found == version_of_stage.end()) {
            unknown.push_back(*stages[i].id);
        } else {
            // The version found for the id is the one the template listing is asked for, since
            // templates are read per flow, version and stage.
            sources.push_back({i, *stages[i].id, found->second});
        }
    }
    // One template listing per source, run in parallel; the loop below pairs listed[i] with
    // sources[i], so the results are taken in the same order as the sources.
    auto listed = run_together(
        sources,
        [&](const Source& source) {
            return api::list_task_templates_request(backend.client, backend.auth, flow_id, source.version_id,
                                                    source.stage_id);
        },
        backend.cancelled);
    // Keyed by submitted position; a std::map also keeps the positions ascending.
    std::map<std::size_t, std::vector<api::TaskTemplate>> templates;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        // Stages whose source held no templates are left out of the map, so the copy loop skips
        // them.
        if (!listed[i].empty()) templates.emplace(sources[i].position, std::move(listed[i]));
    }
    // Reported after the reads, with every unknown id in one warning, so one call adds at most one
    // such warning.
    if (!unknown.empty()) warn(warnings, fmt::format(fmt::runtime(kUnknownStageIds), fmt::join(unknown, ", ")));
    return templates;
}

// The returned stage at each position must be the stage submitted there, known by its name: the
// one member the stage write always sets (a new draft may give its stages ids of its own).
// Otherwise nothing may be copied onto it.
void check_returned_stages(const std::vector<api::FlowStageInput>& submitted,
                           const std::vector<api::FlowStageSummary>& returned, const std::string& draft_id) {
    std::vector<std::string> mismatches;
    for (std::size_t i = 0; i < submitted.size(); ++i) {
        const auto& sent = submitted[i];
        const auto& got = returned[i];
        // Only the name is compared, because the draft may give its stages ids of its own; a match
        // moves on to the next position.
        if (got.name == sent.name) continue;
        // Positions are counted from 1 in the message, and the submitted id is shown only when one
        // was given, e.g. "stage 2 Review (id s9) came back as QA (id d4)".
        mismatches.push_back(fmt::format("stage {} {}{} came back as {} (id {})", i + 1, serde::to_text(sent.name),
                                         sent.id ? " (id " + *sent.id + ")" : "", serde::to_text(got.name), got.id));
    }
    // Throwing here stops draft_with_stages before any link input is declared or any template is
    // copied, leaving the draft with its written stages only.
    if (!mismatches.empty())
        throw api::ClientError::internal(
            fmt::format(fmt::runtime(kStageMismatch), draft_id, fmt::join(mismatches, "; ")));
}

// One link input to declare on one new stage.
struct LinkInputRow {
    // The draft's own id for the stage, taken from the write's response, not the id the caller
    // submitted.
    std::string stage_id;
    api::LinkInputDeclaration declaration;
};

DraftFlowVersionResult draft_with_stages(const Backend& backend, const std::string& flow_id,
                                         const std::vector<api::FlowStageInput>& stages) {
    // Checked before any request, so an empty list creates no draft.
    if (stages.empty()) throw Error(std::string(kEmptyStages));
    std::vector<std::string> warnings;
    std::vector<std::string> without_ids;
    // Stages submitted without an id are collected by name for the warning: the server matches
    // them by name, and a renamed one loses its templates.
    for (const auto& stage : stages)
        if (!stage.id) without_ids.push_back(stage.name);
    if (!without_ids.empty())
        warn(warnings, fmt::format(fmt::runtime(kStagesWithoutIds), fmt::join(without_ids, ", ")));
    // Read before the draft is created, so the version listing holds only the versions that
    // existed before this call.
    auto source_templates = read_source_templates(backend, flow_id, stages, warnings);

    // Only the new version's id is kept from the create response; the stages are written
    // separately below.
    const std::string draft_id = api::create_flow_version_request(backend.client, backend.auth, flow_id).id;
    api::DraftFlowVersionBody body;
    // Each stage is given its input position, counted from 1, as its order: three submitted stages
    // get 1, 2 and 3.
    for (std::size_t i = 0; i < stages.size(); ++i)
        body.stages.push_back(api::stage_body_from_input(stages[i], static_cast<std::int64_t>(i) + 1));
    // The backend's response to the write is the one place the new stages' ids come from.
    auto written = api::write_draft_stages_request(backend.client, backend.auth, flow_id, draft_id, body);
    // Sorting by stage order lines the returned stages up with the submitted positions, since
    // position i was written with order i + 1; a missing list counts as empty.
    const auto returned = sort_flow_stages_by_order(std::move(written.stages).value_or(std::vector<api::FlowStageSummary>{}));
    // Checked before any indexing by position, which keeps returned[i] in range in
    // check_returned_stages and in the loops below.
    if (returned.size() != stages.size())
        throw api::ClientError::internal(
            fmt::format(fmt::runtime(kStageCountMismatch), stages.size(), returned.size()));
    // A renamed or reordered result throws here rather than letting templates land on the wrong
    // stage.
    check_returned_stages(stages, returned, draft_id);

    // One row per link declaration, using the draft's id for the stage at the same position;
    // stages without link inputs add no row.
    std::vector<LinkInputRow> rows;
    for (std::size_t i = 0; i < stages.size(); ++i) {
        if (!stages[i].link_inputs) continue;
        for (const auto& declaration : *stages[i].link_inputs) rows.push_back({returned[i].id, declaration});
    }
    // The declarations run in parallel and their results are discarded; each call only has to
    // return a value, hence the true.
    run_together(
        rows,
        [&](const LinkInputRow& row) {
            api::declare_link_input_request(backend.client, backend.auth, flow_id, draft_id, row.stage_id,
                                            row.declaration);
            return true;
        },
        backend.cancelled);

    // One copy at a time, stage by stage, parents before their subtasks.
    std::int64_t copied = 0;
    // returned[i] and the map key i refer to the same submitted stage once the name check has
    // passed; positions without a map entry are skipped.
    for (std::size_t i = 0; i < returned.size(); ++i) {
        auto source = source_templates.find(i);
        if (source == source_templates.end()) continue;
        // The list is moved out of the map and sorted, so every parent template exists in the
        // draft before its subtasks are created.
        for (auto& t : sort_templates_parents_first(std::move(source->second))) {
            // The slugs, the parent slug and depends_on are copied unchanged, so references
            // between templates resolve by slug in the new stage; the row id is not copied, so the
            // backend gives the copy a row of its own.
            const api::CreateTaskTemplateBody copy{t.template_id,    t.title,          t.instructions,
                                                   t.workforce_type, t.auto_start,     t.is_required,
                                                   t.depends_on,     t.policy_tags,    t.parent_template_id,
                                                   t.template_order, t.agent_connector_id};
            // Each copy goes to the draft's id for the stage, not to the source stage that was
            // read.
            api::create_task_template_request(backend.client, backend.auth, flow_id, draft_id, returned[i].id, copy);
            // Counts successful creations; a request that throws ends the loop and the call with
            // the draft only partly filled.
            ++copied;
        }
    }

    // The two optional members start empty and are set below only when there is something to
    // report.
    DraftFlowVersionResult result{flow_id, draft_id, draft_stage_views(returned), std::nullopt, std::nullopt,
                                  std::string(kExplicitStagesTip)};
    if (!warnings.empty()) result.warnings = std::move(warnings);
    if (copied > 0) result.templates_copied = copied;
    return result;
}

// Lists the versions twice: once to check that a published version exists, then again after
// creating the draft to read the stages the backend seeded it with.
DraftFlowVersionResult draft_from_published(const Backend& backend, const std::string& flow_id) {
    // The published version only has to exist: the backend seeds the draft from it.
    const auto versions = api::list_flow_versions_request(backend.client, backend.auth, flow_id);
    // The status is compared as text; only versions whose status is exactly "published" count.
    if (std::none_of(versions.begin(), versions.end(), [](const auto& v) { return v.status == "published"; }))
        throw Error(std::string(kNoPublishedVersion));
    const std::string draft_id = api::create_flow_version_request(backend.client, backend.auth, flow_id).id;
    // Searches a fresh listing for the new draft's id; the stages it carries are the copies the
    // backend made from the published version.
    auto draft =
        api::find_flow_version_by_id(api::list_flow_versions_request(backend.client, backend.auth, flow_id), draft_id);
    if (!draft) throw Error(std::string(kDraftNotFound));
    // No warnings and no copy count are reported in this mode, since this code copies nothing
    // itself.
    return DraftFlowVersionResult{flow_id, draft_id,
                                  draft_stage_views(draft->stages.value_or(std::vector<api::FlowStageSummary>{})),
                                  std::nullopt, std::nullopt, std::string(kInheritedStagesTip)};
}

// A submitted stage's id reaches a request path (its task templates are read by it), so each is
// checked with the flow id before anything is sent, named as it stands in the arguments.
void check_stage_ids(const std::optional<std::vector<api::FlowStageInput>>& stages) {
    // With no stages submitted there is nothing to check.
    if (!stages) return;
    for (std::size_t i = 0; i < stages->size(); ++i) {
        // Only stages that carry an id are checked; each is named by its argument path, e.g.
        // "stages[2].id" for the third stage.
        if (const auto& id = (*stages)[i].id) require_path_id(fmt::format("stages[{}].id", i), *id);
    }
}

// Stage ids are checked before the credentials are resolved or any request is made, so an
// unacceptable id fails the call with nothing written.
ToolResult do_create_draft_flow_version(ToolCall& call, const CreateDraftFlowVersionInput& input) {
    check_stage_ids(input.stages);
    // The Backend borrows the client, the resolved credentials and the call's cancellation flag
    // for the whole create sequence.
    const Backend backend{call.state().api_client, backend_auth(call.state()), call.cancellation().flag().get()};
    // The presence of stages picks the mode; absent stages go to the inherit mode below.
    if (input.stages) return pretty(draft_with_stages(backend, input.flow_id, *input.stages));
    return pretty(draft_from_published(backend, input.flow_id));
}
}  // namespace

ToolEntry create_draft_flow_version_tool() {
    // Both modes are registered as one tool, with flow_id as the span field and the id argument.
    return tool<CreateDraftFlowVersionInput>(
        "create_draft_flow_version",
        R"(Create a new draft flow version. Two modes: (1) Omit `stages` to inherit stages and task templates from the latest published version — use this for incremental updates (add/edit templates only). (2) Provide `stages` when you need to structurally add or reorganize stages — each EXISTING stage MUST include its `id` from list_flow_versions to preserve its task templates. Returns draft_version_id and stage IDs. When done, call publish_draft_flow_version.)",
        do_create_draft_flow_version, {.module = "flows", .span_fields = {{"flow_id"}}, .ids = {"flow_id"}});
}

// ---- publish_draft_flow_version -----------------------------------------------------------

namespace {
struct PublishDraftFlowVersionInput {
    // Sent with version_id to the publish request.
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

// The next step a caller is told to take once the version is published.
constexpr std::string_view kPublishedTip =
    "Flow version published. Use find_or_create_effort with this flow to start an effort.";

// One publish request; the answer combines the input's flow_id with the id, version number and
// status the backend returned.
ToolResult do_publish_draft_flow_version(ToolCall& call, const PublishDraftFlowVersionInput& input) {
    const api::Auth auth = backend_auth(call.state());
    api::FlowVersionSummary published =
        api::publish_flow_version_request(call.state().api_client, auth, input.flow_id, input.version_id);
    return pretty(PublishedVersion{input.flow_id, std::move(published.id), published.version,
                                   std::move(published.status), std::string(kPublishedTip)});
}
}  // namespace

ToolEntry publish_draft_flow_version_tool() {
    // Both flow_id and version_id are registered as span fields and as id arguments.
    return tool<PublishDraftFlowVersionInput>(
        "publish_draft_flow_version",
        R"(Publish an existing draft flow version. Use this after create_draft_flow_version and any create_stage_task_template calls. Once published, the version is immutable and can be used to create efforts.)",
        do_publish_draft_flow_version,
        {.module = "flows", .span_fields = {{"flow_id"}, {"version_id"}}, .ids = {"flow_id", "version_id"}});
}

// ---- delete_flow_version ------------------------------------------------------------------

namespace {
struct DeleteFlowVersionInput {
    std::string flow_id;
    // The version the delete request names.
    std::string version_id;
};
inline auto describe(serde::of<DeleteFlowVersionInput>) {
    return serde::record<DeleteFlowVersionInput>(
        "DeleteFlowVersionInput",
        serde::field("flow_id", &DeleteFlowVersionInput::flow_id).doc(R"(ID of the flow.)"),
        serde::field("version_id", &DeleteFlowVersionInput::version_id).doc(R"(ID of the draft version to delete.)"));
}

// The fixed message of a successful delete.
constexpr std::string_view kDraftDeleted =
    "Draft version deleted. You may now create a new draft with create_draft_flow_version.";

// The delete request returns nothing this body reads, so the answer is a fixed success record.
ToolResult do_delete_flow_version(ToolCall& call, const DeleteFlowVersionInput& input) {
    const api::Auth auth = backend_auth(call.state());
    api::delete_flow_version_request(call.state().api_client, auth, input.flow_id, input.version_id);
    return pretty(DeletedVersion{true, std::string(kDraftDeleted)});
}
}  // namespace

ToolEntry delete_flow_version_tool() {
    // Both ids are recorded as span fields and id arguments.
    return tool<DeleteFlowVersionInput>(
        "delete_flow_version",
        R"(Delete an abandoned draft flow version and all its stages and task templates. Only draft versions can be deleted — published versions are immutable. Use this to clean up drafts left over from failed or interrupted workflows.)",
        do_delete_flow_version,
        {.module = "flows", .span_fields = {{"flow_id"}, {"version_id"}}, .ids = {"flow_id", "version_id"}});
}

// ---- list_stage_task_templates ------------------------------------------------------------

namespace {
struct ListStageTaskTemplatesInput {
    std::string flow_id;
    std::string version_id;
    // The stage whose templates are listed; it is also echoed in the answer.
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

// The templates are printed in the order the backend returns them; this body does not sort them.
ToolResult do_list_stage_task_templates(ToolCall& call, const ListStageTaskTemplatesInput& input) {
    const api::Auth auth = backend_auth(call.state());
    StageTaskTemplateList list{input.stage_id, {}};
    for (auto& t : api::list_task_templates_request(call.state().api_client, auth, input.flow_id, input.version_id,
                                                    input.stage_id))
        list.templates.push_back(template_view(std::move(t)));
    return pretty(list);
}
}  // namespace

ToolEntry list_stage_task_templates_tool() {
    // Only stage_id is registered as the span field, while all three ids are id arguments.
    return tool<ListStageTaskTemplatesInput>(
        "list_stage_task_templates",
        R"(List task templates for a flow stage, ordered by template_order. Task templates define tasks auto-spawned when an effort stage activates. Works on both draft and published flow versions (read-only on published).)",
        do_list_stage_task_templates,
        {.module = "flows", .span_fields = {{"stage_id"}}, .ids = {"flow_id", "version_id", "stage_id"}});
}

// ---- create_stage_task_template -----------------------------------------------------------

namespace {
struct CreateStageTaskTemplateInput {
    std::string flow_id;
    std::string version_id;
    std::string stage_id;
    // The slug of the new template, sent unchanged in the create body.
    std::string template_id;
    std::string title;
    std::optional<std::string> instructions;
    std::string workforce_type;
    // Optional, like every field below, so absent values can be given the defaults applied in
    // do_create_stage_task_template.
    std::optional<bool> auto_start;
    std::optional<bool> is_required;
    std::optional<std::vector<std::string>> depends_on;
    std::optional<std::vector<std::string>> policy_tags;
    std::optional<std::string> parent_template_id;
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

ToolResult do_create_stage_task_template(ToolCall& call, const CreateStageTaskTemplateInput& input) {
    const api::Auth auth = backend_auth(call.state());
    // Absent flags become true, absent lists empty, an absent order 0; instructions, the parent
    // and the connector are sent as given, absent included.
    const api::CreateTaskTemplateBody body{input.template_id,
                                           input.title,
                                           input.instructions,
                                           input.workforce_type,
                                           input.auto_start.value_or(true),
                                           input.is_required.value_or(true),
                                           input.depends_on.value_or(std::vector<std::string>{}),
                                           input.policy_tags.value_or(std::vector<std::string>{}),
                                           input.parent_template_id,
                                           input.template_order.value_or(0),
                                           input.agent_connector_id};
    // The answer is the backend's created record, reduced to its view, so it shows the row id the
    // update and delete tools need.
    return pretty(template_view(api::create_task_template_request(call.state().api_client, auth, input.flow_id,
                                                                  input.version_id, input.stage_id, body)));
}
}  // namespace

ToolEntry create_stage_task_template_tool() {
    // stage_id and template_id are the span fields; template_id is not among the id arguments.
    return tool<CreateStageTaskTemplateInput>(
        "create_stage_task_template",
        R"(Add a task template to a flow stage. template_id is a slug unique within the stage. When the stage activates, a task is auto-spawned per template with auto_start=true. Only allowed on draft flow versions.)",
        do_create_stage_task_template,
        {.module = "flows",
         .span_fields = {{"stage_id"}, {"template_id"}},
         .ids = {"flow_id", "version_id", "stage_id"}});
}

// ---- update_stage_task_template -----------------------------------------------------------

namespace {
// Every field after `template_row_id` is left unchanged when absent; the text "null" is an
// ordinary text here (the body turns it into a clearing value).
struct UpdateStageTaskTemplateInput {
    std::string flow_id;
    std::string version_id;
    std::string stage_id;
    // The row key that selects the template; it is not among the fields the update can change.
    std::string template_row_id;
    std::optional<std::string> title;
    std::optional<std::string> instructions;
    std::optional<std::string> parent_template_id;
    std::optional<std::string> workforce_type;
    std::optional<bool> auto_start;
    std::optional<bool> is_required;
    std::optional<std::vector<std::string>> depends_on;
    // One of the three fields in which the text "null" clears the stored value.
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

// Every optional field is passed on as given, so absent ones stay absent in the body and are left
// unchanged.
ToolResult do_update_stage_task_template(ToolCall& call, const UpdateStageTaskTemplateInput& input) {
    const api::Auth auth = backend_auth(call.state());
    // The body writes the text "null" of the three clearable members as JSON null.
    const api::UpdateTaskTemplateBody body{input.title,          input.instructions, input.parent_template_id,
                                           input.workforce_type, input.auto_start,   input.is_required,
                                           input.depends_on,     input.agent_connector_id};
    // The template is addressed by flow, version, stage and row key; the response is not read.
    api::update_task_template_request(call.state().api_client, auth, input.flow_id, input.version_id, input.stage_id,
                                      input.template_row_id, body);
    // Reports only that the request returned; the updated template is not fetched.
    return pretty(Accepted{});
}
}  // namespace

ToolEntry update_stage_task_template_tool() {
    // The row key is the span field, and all four ids are id arguments.
    return tool<UpdateStageTaskTemplateInput>(
        "update_stage_task_template",
        R"(Update fields on an existing task template (PATCH semantics). Only provided fields are changed. Only allowed on draft flow versions.)",
        do_update_stage_task_template,
        {.module = "flows",
         .span_fields = {{"template_row_id"}},
         .ids = {"flow_id", "version_id", "stage_id", "template_row_id"}});
}

// ---- delete_stage_task_template -----------------------------------------------------------

namespace {
struct DeleteStageTaskTemplateInput {
    std::string flow_id;
    std::string version_id;
    std::string stage_id;
    // The row key of the template to delete.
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

// One delete request; per the tool's description, subtask templates that name the template as
// their parent go with it.
ToolResult do_delete_stage_task_template(ToolCall& call, const DeleteStageTaskTemplateInput& input) {
    const api::Auth auth = backend_auth(call.state());
    api::delete_task_template_request(call.state().api_client, auth, input.flow_id, input.version_id, input.stage_id,
                                      input.template_row_id);
    return pretty(Accepted{});
}
}  // namespace

ToolEntry delete_stage_task_template_tool() {
    // The row key is the span field, and all four ids are id arguments.
    return tool<DeleteStageTaskTemplateInput>(
        "delete_stage_task_template",
        R"(Delete a task template (and any subtask templates referencing it as parent). Only allowed on draft flow versions.)",
        do_delete_stage_task_template,
        {.module = "flows",
         .span_fields = {{"template_row_id"}},
         .ids = {"flow_id", "version_id", "stage_id", "template_row_id"}});
}

// ---- reorder_stage_task_templates ---------------------------------------------------------

namespace {
struct ReorderStageTaskTemplatesInput {
    std::string flow_id;
    std::string version_id;
    std::string stage_id;
    // Passed to the backend whole, in the order given; this code does not check that it covers
    // every template in the stage.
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

// The order list is wrapped in the reorder body and sent as one request; the answer is a fixed
// success record.
ToolResult do_reorder_stage_task_templates(ToolCall& call, const ReorderStageTaskTemplatesInput& input) {
    const api::Auth auth = backend_auth(call.state());
    api::reorder_task_templates_request(call.state().api_client, auth, input.flow_id, input.version_id,
                                        input.stage_id, api::ReorderTemplatesBody{input.order});
    return pretty(Accepted{});
}
}  // namespace

ToolEntry reorder_stage_task_templates_tool() {
    // Registered with stage_id as the span field and the three ids as id arguments.
    return tool<ReorderStageTaskTemplatesInput>(
        "reorder_stage_task_templates",
        R"(Bulk-update the display order of task templates within a stage. Submit all templates in the stage with their new template_order values. Only allowed on draft flow versions.)",
        do_reorder_stage_task_templates,
        {.module = "flows", .span_fields = {{"stage_id"}}, .ids = {"flow_id", "version_id", "stage_id"}});
}
}  // namespace tools

}  // namespace vantrel
