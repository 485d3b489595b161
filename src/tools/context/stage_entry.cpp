/*
 * Enters a stage for the current user context. move_context applies a context change under a
 * server-wide lock, clears and deregisters the previous session, then may call enter_stage.
 * enter_stage starts the agent-session registration, the stage's tasks and its input previews
 * together, and writes the new session id into the context only when registration succeeds.
 * fetch_effort_name_and_active_stage starts the effort's name and its active stage side by side,
 * each gated on having a token. A registration failure becomes a message on the entry rather than
 * an exception.
 */
#include "tools/context/stage_entry.hpp"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "api/efforts.hpp"
#include "api/tasks.hpp"
#include "core/log.hpp"
#include "serde/write.hpp"
#include "state/token_freshness.hpp"
#include "toolkit/together.hpp"
#include "toolkit/tool_call.hpp"
#include "tools/context/context_fallback.hpp"
#include "tools/efforts/stage_inputs.hpp"
#include "tools/sessions/agent_session_core.hpp"

namespace vantrel::tools {

using toolkit::ToolCall;
using toolkit::attempt;
using toolkit::start;

namespace {

// The log target used for the registration warning below.
constexpr std::string_view kContextTarget = "vantrel_tool::tools::context";

// Maps a registration failure kind to the text shown to the agent, with the backend error
// embedded. Other, and any value not listed, falls to the generic text after the switch.
std::string registration_message(RegisterFailure failure, const std::string& error) {
    switch (failure) {
        case RegisterFailure::StageNotActive: return fmt::format("{} (backend: {})", kStageNotActiveText, error);
        case RegisterFailure::Conflict:
            return fmt::format(
                "Session registration failed: {}. Class-routed tasks (waiting_for_agent) will not appear until a "
                "session is active. Call set_active_stage again to retry.",
                error);
        case RegisterFailure::Other: break;
    }
    return fmt::format(
        "Session registration failed for an unrecognised reason: {}. Class-routed tasks (waiting_for_agent) will not "
        "appear until a session is active. Retrying set_active_stage once is safe; if it persists, pick a different "
        "active stage (list_effort_stages) rather than retrying the same one.",
        error);
}

// The registration's outcome: the registration, or the message of its failure.
struct Registered {
    // enter_stage fills exactly one of these two fields.
    std::optional<AgentSessionRegistration> registration;
    std::optional<std::string> message;
};

}  // namespace

EffortNameAndStage fetch_effort_name_and_active_stage(const state::AppState& state, const api::Auth& auth,
                                                      const std::string& effort_id) {
    // Only the token's presence is checked; its validity is not.
    const bool signed_in = auth.token.has_value();
    // Both reads are started before either is awaited, so they can overlap.
    auto name = start([&] {
        return attempt<std::optional<std::string>>(
            signed_in, [&] { return api::api_get_effort(state.api_client, auth, effort_id).name; });
    });
    auto stage = start([&] {
        return attempt<std::optional<api::StageSummary>>(signed_in, [&] {
            return pick_active_stage(api::api_list_effort_stages(state.api_client, auth, effort_id));
        });
    });
    // value_or(std::nullopt) flattens both levels. A read not performed and an effort without a
    // name (or without an active stage) both yield nullopt.
    return {name.get().value_or(std::nullopt), stage.get().value_or(std::nullopt)};
}

// Lower-cases with the root locale, replaces each ASCII space with '-', and appends "-agent", so
// "Code Review" becomes "code-review-agent". Other whitespace is kept.
std::string session_label_for(std::string_view stage_name) {
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(stage_name.data(), static_cast<std::int32_t>(stage_name.size())));
    text.toLower(icu::Locale::getRoot());
    std::string label;
    text.toUTF8String(label);
    std::replace(label.begin(), label.end(), ' ', '-');
    return label + "-agent";
}

std::optional<StageEntry> move_context(ToolCall& call, const std::function<void(state::UserContext&)>& change,
                                       const std::optional<StageToEnter>& stage) {
    // The lock serializes context moves across the server, so the read and write below cannot
    // interleave with another move.
    std::lock_guard one_move_at_a_time(call.server().session_guard->context_move);
    const std::optional<std::string> previous =
        call.context().read([](const state::UserContext& c) { return c.active_session_id; });
    call.context().write([&](state::UserContext& c) {
        change(c);
        // The session id is cleared in the same write as the change, so the context never names
        // the session about to be deregistered.
        c.active_session_id.reset();
    });
    if (previous) deregister_session_best_effort(call.state(), *previous);
    // Without a stage, the call ends after the change and the deregistration.
    if (!stage) return std::nullopt;
    return enter_stage(call, *stage);
}

StageEntry enter_stage(ToolCall& call, const StageToEnter& stage) {
    state::AppState& state = call.state();
    // 1. The label.
    std::optional<std::string> label;
    // The label is set only for a named stage; otherwise registration gets no label.
    if (stage.stage_name) label = session_label_for(*stage.stage_name);
    // 2. The token; without one the reads are skipped.
    std::optional<std::string> token;
    // A token failure is swallowed. The task and input reads are then skipped, but registration is
    // still attempted.
    try {
        token = state::ensure_valid_token(state);
    } catch (const std::exception&) {
    }
    // 3. The workspace and the installation.
    const api::Auth auth{token, state.active_workspace_id.get()};
    const std::optional<std::string> installation_id =
        call.context().read([](const state::UserContext& c) { return c.installation_id; });

    // 4. Registration, tasks and inputs at the same time.
    auto registered = start([&]() -> Registered {
        // A stage that is not active skips registration and reports kStageNotActiveText.
        if (stage.not_active) return {std::nullopt, std::string(kStageNotActiveText)};
        RegisterAgentSessionInput input;
        input.session_label = label;
        input.effort_id = stage.effort_id;
        input.stage_id = stage.stage_id;
        input.force = true;
        input.installation_id = installation_id;
        try {
            return {register_agent_session_core(call.shared_state(), call.context(), call.server().session_id,
                                                std::move(input)),
                    std::nullopt};
        } catch (const std::exception& e) {
            std::string message = registration_message(classify_register_error(e), e.what());
            log::warn(kContextTarget, "Auto-registration of agent session failed", {{"error", e.what()}});
            return {std::nullopt, std::move(message)};
        }
    });
    auto tasks = start([&] {
        return attempt<std::vector<TaskView>>(token.has_value(), [&] {
            return collect_task_views(api::fetch_stage_tasks(state.api_client, auth, stage.stage_id));
        });
    });
    auto inputs = start([&] {
        // Input previews need both a token and an effort id; otherwise an empty list is returned.
        if (!token || !stage.effort_id) return std::vector<api::StageInputPreview>{};
        return fetch_stage_inputs_summary(state.api_client, auth, *stage.effort_id, stage.stage_id);
    });

    StageEntry entry;
    // All three results are awaited before returning, because the lambdas capture this function's
    // locals by reference.
    Registered outcome = registered.get();
    entry.tasks = tasks.get();
    entry.stage_inputs = inputs.get();
    // 5. The registration's outcome.
    if (outcome.registration) {
        entry.session_id = outcome.registration->session_id;
        entry.cloud_session_id = outcome.registration->cloud_session_id;
        // The session id is written back only on success, and the cleared id from move_context
        // stays otherwise.
        call.context().write([&](state::UserContext& c) { c.active_session_id = entry.session_id; });
        entry.pending_context = std::move(outcome.registration->pending_context);
    } else {
        entry.message = std::move(outcome.message);
    }
    return entry;
}

std::optional<NextAction> next_action_unless_work(const std::vector<TaskView>& tasks,
                                                  const std::optional<std::string>& session_id) {
    // Without tasks there is no next action.
    if (tasks.empty()) return std::nullopt;
    NextAction action = stage_next_action(tasks, session_id);
    // With no session, a "work" directive is dropped, but other directives are kept.
    if (!session_id && action.directive == "work") return std::nullopt;
    return action;
}

void serialize_stage_inputs_field(nlohmann::ordered_json& answer, const std::vector<api::StageInputPreview>& inputs) {
    // The previews are written under the key "stage_inputs", which kCreatedInstruction tells the
    // agent to read.
    serde::to_value(answer["stage_inputs"], inputs);
}

void serialize_context_handoff_item(nlohmann::ordered_json& answer,
                                    const std::vector<api::ContextHandoffItemView>& items) {
    // The handoff items are written under the key "pending_context", the same name as the entry
    // field enter_stage fills from registration.
    serde::to_value(answer["pending_context"], items);
}

}  // namespace vantrel::tools
