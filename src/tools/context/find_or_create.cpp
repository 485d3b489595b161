// find_or_create_effort: its input record, body and definition.

#include "tools/context/find_or_create.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "api/categories.hpp"
#include "api/efforts.hpp"
#include "api/shared_records.hpp"
#include "platform/unicode_text.hpp"
#include "serde/describe.hpp"
#include "state/token_freshness.hpp"
#include "toolkit/answer.hpp"
#include "toolkit/tool.hpp"
#include "tools/context/activate.hpp"
#include "tools/context/scoring.hpp"

namespace vantrel {

namespace tools {

using api::Confidence;
using state::ToolResult;
using toolkit::Answer;
using toolkit::ToolCall;
using toolkit::ToolError;
using toolkit::normalize_status_filter;
using toolkit::pretty;
using toolkit::put;

namespace {

// The tool's arguments. query is trimmed and must be non-empty afterwards. category_confidence is
// read only when proposed_category is set, and absent counts as Low. effort_name falls back to the
// trimmed query. status_filter goes through normalize_status_filter before the effort search.
struct FindOrCreateEffortInput {
    std::string query;
    std::optional<api::CategoryType> proposed_category;
    std::optional<Confidence> category_confidence;
    std::optional<std::string> effort_name;
    std::optional<std::string> status_filter;
};
// The field names here are the argument names callers send, and each doc string is that argument's
// description in the record's schema.
inline auto describe(serde::of<FindOrCreateEffortInput>) {
    return serde::record<FindOrCreateEffortInput>(
        "FindOrCreateEffortInput",
        serde::field("query", &FindOrCreateEffortInput::query)
            .doc(R"(Natural-language description of the work, used to find an existing effort.)"),
        serde::field("proposed_category", &FindOrCreateEffortInput::proposed_category)
            .doc(R"(When no existing effort matches, the category you infer this work to be —
the flow it should run. One of:
  feature     — a new capability.
  bugfix      — fix broken behavior.
  improvement — enhance something that already exists.
  spike       — a timeboxed investigation/exploration.
  prototype   — a throwaway proof of concept.
Omit when you cannot tell; the tool then returns all five for the user.)"),
        serde::field("category_confidence", &FindOrCreateEffortInput::category_confidence)
            .doc(R"(How confident you are in `proposed_category`:
  high   — the tool creates the effort immediately (you can correct it after).
  medium — the tool proposes the one category and waits for confirmation.
  low    — the tool returns all five categories for the user to pick.
Omit (or pass low) when unsure. Ignored if `proposed_category` is omitted.)"),
        serde::field("effort_name", &FindOrCreateEffortInput::effort_name)
            .doc(R"(Optional name for the new effort (used on the high-confidence auto-create
path). Defaults to the query text when omitted.)"),
        serde::field("status_filter", &FindOrCreateEffortInput::status_filter)
            .doc(R"(Optional status filter for the existing-effort search.
Accepted values: "active", "completed", "cancelled", "archived".)"));
}

// One category as the user is shown it.
struct CategoryOption {
    // Every option in this file is built by category_option_from_flow_view, which always sets this
    // field, so the default only shows in a default-constructed value.
    api::CategoryType category_type = api::CategoryType::Feature;
    std::string display_label;
    std::string source;  // "user" or "workspace"
    bool ready = false;  // the flow has a published version, so an effort can start against it
    std::optional<std::vector<std::string>> required_link_labels;  // absent when the flow declares none
};
// With skip_if_absent, an option without link labels has no required_link_labels member at all.
inline auto describe(serde::of<CategoryOption>) {
    return serde::record<CategoryOption>(
        "CategoryOption",
        serde::field("category_type", &CategoryOption::category_type),
        serde::field("display_label", &CategoryOption::display_label),
        serde::field("source", &CategoryOption::source),
        serde::field("ready", &CategoryOption::ready),
        serde::field("required_link_labels", &CategoryOption::required_link_labels).skip_if_absent());
}

// This replaces the activation's instruction only on the high-confidence auto-create path, not
// when an existing effort is activated.
constexpr std::string_view kCreatedInstruction =
    "Effort created and activated. The `created_category` field shows which category it was started against — if "
    "that's wrong, cancel and re-create. Read `stage_inputs` (upstream canonical, if present) and check the `tasks` "
    "field before starting any work.";

// source is "workspace" only for CategoryFlowSource::Workspace; every other source value becomes
// "user". ready is just whether a latest published version number exists.
CategoryOption category_option_from_flow_view(const api::ResolvedCategoryFlow& flow) {
    CategoryOption option{flow.category_type, flow.display_label,
                          flow.source == api::CategoryFlowSource::Workspace ? "workspace" : "user",
                          flow.latest_published_version_number.has_value(), std::nullopt};
    // The list is left absent rather than empty when the flow has no link inputs, so a present
    // list always holds at least one label. decide_category_outcome blocks auto-create on its
    // presence alone.
    if (!flow.link_inputs.empty()) {
        option.required_link_labels.emplace();
        for (const auto& input : flow.link_inputs) option.required_link_labels->push_back(input.label);
    }
    return option;
}

// Builds the outcome "category_proposal", which holds one option plus an instruction chosen by the
// caller. It serves medium confidence and every high-confidence case that cannot create the
// effort.
Answer build_category_proposal(const std::string& query, const api::ResolvedCategoryFlow& flow,
                               std::string_view instruction) {
    Answer answer = Answer::object();
    answer["outcome"] = "category_proposal";
    put(answer, "query", query);
    put(answer, "proposed", category_option_from_flow_view(flow));
    put(answer, "instruction", std::string(instruction));
    return answer;
}

// The options follow the order of flows. The reason is nullopt when no category was given at all.
Answer build_category_selection(const std::string& query, const std::vector<api::ResolvedCategoryFlow>& flows,
                                const std::optional<std::string>& reason) {
    std::vector<CategoryOption> options;
    for (const auto& flow : flows) options.push_back(category_option_from_flow_view(flow));
    Answer answer = Answer::object();
    answer["outcome"] = "category_selection";
    put(answer, "query", query);
    put(answer, "candidates", options);
    put(answer, "reason", reason);
    // The instruction is the same whatever the reason was.
    answer["instruction"] =
        "Present these category options to the user. After they pick one, call find_or_create_effort again with "
        "proposed_category set and category_confidence=\"high\", or call create_effort(category_type=...) directly.";
    return answer;
}

// The outcome "activated": an existing effort selected by the gate, or a created one.
Answer activated(const EffortActivation& activation, const std::optional<CategoryOption>& created) {
    Answer answer = Answer::object();
    answer["outcome"] = "activated";
    if (created) {
        // The created option is serialized first and handed to write_activation as an extra named
        // member. Only created efforts carry created_category.
        std::pair<std::string, Answer> member{"created_category", Answer()};
        serde::to_value(member.second, *created);
        write_activation(answer, activation, true, &member);
    } else {
        write_activation(answer, activation, true);
    }
    return answer;
}

// When no existing effort matched: the agent's category and its confidence turned into a
// creation, a proposal or the list of categories.
Answer decide_category_outcome(ToolCall& call, const std::string& query, const FindOrCreateEffortInput& input,
                               const api::Auth& auth, bool search_failed) {
    // 1-2. The user's category flows.
    const std::vector<api::ResolvedCategoryFlow> flows = api::list_my_categories_request(call.state().api_client, auth);
    // This check comes before any category or confidence test, so an empty flow list is an error
    // even when no category was proposed.
    if (flows.empty()) {
        throw ToolError(
            "No category flows are available in this workspace. A fresh workspace is seeded with five; if you see "
            "this, the workspace may not be fully initialized — check the Vantrel web UI.");
    }
    // 3-4. No category, or too little confidence in it: every category.
    if (!input.proposed_category) return build_category_selection(query, flows, std::nullopt);
    // With a category but no confidence, the call falls to Low and lists every category, the same
    // as giving no category.
    const Confidence confidence = input.category_confidence.value_or(Confidence::Low);
    if (confidence == Confidence::Low)
        return build_category_selection(query, flows, "Low confidence in the inferred category — let the user pick.");
    // 5. The first flow of the category.
    const api::ResolvedCategoryFlow* flow = nullptr;
    // The first flow of the category in list order wins, and later flows of that category are
    // ignored.
    for (const auto& f : flows) {
        if (f.category_type == *input.proposed_category) {
            flow = &f;
            break;
        }
    }
    // An unknown category falls back to the full list, with a reason naming the category.
    if (!flow) {
        return build_category_selection(
            query, flows,
            fmt::format("Category '{}' was not found among the workspace's category flows.",
                        api::category_type_text(*input.proposed_category)));
    }
    // 6. Medium: proposed whatever the flow's state.
    if (confidence == Confidence::Medium) {
        // Medium confidence proposes the flow even when it is not ready or needs link inputs.
        // Those checks apply only to high confidence.
        return build_category_proposal(
            query, *flow,
            "Confirm with the user that this is the right category, then call create_effort(category_type=...), or "
            "re-call find_or_create_effort with category_confidence=\"high\" to create it now.");
    }
    // 7. High: created only when nothing stands in the way.
    const CategoryOption option = category_option_from_flow_view(*flow);
    // The high-confidence blockers are tested in order: not published, link inputs, then failed
    // search. The first that holds picks the instruction, so a flow that is unpublished and also
    // needs links gets the publish message.
    if (!option.ready) {
        return build_category_proposal(
            query, *flow,
            "The resolved flow for this category has no published version yet, so an effort cannot start against it. "
            "Tell the user to publish a version first (or pick a different category).");
    }
    if (option.required_link_labels) {
        return build_category_proposal(
            query, *flow,
            fmt::format("This category's flow requires cross-effort link inputs ({}) that must be resolved when "
                        "creating the effort. Gather a source for each label from the user, then call "
                        "create_effort(category_type=…, link_resolutions=[…]).",
                        fmt::join(*option.required_link_labels, ", ")));
    }
    // A failed search left efforts empty, so matching was skipped and a duplicate may exist. This
    // is the only place search_failed is read.
    if (search_failed) {
        return build_category_proposal(
            query, *flow,
            "Could not search existing efforts (the list request failed), so a duplicate may already exist. Confirm "
            "with the user before creating, then call create_effort(category_type=...).");
    }
    // Only the category and name are sent. value_or keeps a given effort_name even when it is
    // empty, falling back to the trimmed query only when absent.
    api::CreateEffortBody body;
    body.category_type = *input.proposed_category;
    body.name = input.effort_name.value_or(query);
    // A creation failure is not caught here, so no effort is activated and the exception leaves
    // the tool handler.
    const api::Effort created = api::api_create_effort(call.state().api_client, auth, body);
    // 8. The created effort, activated.
    EffortActivation activation = activate_chosen_effort(call, created.id, std::nullopt, auth);
    activation.instruction = std::string(kCreatedInstruction);
    return activated(activation, option);
}

// The path is: trim, then token, then effort search, then the gate over positive matches, and
// otherwise the category step. Every returned answer is pretty-printed.
ToolResult do_find_or_create(ToolCall& call, const FindOrCreateEffortInput& input) {
    // 2. The query, trimmed from here on.
    const std::string query = platform::trim_unicode(input.query);
    // A whitespace-only query fails here, before any token or backend request.
    if (query.empty()) throw ToolError("query must not be empty");
    // 3-4. The token and workspace serve every request of the call.
    const api::Auth auth{state::ensure_valid_token(call.state()), call.state().active_workspace_id.get()};
    // 5-7. The existing efforts; a failed search only counts as one.
    const std::vector<std::string> tokens = tokenize_for_match(query);
    bool search_failed = false;
    std::vector<api::EffortSummary> efforts;
    // Any std::exception from the list request is swallowed. efforts stays empty, so control goes
    // straight to the category step with search_failed set.
    try {
        efforts = api::api_list_efforts(call.state().api_client, auth, normalize_status_filter(input.status_filter));
    } catch (const std::exception&) {
        search_failed = true;
    }
    // 8-10. A match is gated; no match at all goes to the categories.
    if (!efforts.empty()) {
        std::vector<ScoredCandidate> candidates = build_effort_candidates(efforts, tokens);
        // When every score is 0 the gate is never consulted, so even a lone unmatched effort,
        // which select_candidate would pick, leads to the category step. Example: "fix login"
        // against an effort named "billing export".
        const bool any_match = std::any_of(candidates.begin(), candidates.end(),
                                           [](const ScoredCandidate& c) { return c.score > 0.0F; });
        if (any_match) {
            GateDecision decision = select_candidate(std::move(candidates));
            // The disambiguation lists the gate's ranked candidates, mapped through
            // effort_candidates against the full effort list.
            if (decision.requires_confirmation) {
                Answer answer = Answer::object();
                answer["outcome"] = "effort_disambiguation";
                put(answer, "candidates", effort_candidates(decision.candidates, efforts));
                put(answer, "reason", decision.reason);
                answer["instruction"] =
                    "These existing efforts match your description. Confirm with the user which one to open, then "
                    "call activate_effort(effort_id=\"<chosen-id>\"). To create a new effort instead, re-call "
                    "find_or_create_effort with a more specific query.";
                return pretty(answer);
            }
            // any_match guarantees the gate a non-empty list, and on such a list every path that
            // does not ask for confirmation sets selected.
            return pretty(
                activated(activate_chosen_effort(call, decision.selected->id, decision.selected->score, auth),
                          std::nullopt));
        }
    }
    // 11. The category step.
    return pretty(decide_category_outcome(call, query, input, auth, search_failed));
}

}  // namespace
}  // namespace tools

// Registers the tool under the name find_or_create_effort with its description, handler and span
// settings. The span records the query field.
state::ToolEntry tools::find_or_create_effort_tool() {
    return tool<FindOrCreateEffortInput>(
        "find_or_create_effort",
        R"(Find an existing effort or start a new one from a natural-language description. First scores existing efforts — a confident match is activated, an ambiguous one returns candidates to confirm. If no effort matches, this creates one for a category of work: infer the category from the query (feature, bugfix, improvement, spike, or prototype), set proposed_category, and report category_confidence — high creates and activates the effort immediately (echoed back so you can correct it), medium proposes the one category to confirm, low or omitted returns all five for the user to pick. The category resolves to the user's flow (their fork if any, else the workspace default). Use this as the entry point whenever the user describes work that may or may not already exist.)",
        do_find_or_create,
        {.module = "find_or_create", .span = "do_find_or_create", .span_fields = {{"query"}}, .session_in_span = true});
}

}  // namespace vantrel
