// The stage tools. Each tool is its input record, its description and its body, side by side.
// Omitted effort and stage ids are taken from the working context by the bodies; the records
// only make the fields optional.

#include "tools/efforts/stages.hpp"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/artifacts.hpp"
#include "api/efforts.hpp"
#include "api/stages.hpp"
#include "api/tasks.hpp"
#include "serde/describe.hpp"
#include "toolkit/answer.hpp"
#include "toolkit/backend_auth.hpp"
#include "toolkit/together.hpp"
#include "toolkit/tool.hpp"
#include "tools/context/context_docs.hpp"
#include "tools/context/context_fallback.hpp"
#include "tools/efforts/effort_views.hpp"
#include "tools/efforts/stage_inputs.hpp"
#include "tools/efforts/stage_views.hpp"

namespace vantrel::tools {

using state::ToolEntry;
using state::ToolResult;
using toolkit::Answer;
using toolkit::ToolCall;
using toolkit::attempt;
using toolkit::backend_auth;
using toolkit::pretty;
using toolkit::put;
using toolkit::run_together;
using toolkit::start;
using toolkit::tool;
using toolkit::web_base;

namespace {

// Spans of these bodies have the target "vantrel_tool::tools::efforts".
constexpr std::string_view kModule = "efforts";

// ---- list_effort_stages ---------------------------------------------------------------------

struct ListEffortStagesInput {
    // Left absent to fall back to the working context's effort.
    std::optional<std::string> effort_id;
};
inline auto describe(serde::of<ListEffortStagesInput>) {
    return serde::record<ListEffortStagesInput>(
        "ListEffortStagesInput",
        serde::field("effort_id", &ListEffortStagesInput::effort_id).doc(kEffortIdDoc));
}

constexpr const char* kListEffortStagesDescription =
    R"(List stages for an effort. Omit effort_id to use active context.)";

// Reads the effort and its stages side by side and answers with the resolved id, the effort's flow
// category and the stage views.
ToolResult do_list_effort_stages(ToolCall& call, const ListEffortStagesInput& input) {
    state::AppState& state = call.state();
    const api::Auth auth = backend_auth(state);
    // The id is resolved once, before either read, so both requests use the same effort. The
    // answer then reports that resolved id, not the omitted input.
    const std::string effort_id = resolve_effort_id(call.context(), input.effort_id);
    const api::ApiClient& client = state.api_client;

    // Both reads at once; the first failure ends the wait and abandons the other read. The effort
    // read is looked at first, so when both have failed by then its failure answers.
    enum class Read { Effort, Stages };
    std::optional<api::Effort> effort;
    std::optional<std::vector<api::StageSummary>> stages;
    run_together(
        std::vector<Read>{Read::Effort, Read::Stages},
        [&](Read read) {
            if (read == Read::Effort) {
                effort = api::api_get_effort(client, auth, effort_id);
            } else {
                stages = api::api_list_effort_stages(client, auth, effort_id);
            }
            // Each read always returns true; the results come back through the captured optionals,
            // not through this return value.
            return true;
        },
        call.cancellation().flag().get());

    Answer answer;
    answer["effort_id"] = effort_id;
    // flow_category_type is written only when the effort has one. stages is always written, and is
    // an empty array when the effort has no stages.
    if (effort->flow_category_type) put(answer, "flow_category_type", *effort->flow_category_type);
    // stages is moved out here and is not read again.
    put(answer, "stages", collect_stage_views(std::move(*stages)));
    return pretty(answer);
}
}  // namespace

ToolEntry list_effort_stages_tool() {
    return tool<ListEffortStagesInput>("list_effort_stages", kListEffortStagesDescription, do_list_effort_stages,
                                       {.module = kModule, .ids = {"effort_id"}});
}

// ---- get_stage ------------------------------------------------------------------------------

namespace {
struct GetStageInput {
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
    std::optional<bool> include_unlinked_artifacts;
};
inline auto describe(serde::of<GetStageInput>) {
    return serde::record<GetStageInput>(
        "GetStageInput",
        serde::field("effort_id", &GetStageInput::effort_id).doc(kEffortIdDoc),
        serde::field("stage_id", &GetStageInput::stage_id).doc(kStageIdDoc),
        serde::field("include_unlinked_artifacts", &GetStageInput::include_unlinked_artifacts)
            .doc(R"(When true, adds an `unlinked_artifacts` list: stage artifacts with no
task links.  Requires extra API calls (one per task); omit when not needed.)"));
}

constexpr const char* kGetStageDescription =
    R"(Fetch stage details. Omit IDs to use active context. Always includes open_tasks (pending/in_progress top-level tasks) — check this to know what work needs doing. Includes stage_inputs (upstream canonical, with a content preview) — read these before producing output so your work connects to upstream. Surfaces pending_canonical when a canonical candidate exists but has not been broadcast — check this before create_artifact or update_artifact to avoid the canonical-conflict error. Pass include_unlinked_artifacts=true to also surface artifacts with no task link.)";

// The first canonical artifact that has not been broadcast, in the list's order.
std::optional<StageArtifactView> pending_canonical(const std::vector<api::ArtifactSummary>& artifacts) {
    for (const auto& a : artifacts) {
        // An absent is_canonical counts as not canonical, and an empty published_at means not
        // broadcast. For example, with A (canonical, published), B (canonical, unpublished) and C
        // (canonical, unpublished), this returns B.
        if (a.is_canonical == true && !a.published_at) return StageArtifactView{a.id, a.name};
    }
    return std::nullopt;
}

// The ids of the artifacts the stage's tasks link to. A task whose links cannot be read adds
// none; the task list itself must be read.
std::set<std::string> linked_artifact_ids(const api::ApiClient& client, const api::Auth& auth,
                                          std::string_view stage_id) {
    std::set<std::string> linked;
    // The tasks' link lists are read one after another, one request per task. Because the set
    // removes duplicates, an artifact linked from two tasks appears once.
    for (const auto& task : api::fetch_stage_tasks(client, auth, stage_id)) {
        const auto links = attempt<std::vector<api::TaskArtifactLink>>(
            true, [&] { return api::fetch_task_artifact_links(client, auth, task.id); });
        if (!links) continue;
        for (const auto& link : *links) linked.insert(link.artifact_id);
    }
    return linked;
}

// Reads the stage on its own first, then its artifacts and input previews in parallel, and builds
// an answer with the optional sections added only when present.
ToolResult do_get_stage(ToolCall& call, const GetStageInput& input) {
    state::AppState& state = call.state();
    const api::Auth auth = backend_auth(state);
    // Every request below, and the parent link, use these resolved ids and never the raw inputs.
    const ResolvedEffortStage ids = resolve_effort_and_stage(state, call.context(), input.effort_id, input.stage_id);
    const api::ApiClient& client = state.api_client;

    // The stage is read first and alone. If it throws, the tool fails before either of the
    // parallel reads is started.
    api::Stage stage = api::api_get_stage(client, auth, ids.effort_id, ids.stage_id);

    // The artifact list and the input previews at once; both end before either is looked at.
    auto artifacts_read = start([&] { return api::api_list_stage_artifacts(client, auth, ids.effort_id, ids.stage_id); });
    auto inputs_read = start([&] { return fetch_stage_inputs_summary(client, auth, ids.effort_id, ids.stage_id); });
    // fetch_stage_inputs_summary catches request failures itself, so a failed artifact list is the
    // one that can surface, from the second get.
    const std::vector<api::StageInputPreview> inputs = inputs_read.get();
    std::vector<api::ArtifactSummary> artifacts = artifacts_read.get();

    const std::optional<StageArtifactView> pending = pending_canonical(artifacts);
    std::optional<std::vector<StageArtifactView>> unlinked;
    if (input.include_unlinked_artifacts == true) {
        // The linked ids cost one request per task, which is why this step runs only on request.
        // The artifact list is handed over here and is not used afterwards.
        unlinked = collect_stage_artifact_views(std::move(artifacts), linked_artifact_ids(client, auth, ids.stage_id));
    }

    Answer answer;
    put(answer, "id", stage.id);
    put(answer, "stage_name", stage.stage_name);
    put(answer, "stage_description", stage.stage_description);
    put(answer, "stage_order", stage.stage_order);
    put(answer, "review_required", stage.review_required);
    put(answer, "review_instructions", stage.review_instructions);
    put(answer, "status", stage.status);
    put(answer, "current_artifact_id", stage.current_artifact_id);
    put(answer, "activated_at", stage.activated_at);
    put(answer, "promoted_at", stage.promoted_at);
    // The link names the resolved effort, not a field of the stage.
    put(answer, "parent_effort_url", std::string(web_base(state)) + "/efforts/" + ids.effort_id);
    if (pending) put(answer, "pending_canonical", *pending);
    if (unlinked) put(answer, "unlinked_artifacts", *unlinked);
    // An empty list leaves stage_inputs out. That covers both a stage with no inputs and a failed
    // inputs read, and the two cannot be told apart in the answer.
    if (!inputs.empty()) put(answer, "stage_inputs", inputs);
    // open_tasks is always written, as the tool's description promises, even when it is empty.
    put(answer, "open_tasks", stage.open_tasks);
    return pretty(answer);
}
}  // namespace

ToolEntry get_stage_tool() {
    return tool<GetStageInput>("get_stage", kGetStageDescription, do_get_stage,
                               {.module = kModule, .ids = {"effort_id", "stage_id"}});
}

// ---- list_stage_inputs ----------------------------------------------------------------------

namespace {
struct ListStageInputsInput {
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
};
inline auto describe(serde::of<ListStageInputsInput>) {
    return serde::record<ListStageInputsInput>(
        "ListStageInputsInput",
        serde::field("effort_id", &ListStageInputsInput::effort_id).doc(kEffortIdDoc),
        serde::field("stage_id", &ListStageInputsInput::stage_id).doc(kStageIdDoc));
}

constexpr const char* kListStageInputsDescription =
    R"(List upstream input pointers for a stage.  Each entry includes the full content_ref of the upstream canonical artifact so you can read it inline without a separate get_artifact call.  Omit IDs to use active context.)";

// Every input whole, content_ref included, under the stage id the request was made for.
ToolResult do_list_stage_inputs(ToolCall& call, const ListStageInputsInput& input) {
    state::AppState& state = call.state();
    const api::Auth auth = backend_auth(state);
    const ResolvedEffortStage ids = resolve_effort_and_stage(state, call.context(), input.effort_id, input.stage_id);
    // Unlike the preview read in get_stage, this request is not wrapped, so its failure fails the
    // tool instead of giving an empty list.
    const api::ListStageInputsResponse response =
        api::api_list_stage_inputs(state.api_client, auth, ids.effort_id, ids.stage_id);
    Answer answer;
    // The stage id is the resolved one, so it is filled in even when the input omitted it.
    put(answer, "stage_id", ids.stage_id);
    put(answer, "inputs", response.inputs);
    return pretty(answer);
}
}  // namespace

ToolEntry list_stage_inputs_tool() {
    return tool<ListStageInputsInput>("list_stage_inputs", kListStageInputsDescription, do_list_stage_inputs,
                                      {.module = kModule, .ids = {"effort_id", "stage_id"}});
}
}  // namespace vantrel::tools
