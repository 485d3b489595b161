// bootstrap_stage: its input record, body and definition.

#include "tools/context/bootstrap.hpp"

#include <algorithm>
#include <functional>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "api/artifacts.hpp"
#include "api/efforts.hpp"
#include "api/stages.hpp"
#include "api/tasks.hpp"
#include "serde/describe.hpp"
#include "state/token_freshness.hpp"
#include "toolkit/answer.hpp"
#include "toolkit/together.hpp"
#include "toolkit/tool.hpp"
#include "tools/context/context_docs.hpp"
#include "tools/context/context_fallback.hpp"
#include "tools/context/task_view.hpp"
#include "tools/efforts/stage_views.hpp"

namespace vantrel {

namespace tools {

using state::ToolResult;
using toolkit::Answer;
using toolkit::ToolCall;
using toolkit::attempt;
using toolkit::pretty;
using toolkit::put;
using toolkit::require_path_id;
using toolkit::run_bounded;
using toolkit::start;

namespace {

// The tool's input. Either id may be omitted; resolve_effort_and_stage then takes it from the
// active context or, for the stage, from the effort's active stage.
struct BootstrapStageInput {
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
};
inline auto describe(serde::of<BootstrapStageInput>) {
    return serde::record<BootstrapStageInput>(
        "BootstrapStageInput",
        serde::field("effort_id", &BootstrapStageInput::effort_id)
            .doc(kEffortIdOneBlankDoc),
        serde::field("stage_id", &BootstrapStageInput::stage_id)
            .doc(kStageIdOneBlankDoc));
}

// The most artifact reads of the second wave in flight at once.
constexpr std::size_t kArtifactReadsAtOnce = 8;

// A finished earlier stage whose current artifact is fetched in full.
struct PriorStageSource {
    // Together with the stage name, this is what the second wave needs to read this stage's
    // current artifact and then label it in the answer.
    std::string stage_id;
    std::optional<std::string> stage_name;
    // Copied from the stage's current_artifact_id, which step 6 has already checked is present.
    std::string artifact_id;
};

// The sort key for a stage without an order, so such stages sort after every ordered one. Both
// sorts are stable, so stages that tie keep the order of the stage list.
constexpr std::int64_t kNoOrder = std::numeric_limits<std::int64_t>::max();

// Only resolving the ids and getting the token can fail the tool. Every server read goes through
// attempt and yields nothing on failure, so a partial answer still comes back. The reads run in
// two waves. The second wave depends on the first, because it needs the artifact list and the
// stage list.
ToolResult do_bootstrap_stage(ToolCall& call, const BootstrapStageInput& input) {
    state::AppState& state = call.state();
    // 2-4. The ids, the token and the workspace; only these fail the tool.
    const ResolvedEffortStage ids = resolve_effort_and_stage(state, call.context(), input.effort_id, input.stage_id);
    require_path_id("effort_id", ids.effort_id);
    require_path_id("stage_id", ids.stage_id);
    // One token and workspace, read once, serve every request in both waves.
    const api::Auth auth{state::ensure_valid_token(state), state.active_workspace_id.get()};
    const api::ApiClient& client = state.api_client;

    // 5. First wave: four reads at once; a failed one counts as missing.
    auto effort_read = start([&] { return attempt<api::Effort>(true, [&] { return api::api_get_effort(client, auth, ids.effort_id); }); });
    auto stages_read = start([&] {
        return attempt<std::vector<api::StageSummary>>(true, [&] { return api::api_list_effort_stages(client, auth, ids.effort_id); });
    });
    auto tasks_read = start([&] {
        return attempt<std::vector<api::Task>>(true, [&] { return api::fetch_stage_tasks(client, auth, ids.stage_id); });
    });
    auto artifacts_read = start([&] {
        return attempt<std::vector<api::ArtifactSummary>>(
            true, [&] { return api::api_list_stage_artifacts(client, auth, ids.effort_id, ids.stage_id); });
    });
    // get waits for each read. A failed list becomes an empty vector, so stage_total below is then
    // 0 and current_stage is null.
    const std::optional<api::Effort> effort = effort_read.get();
    const std::vector<api::StageSummary> stages = stages_read.get().value_or(std::vector<api::StageSummary>{});
    const std::vector<TaskView> tasks = collect_task_views(tasks_read.get().value_or(std::vector<api::Task>{}));
    const std::vector<api::ArtifactSummary> artifacts =
        artifacts_read.get().value_or(std::vector<api::ArtifactSummary>{});

    // 6. The current stage and the finished earlier stages whose current artifact to fetch.
    const auto current = std::find_if(stages.begin(), stages.end(),
                                      [&](const api::StageSummary& s) { return s.id == ids.stage_id; });
    // Null when the stage id is not among the listed stages. The answer's stage_name and
    // stage_order are then null and no prior stages are gathered.
    const api::StageSummary* current_stage = current == stages.end() ? nullptr : &*current;
    std::vector<PriorStageSource> sources;
    // A prior source is a different stage whose status is "broadcast" or "complete", that has a
    // current artifact and an order lower than the current stage's. For example, with the current
    // stage at order 3, a "complete" stage at order 1 qualifies. A stage at order 4, an "active"
    // one, or one without an order does not.
    if (current_stage && current_stage->stage_order) {
        for (const auto& s : stages) {
            if (s.id == ids.stage_id || !s.current_artifact_id) continue;
            if (s.status != "broadcast" && s.status != "complete") continue;
            if (!s.stage_order || *s.stage_order >= *current_stage->stage_order) continue;
            sources.push_back({s.id, s.stage_name, *s.current_artifact_id});
        }
    }

    // 7. Second wave: every artifact in full, at most a few reads at once, results in request order.
    using Read = std::function<std::optional<api::Artifact>()>;
    // The reads are queued as the current stage's artifacts first and then the prior sources. So
    // fetched[i] belongs to artifacts[i], and fetched[artifacts.size() + j] belongs to sources[j].
    std::vector<Read> reads;
    for (const auto& a : artifacts) {
        // The artifact id is copied into the closure. The other captures refer to locals that
        // outlive run_bounded.
        reads.push_back([&, id = a.id] {
            return attempt<api::Artifact>(true, [&] { return api::api_get_stage_artifact(client, auth, ids.effort_id, ids.stage_id, id); });
        });
    }
    for (const auto& source : sources) {
        reads.push_back([&, stage_id = source.stage_id, id = source.artifact_id] {
            return attempt<api::Artifact>(true, [&] { return api::api_get_stage_artifact(client, auth, ids.effort_id, stage_id, id); });
        });
    }
    // At most kArtifactReadsAtOnce (8) artifact reads are in flight at once. A failed read leaves
    // its slot empty but keeps its position.
    std::vector<std::optional<api::Artifact>> fetched = run_bounded(std::move(reads), kArtifactReadsAtOnce);

    // 8-9. The current stage's artifacts in list order; the prior ones by their stage's order.
    std::vector<api::Artifact> stage_artifacts;
    // Artifacts whose read failed are dropped; the rest keep the list's order.
    for (std::size_t i = 0; i < artifacts.size(); ++i)
        if (fetched[i]) stage_artifacts.push_back(std::move(*fetched[i]));
    // Scans the stage list on each call. A stage that is not found, or has no order, gets
    // kNoOrder.
    auto order_of_stage = [&](const std::string& stage_id) {
        for (const auto& s : stages)
            if (s.id == stage_id) return s.stage_order.value_or(kNoOrder);
        return kNoOrder;
    };
    struct Prior {
        // Points into sources, which is not changed after this point, so the pointer stays valid
        // while the answer is built.
        const PriorStageSource* source;
        api::Artifact artifact;
    };
    std::vector<Prior> prior;
    for (std::size_t i = 0; i < sources.size(); ++i)
        if (auto& a = fetched[artifacts.size() + i]) prior.push_back({&sources[i], std::move(*a)});
    // Puts earlier stages first. Prior stages with the same order keep the order of the stage
    // list.
    std::stable_sort(prior.begin(), prior.end(), [&](const Prior& a, const Prior& b) {
        return order_of_stage(a.source->stage_id) < order_of_stage(b.source->stage_id);
    });

    // 11. The stage map by order, stages without one last.
    std::vector<StageView> all_stages = collect_stage_views(stages);
    // Same key as for the prior artifacts: stages without an order go last.
    std::stable_sort(all_stages.begin(), all_stages.end(), [](const StageView& a, const StageView& b) {
        return a.stage_order.value_or(kNoOrder) < b.stage_order.value_or(kNoOrder);
    });

    // 12. The answer.
    Answer answer = Answer::object();
    put(answer, "effort_id", ids.effort_id);
    put(answer, "effort_name", effort ? effort->name : std::nullopt);
    put(answer, "effort_status", effort ? effort->status : std::nullopt);
    put(answer, "stage_id", ids.stage_id);
    put(answer, "stage_name", current_stage ? current_stage->stage_name : std::nullopt);
    put(answer, "stage_order", current_stage ? current_stage->stage_order : std::nullopt);
    // Counts every listed stage, with or without an order.
    put(answer, "stage_total", static_cast<std::uint64_t>(stages.size()));
    put(answer, "all_stages", all_stages);
    serialize_tasks_field(answer, tasks);
    // 10. Whatever directive the tasks give, "work" included: the call carries no session.
    if (!tasks.empty()) serialize_next_action_entry(answer, stage_next_action(tasks, std::nullopt));
    put(answer, "artifacts", stage_artifacts);
    // Always written, as an empty array when no prior artifact was read.
    Answer& prior_member = answer["prior_stage_artifacts"] = Answer::array();
    for (const auto& p : prior) {
        Answer entry = Answer::object();
        put(entry, "stage_id", p.source->stage_id);
        put(entry, "stage_name", p.source->stage_name);
        put(entry, "artifact", p.artifact);
        prior_member.push_back(std::move(entry));
    }
    return pretty(answer);
}

}  // namespace
}  // namespace tools

state::ToolEntry tools::bootstrap_stage_tool() {
    return tool<BootstrapStageInput>(
        "bootstrap_stage",
        R"(One-shot session startup: returns effort info, the full stage map, current stage tasks (with next_action directive), all current stage artifacts with content, and the canonical deliverable from each completed prior stage — all fetched concurrently in a single call. Call this immediately after vantrel_status (or activate_effort) to orient without a chain of sequential lookups. Replaces: get_effort + list_effort_stages + list_stage_tasks + list_artifacts + get_artifact × N.)",
        do_bootstrap_stage, {.module = "bootstrap", .ids = {"effort_id", "stage_id"}});
}

}  // namespace vantrel
