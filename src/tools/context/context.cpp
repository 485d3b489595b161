// The working-context tools: each tool's input record, body and definition, side by side. Their
// bodies open no log span of their own.

#include "tools/context/context.hpp"

#include <optional>
#include <string>
#include <vector>

#include "api/artifacts.hpp"
#include "api/shared_records.hpp"
#include "api/stages.hpp"
#include "serde/describe.hpp"
#include "state/token_freshness.hpp"
#include "state/tool_list.hpp"
#include "toolkit/answer.hpp"
#include "toolkit/together.hpp"
#include "toolkit/tool.hpp"
#include "tools/context/stage_entry.hpp"
#include "tools/signin/activation.hpp"

namespace vantrel::tools {

using state::ToolEntry;
using state::ToolResult;
using state::Waits;
using toolkit::Answer;
using toolkit::ToolCall;
using toolkit::ToolOptions;
using toolkit::attempt;
using toolkit::pretty;
using toolkit::put;
using toolkit::tool;

namespace {
// Options shared by the tools that need only a module name and no span. Here, only clear_context
// uses them.
constexpr ToolOptions kContext{.module = "context", .spanned = false};

// ---- get_context -------------------------------------------------------------------------------

struct GetContextInput {};
inline auto describe(serde::of<GetContextInput>) {
    return serde::record<GetContextInput>("GetContextInput");
}

// Reads a copy of the context and reports all eight of its fields. It makes no server request.
ToolResult do_get_context(ToolCall& call, const GetContextInput&) {
    const state::UserContext c = call.context().get();
    Answer answer = Answer::object();
    put(answer, "active_effort_id", c.active_effort_id);
    put(answer, "active_effort_name", c.active_effort_name);
    put(answer, "active_stage_id", c.active_stage_id);
    put(answer, "active_stage_name", c.active_stage_name);
    put(answer, "active_artifact_id", c.active_artifact_id);
    put(answer, "active_artifact_name", c.active_artifact_name);
    put(answer, "selection_confidence", c.selection_confidence);
    put(answer, "selection_candidates", c.selection_candidates);
    return pretty(answer);
}

}  // namespace

// Only this tool passes a waits option; it makes no request.
ToolEntry get_context_tool() {
    return tool<GetContextInput>("get_context", R"(Return all active context keys (effort, stage, artifact IDs).)",
                                 do_get_context, {.module = "context", .spanned = false, .waits = Waits::Never});
}

// ---- set_active_effort -------------------------------------------------------------------------

namespace {

// Only effort_id is required. Confidence and candidates are stored into the context as given.
struct SetActiveEffortInput {
    std::string effort_id;
    std::optional<float> confidence;
    std::optional<std::vector<api::CandidateSummary>> candidates;
};
inline auto describe(serde::of<SetActiveEffortInput>) {
    return serde::record<SetActiveEffortInput>(
        "SetActiveEffortInput",
        serde::field("effort_id", &SetActiveEffortInput::effort_id).doc(R"(The effort ID to set as active.)"),
        serde::field("confidence", &SetActiveEffortInput::confidence)
            .doc(R"(Confidence score from the upstream selection gate (0.0–1.0), as returned
by activate_effort / find_or_create_effort. Pass through when forwarding
a gated selection so downstream tools can adapt based on certainty.
Omit when setting the effort directly without going through a gate.)"),
        serde::field("candidates", &SetActiveEffortInput::candidates)
            .doc(R"(Candidates surfaced by the upstream selection gate (id + name pairs).
Pass alongside confidence to allow re-disambiguation display without a round-trip fetch.
Omit when setting the effort directly without going through a gate.
WHY id+name and not ids-only? Allows future re-disambiguation without re-fetching names.)"));
}

// No step before the answer raises an error. A token failure is swallowed, so an effort can be
// pinned offline, with only its id known.
ToolResult do_set_active_effort(ToolCall& call, const SetActiveEffortInput& input) {
    // 2-4. The token (a failure only leaves it absent), the workspace, and the effort's name and
    // active stage read together.
    std::optional<std::string> token;
    // A failed token leaves the token absent, and the Auth below carries it that way.
    try {
        token = state::ensure_valid_token(call.state());
    } catch (const std::exception&) {
    }
    const api::Auth auth{token, call.state().active_workspace_id.get()};
    // Either the effort's name or its stage may come back absent.
    EffortNameAndStage found = fetch_effort_name_and_active_stage(call.state(), auth, input.effort_id);

    // 5-8. The context moves to the effort and its stage, which is then entered.
    std::optional<StageToEnter> stage;
    // The last field is false here, while set_active_stage passes true for a stage whose status is
    // not "active".
    if (found.stage) stage = StageToEnter{input.effort_id, found.stage->id, found.stage->stage_name, false};
    // move_context applies the write and enters the given stage. The else branch below covers an
    // entry that came back empty.
    const std::optional<StageEntry> entry = move_context(
        call,
        [&](state::UserContext& c) {
            c.active_effort_id = input.effort_id;
            c.active_effort_name = found.effort_name;
            // With no stage found, any stage kept from an earlier effort is cleared.
            c.active_stage_id = stage ? std::optional(stage->stage_id) : std::nullopt;
            c.active_stage_name = stage ? stage->stage_name : std::nullopt;
            c.active_artifact_id.reset();
            c.active_artifact_name.reset();
            // Both gate fields are overwritten on every call. An omitted confidence clears the
            // stored one, and omitted candidates become an empty list.
            c.selection_confidence = input.confidence;
            c.selection_candidates = input.candidates.value_or(std::vector<api::CandidateSummary>{});
        },
        stage);

    // 9-10. The answer.
    Answer answer = Answer::object();
    put(answer, "active_effort_id", input.effort_id);
    put(answer, "effort_name", found.effort_name);
    // For example, with a stage found only the artifact was cleared. With none found, the stage
    // was cleared too.
    put(answer, "cleared",
        stage ? std::vector<std::string>{"active_artifact_id"}
              : std::vector<std::string>{"active_stage_id", "active_artifact_id"});
    put(answer, "active_stage_id", stage ? std::optional(stage->stage_id) : std::nullopt);
    put(answer, "stage_name", stage ? stage->stage_name : std::nullopt);
    if (entry) {
        put(answer, "session_id", entry->session_id);
        serialize_context_handoff_item(answer, entry->pending_context);
        serialize_tasks_field(answer, entry->tasks);
        // A next_action entry is written only when there are tasks and next_action_unless_work
        // returns a directive for them.
        if (entry->tasks) {
            if (auto next = next_action_unless_work(*entry->tasks, entry->cloud_session_id))
                serialize_next_action_entry(answer, next);
        }
        if (!entry->stage_inputs.empty()) serialize_stage_inputs_field(answer, entry->stage_inputs);
        put(answer, "error", entry->message);
    } else {
        // Without an entry, the same members are still written, as null or an empty array, so the
        // shape of the answer stays the same.
        answer["session_id"] = nullptr;
        answer["pending_context"] = Answer::array();
        answer["tasks"] = nullptr;
        answer["error"] = nullptr;
    }

    // 11. Sent on every call that got this far.
    state::notify_tool_list_changed(call.state());
    return pretty(answer);
}

}  // namespace

ToolEntry set_active_effort_tool() {
    return tool<SetActiveEffortInput>(
        "set_active_effort",
        R"(Pin an effort as the working reference by ID. Prefer activate_effort when you need to find an effort by description — it scores, disambiguates, and lands the agent in one call. Use set_active_effort when the effort ID is already known (e.g. returned from create_effort). Automatically detects the latest active stage and registers an agent session there. Check the `tasks` field before taking any other action, and read `stage_inputs` (upstream canonical, with a content preview) before producing output. Clears active artifact. Pass confidence and candidates to persist gate metadata in context.)",
        do_set_active_effort, {.module = "context", .spanned = false, .ids = {"effort_id"}});
}

// ---- set_active_stage --------------------------------------------------------------------------

namespace {

struct SetActiveStageInput {
    std::string stage_id;
    std::optional<std::string> effort_id;
};
inline auto describe(serde::of<SetActiveStageInput>) {
    return serde::record<SetActiveStageInput>(
        "SetActiveStageInput",
        serde::field("stage_id", &SetActiveStageInput::stage_id).doc(R"(The stage ID to set as active.)"),
        serde::field("effort_id", &SetActiveStageInput::effort_id)
            .doc(R"(The effort this stage belongs to. If provided, also updates the active effort.)"));
}

// The stage is pinned even when it cannot be read; then only its id is known.
ToolResult do_set_active_stage(ToolCall& call, const SetActiveStageInput& input) {
    // 2. The effort: given, else the active one.
    const std::optional<std::string> effort =
        input.effort_id ? input.effort_id : call.context().read([](const state::UserContext& c) { return c.active_effort_id; });
    // 3-5. The stage is read (for its name and status) only with a token and an effort; any
    // failure leaves it unread.
    std::optional<std::string> token;
    try {
        token = state::ensure_valid_token(call.state());
    } catch (const std::exception&) {
    }
    const api::Auth auth{token, call.state().active_workspace_id.get()};
    // The read is skipped when the token or the effort is missing. A failed read also yields
    // nothing.
    const std::optional<api::Stage> read = attempt<api::Stage>(
        token && effort, [&] { return api::api_get_stage(call.state().api_client, auth, *effort, input.stage_id); });
    // 6. A stage read with a status other than exactly "active" is pinned for reading only.
    const std::optional<std::string> stage_name = read ? read->stage_name : std::nullopt;
    // For example, status "complete" gives true. An absent status, or no read at all, gives false,
    // so the stage is entered as usual.
    const bool not_active = read && read->status && *read->status != "active";

    // 7-9. The context moves to the stage, which is then entered.
    const std::optional<StageEntry> entry = move_context(
        call,
        [&](state::UserContext& c) {
            // With no effort known, the effort fields are left as they were.
            if (effort) {
                // A name kept for another effort would be wrong for this one.
                if (c.active_effort_id != effort) c.active_effort_name.reset();
                c.active_effort_id = effort;
            }
            c.active_stage_id = input.stage_id;
            c.active_stage_name = stage_name;
            c.active_artifact_id.reset();
            c.active_artifact_name.reset();
        },
        StageToEnter{effort, input.stage_id, stage_name, not_active});

    // 10-11. The answer.
    Answer answer = Answer::object();
    put(answer, "active_stage_id", input.stage_id);
    put(answer, "stage_name", stage_name);
    // Only the artifact is reported as cleared, even when the active effort changed.
    put(answer, "cleared", std::vector<std::string>{"active_artifact_id"});
    serialize_tasks_field(answer, entry->tasks);
    if (entry->tasks) {
        if (auto next = next_action_unless_work(*entry->tasks, entry->cloud_session_id))
            serialize_next_action_entry(answer, next);
    }
    put(answer, "session_id", entry->session_id);
    serialize_context_handoff_item(answer, entry->pending_context);
    if (!entry->stage_inputs.empty()) serialize_stage_inputs_field(answer, entry->stage_inputs);
    put(answer, "error", entry->message);

    // 12. Sent on every call that got this far.
    state::notify_tool_list_changed(call.state());
    return pretty(answer);
}

}  // namespace

ToolEntry set_active_stage_tool() {
    return tool<SetActiveStageInput>(
        "set_active_stage",
        R"(Pin a stage within the active effort. Returns the stage's tasks and stage_inputs (upstream canonical, with a content preview) — read the inputs before producing output. Clears active artifact.)",
        do_set_active_stage, {.module = "context", .spanned = false, .ids = {"stage_id", "effort_id"}});
}

// ---- set_active_artifact -----------------------------------------------------------------------

namespace {

struct SetActiveArtifactInput {
    std::string artifact_id;
};
inline auto describe(serde::of<SetActiveArtifactInput>) {
    return serde::record<SetActiveArtifactInput>(
        "SetActiveArtifactInput",
        serde::field("artifact_id", &SetActiveArtifactInput::artifact_id)
            .doc(R"(The artifact ID to set as active.)"));
}

// One try block covers the token, the context read and the lookup. Any exception there leaves the
// name absent, and the id is still pinned.
ToolResult do_set_active_artifact(ToolCall& call, const SetActiveArtifactInput& input) {
    // 2. The name, looked up in the active effort and stage when there are both and a token;
    // every failure only leaves it absent.
    std::optional<std::string> name;
    try {
        const std::string token = state::ensure_valid_token(call.state());
        const api::Auth auth{token, call.state().active_workspace_id.get()};
        // Both ids are taken in one read, so they come from the same state of the context.
        auto [effort, stage] = call.context().read(
            [](const state::UserContext& c) { return std::pair{c.active_effort_id, c.active_stage_id}; });
        // Without both an active effort and an active stage there is no path to look the artifact
        // up, and the name stays absent.
        if (effort && stage) {
            name = api::api_get_stage_artifact(call.state().api_client, auth, *effort, *stage, input.artifact_id).name;
        }
    } catch (const std::exception&) {
        // The name is assigned only after the lookup succeeds; the reset makes certain it is empty
        // on this path.
        name.reset();
    }
    // 3. Only the two artifact fields change.
    call.context().write([&](state::UserContext& c) {
        c.active_artifact_id = input.artifact_id;
        c.active_artifact_name = name;
    });
    Answer answer = Answer::object();
    put(answer, "active_artifact_id", input.artifact_id);
    put(answer, "artifact_name", name);
    // Always null; a failed lookup is not reported.
    answer["error"] = nullptr;
    return pretty(answer);
}

}  // namespace

ToolEntry set_active_artifact_tool() {
    return tool<SetActiveArtifactInput>("set_active_artifact", R"(Pin an artifact as the working reference.)",
                                        do_set_active_artifact,
                                        {.module = "context", .spanned = false, .ids = {"artifact_id"}});
}

// ---- clear_context -----------------------------------------------------------------------------

namespace {

struct ClearContextInput {};
inline auto describe(serde::of<ClearContextInput>) {
    return serde::record<ClearContextInput>("ClearContextInput");
}

// Cannot fail: it reads no token and makes no request of its own.
ToolResult do_clear_context(ToolCall& call, const ClearContextInput&) {
    // 2-4. Every field emptied (the connection's client session id stays: it is only learnt at
    // initialize), then the session that was active ended.
    move_context(call, [](state::UserContext& c) { c = empty_context_of(c); }, std::nullopt);
    Answer answer = Answer::object();
    // A plain true, unlike the list of field names that the other tools report as cleared.
    answer["cleared"] = true;
    // 6. Sent every time.
    state::notify_tool_list_changed(call.state());
    return pretty(answer);
}

}  // namespace

ToolEntry clear_context_tool() {
    return tool<ClearContextInput>("clear_context", R"(Reset all active context keys (effort, stage, artifact).)",
                                   do_clear_context, kContext);
}

}  // namespace vantrel::tools
