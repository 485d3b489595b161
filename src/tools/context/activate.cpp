// activate_effort: its input record, body and definition.

#include "tools/context/activate.hpp"

#include <optional>
#include <string>
#include <unordered_map>

#include "db/auth_store.hpp"
#include "db/recent_efforts.hpp"
#include "platform/unicode_text.hpp"
#include "serde/describe.hpp"
#include "state/token_freshness.hpp"
#include "toolkit/tool.hpp"
#include "tools/context/scoring.hpp"
#include "tools/context/stage_entry.hpp"

namespace vantrel {

namespace tools {

using state::ToolResult;
using toolkit::Answer;
using toolkit::ToolCall;
using toolkit::ToolError;
using toolkit::normalize_status_filter;
using toolkit::pretty;
using toolkit::put;

namespace {

struct ActivateEffortInput {
    std::optional<std::string> query;
    std::optional<std::string> effort_id;
    std::optional<std::string> status_filter;
};
inline auto describe(serde::of<ActivateEffortInput>) {
    return serde::record<ActivateEffortInput>(
        "ActivateEffortInput",
        serde::field("query", &ActivateEffortInput::query)
            .doc(R"(Natural-language description of the effort to activate.
Required when effort_id is not provided.
The tool scores all efforts by name and applies a confidence gate.)"),
        serde::field("effort_id", &ActivateEffortInput::effort_id)
            .doc(R"(Explicit effort ID to activate without scoring.
Use this after the user confirms a candidate from a disambiguation list.)"),
        serde::field("status_filter", &ActivateEffortInput::status_filter)
            .doc(R"(Optional status filter for the candidate search.
Accepted values: "active", "completed", "cancelled", "archived".
Ignored when effort_id is provided directly.)"));
}

// Resolves which effort to activate. An explicit effort_id skips listing and scoring. Otherwise
// the query is scored against the workspace's efforts, and either one effort is activated or
// candidates are returned for confirmation. Both activating paths pass name_and_score_always as
// false, so an absent name or score is left out of the answer.
ToolResult do_activate_effort(ToolCall& call, const ActivateEffortInput& input) {
    Answer answer = Answer::object();
    // 2. By id: nothing is listed or scored.
    if (input.effort_id) {
        answer["requires_confirmation"] = false;
        write_activation(answer, activate_chosen_effort(call, *input.effort_id, std::nullopt), false);
        return pretty(answer);
    }
    // 3. A query with something besides white space.
    if (!input.query || platform::trim_unicode(*input.query).empty())
        throw ToolError("Either query or effort_id must be provided.");
    // 4-8. The workspace's efforts.
    const api::Auth auth{state::ensure_valid_token(call.state()), call.state().active_workspace_id.get()};
    // An exception from ensure_valid_token is not caught here, unlike in activate_chosen_effort.
    // The status filter goes through normalize_status_filter before the listing.
    const std::vector<api::EffortSummary> efforts =
        api::api_list_efforts(call.state().api_client, auth, normalize_status_filter(input.status_filter));
    // An empty listing is an error, not a confirmation request, and it points to
    // find_or_create_effort.
    if (efforts.empty()) throw ToolError("No efforts found. Use find_or_create_effort to start a new one.");
    // 9. Scored and gated.
    GateDecision decision = select_candidate(build_effort_candidates(efforts, tokenize_for_match(*input.query)));
    // 10. Asking: nothing changes.
    if (decision.requires_confirmation) {
        // On the confirmation branch the user context is left as is; only candidates, an optional
        // reason and an instruction are returned.
        answer["requires_confirmation"] = true;
        const std::vector<EffortCandidate> candidates = effort_candidates(decision.candidates, efforts);
        // The candidates key is omitted when the gate ranks none.
        if (!candidates.empty()) put(answer, "candidates", candidates);
        if (decision.reason) put(answer, "reason", *decision.reason);
        answer["instruction"] =
            "Present these effort candidates to the user. After the user confirms, call activate_effort again with the "
            "chosen effort_id.";
        return pretty(answer);
    }
    // 11. Selected: only its id and score are carried over.
    answer["requires_confirmation"] = false;
    // Passing auth lets activate_chosen_effort reuse this token and workspace instead of fetching
    // them a second time.
    write_activation(answer, activate_chosen_effort(call, decision.selected->id, decision.selected->score, auth), false);
    return pretty(answer);
}

}  // namespace

// Pairs each ranked candidate with its effort's status, matched by id, and keeps the rank order.
// If two efforts share an id, the later status wins. An id not among the efforts gets no status,
// because operator[] inserts an empty optional. Example: ranked [b, a] with efforts a:"active" and
// b having no status gives b with no status, then a with "active".
std::vector<EffortCandidate> effort_candidates(const std::vector<ScoredCandidate>& ranked,
                                               const std::vector<api::EffortSummary>& efforts) {
    std::unordered_map<std::string, std::optional<std::string>> status_of;
    for (const auto& effort : efforts) status_of[effort.id] = effort.status;
    std::vector<EffortCandidate> out;
    out.reserve(ranked.size());
    for (const auto& c : ranked) out.push_back(EffortCandidate{c.rank, c.id, c.name, c.score, status_of[c.id]});
    return out;
}

// Moves the user context onto one effort and enters its latest active stage, then records the
// access and gathers the facts that write_activation emits. selected_score is nullopt for an
// explicit id and the gate's score otherwise.
EffortActivation activate_chosen_effort(ToolCall& call, const std::string& effort_id,
                                        std::optional<float> selected_score, const std::optional<api::Auth>& auth) {
    state::AppState& state = call.state();
    // 1-2. The token (a failure only means no reads) and the workspace, unless the caller holds them.
    api::Auth used;
    if (auth) {
        used = *auth;
    } else {
        // Without a caller's auth, a token failure is swallowed and the default-constructed token
        // is kept, so activation goes on regardless.
        try {
            used.token = state::ensure_valid_token(state);
        } catch (const std::exception&) {
        }
        used.workspace_id = state.active_workspace_id.get();
    }
    // 3. The name and the latest active stage.
    EffortNameAndStage found = fetch_effort_name_and_active_stage(state, used, effort_id);

    // 4-6, 8-9. The context moves to the effort and its stage, which is then entered.
    std::optional<StageToEnter> stage;
    // A stage is entered only when the effort has an active stage; otherwise stage stays empty and
    // the context's stage fields are cleared.
    if (found.stage) stage = StageToEnter{effort_id, found.stage->id, found.stage->stage_name, false};
    const std::optional<StageEntry> entry = move_context(
        call,
        [&](state::UserContext& c) {
            c.active_effort_id = effort_id;
            c.active_effort_name = found.effort_name;
            c.active_artifact_id.reset();
            c.active_artifact_name.reset();
            c.selection_confidence = selected_score;
            c.active_stage_id = stage ? std::optional(stage->stage_id) : std::nullopt;
            c.active_stage_name = stage ? stage->stage_name : std::nullopt;
            // Selection candidates are replaced by this one effort, with an empty name when none
            // was found.
            c.selection_candidates = {api::CandidateSummary{effort_id, found.effort_name.value_or("")}};
        },
        stage);

    // 7. Recently used efforts, in the active workspace only; every failure is skipped silently.
    if (used.workspace_id) {
        // Runs under the database lock. When no user email is read, nothing is recorded.
        state.db.lock([&](db::Connection& connection) {
            try {
                if (auto email = db::read_user_email(connection))
                    db::record_effort_access(connection, *used.workspace_id, *email, effort_id, found.effort_name);
            } catch (const std::exception&) {
            }
        });
    }

    // 10-12. The facts.
    EffortActivation activation;
    activation.active_effort_id = effort_id;
    activation.effort_name = found.effort_name;
    activation.selected_score = selected_score;
    // The cleared list mirrors the lambda above: with a stage only the artifact is cleared, and
    // without one the stage is cleared too.
    activation.cleared = stage ? std::vector<std::string>{"active_artifact_id"}
                               : std::vector<std::string>{"active_stage_id", "active_artifact_id"};
    activation.instruction = std::string(kEffortActivated);
    if (stage) {
        activation.active_stage_id = stage->stage_id;
        activation.stage_name = stage->stage_name;
    }
    if (entry) {
        activation.session_id = entry->session_id;
        activation.pending_context = entry->pending_context;
        activation.tasks = entry->tasks;
        // next_action is derived only when the entry carries tasks, from those tasks and the cloud
        // session id.
        if (entry->tasks) activation.next_action = next_action_unless_work(*entry->tasks, entry->cloud_session_id);
        activation.stage_inputs = entry->stage_inputs;
        // The entry's message is passed on as the activation's error.
        activation.error = entry->message;
    }
    return activation;
}

// Writes the activation into the answer in a fixed call order. When name_and_score_always is true,
// effort_name and selected_score are written even when they are empty. between, when given, adds
// one caller-chosen key right after cleared. Empty pending_context and stage_inputs are skipped,
// as are absent optionals other than name and score.
void write_activation(Answer& answer, const EffortActivation& a, bool name_and_score_always,
                      const std::pair<std::string, Answer>* between) {
    put(answer, "active_effort_id", a.active_effort_id);
    if (name_and_score_always || a.effort_name) put(answer, "effort_name", a.effort_name);
    if (name_and_score_always || a.selected_score) put(answer, "selected_score", a.selected_score);
    put(answer, "cleared", a.cleared);
    if (between) answer[between->first] = between->second;
    if (a.active_stage_id) put(answer, "active_stage_id", *a.active_stage_id);
    if (a.stage_name) put(answer, "stage_name", *a.stage_name);
    if (a.session_id) put(answer, "session_id", *a.session_id);
    if (!a.pending_context.empty()) serialize_context_handoff_item(answer, a.pending_context);
    if (a.tasks) serialize_tasks_field(answer, a.tasks);
    if (a.next_action) serialize_next_action_entry(answer, a.next_action);
    if (!a.stage_inputs.empty()) serialize_stage_inputs_field(answer, a.stage_inputs);
    put(answer, "instruction", a.instruction);
    if (a.error) put(answer, "error", *a.error);
}

}  // namespace tools

// Files activate_effort under the activate module, with session_in_span set and effort_id listed
// in ids.
state::ToolEntry tools::activate_effort_tool() {
    return tool<ActivateEffortInput>(
        "activate_effort",
        R"(Find and activate an effort from a natural-language description. Pass query to score all efforts by name match and apply a confidence gate. When confident, activates the effort and lands the agent in the latest active stage (registers a session, fetches the task list). When uncertain, returns a ranked candidate list — confirm with the user and call activate_effort again with effort_id. Pass effort_id directly to skip scoring after user confirmation. Read stage_inputs (upstream canonical, with a content preview) and check the `tasks` field before starting any work.)",
        do_activate_effort, {.module = "activate", .session_in_span = true, .ids = {"effort_id"}});
}

}  // namespace vantrel
