// The review tools: input records, published definitions and bodies.

#include "tools/review/review.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "api/efforts.hpp"
#include "api/platform_refs.hpp"
#include "api/review.hpp"
#include "serde/describe.hpp"
#include "toolkit/answer.hpp"
#include "toolkit/backend_auth.hpp"
#include "toolkit/tool.hpp"
#include "tools/context/context_fallback.hpp"
#include "tools/context/scoring.hpp"
#include "tools/review/branch_match.hpp"

namespace vantrel {

// ---- find_effort_for_branch -----------------------------------------------------------------

namespace tools {

using state::ToolEntry;
using state::ToolResult;
using toolkit::ToolCall;
using toolkit::backend_auth;
using toolkit::pretty;
using toolkit::tool;

namespace {
// The caller has to supply `branch_url` even when `effort_id` is given. In that case `find_effort`
// returns the named effort before it looks at the URL at all.
struct FindEffortForBranchInput {
    std::string branch_url;
    std::optional<std::string> effort_id;
};
inline auto describe(serde::of<FindEffortForBranchInput>) {
    return serde::record<FindEffortForBranchInput>(
        "FindEffortForBranchInput",
        serde::field("branch_url", &FindEffortForBranchInput::branch_url)
            .doc(R"(Full GitHub branch URL, e.g.
"https://github.com/org/repo/tree/feature/add-payment".
The tool first attempts an exact ref match, then falls back to
name-based scoring with branch preprocessing.)"),
        serde::field("effort_id", &FindEffortForBranchInput::effort_id)
            .doc(R"(Explicit effort ID — skip scoring and return this directly.
Use this after the user confirms a candidate from a disambiguation list.)"));
}

// `requires_confirmation` is true in every outcome that does not resolve a single effort.
// `matched` is set only when one does resolve, and `instruction` is always filled.
struct FindEffortForBranchOutput {
    bool requires_confirmation = false;
    std::optional<BranchMatch> matched;
    std::optional<std::vector<BranchMatch>> candidates;  // left out when there are none
    std::optional<std::string> reason;
    std::string instruction;
};
// The three optional fields use `skip_if_absent`, so an unset value is left out of the answer
// rather than written as null. `requires_confirmation` and `instruction` are always present.
inline auto describe(serde::of<FindEffortForBranchOutput>) {
    return serde::record<FindEffortForBranchOutput>(
        "FindEffortForBranchOutput",
        serde::field("requires_confirmation", &FindEffortForBranchOutput::requires_confirmation),
        serde::field("matched", &FindEffortForBranchOutput::matched).skip_if_absent(),
        serde::field("candidates", &FindEffortForBranchOutput::candidates).skip_if_absent(),
        serde::field("reason", &FindEffortForBranchOutput::reason).skip_if_absent(),
        serde::field("instruction", &FindEffortForBranchOutput::instruction));
}

constexpr std::string_view kExampleBranchUrl = "https://github.com/org/repo/tree/branch-name";
// Used as the whole instruction for several stored matches. In the name fallback, a suggestion to
// call link_branch_to_effort is appended to it.
constexpr std::string_view kAskUserToConfirm =
    "Ask the user to identify the correct effort, then call find_effort_for_branch again with effort_id set to the "
    "confirmed ID.";

// Turns an empty candidate list into nullopt so that `candidates` is left out of the answer rather
// than sent as an empty array. A non-empty list passes through unchanged.
std::optional<std::vector<BranchMatch>> unless_empty(std::vector<BranchMatch> rows) {
    if (rows.empty()) return std::nullopt;
    return rows;
}

// Tags the row "exact_ref" and keeps the backend's confidence and stage id. The same mapping
// serves both the single stored match and each row of several.
BranchMatch stored_ref_match(const api::EffortRefMatch& match) {
    return BranchMatch{match.effort_id, match.effort_name, "exact_ref", match.confidence, match.stage_id};
}

// The fallback when no stored reference names the branch: its name against the active efforts.
FindEffortForBranchOutput match_by_name(const api::ApiClient& client, const api::Auth& auth,
                                        const std::string& branch_url) {
    // The steps run in a fixed order: branch name from the URL, then normalization of that name,
    // then tokens for scoring. The tokens are worked out once and reused for every effort.
    const std::vector<std::string> branch_tokens =
        tokenize_for_match(normalize_branch_name(branch_name_from_url(branch_url)));
    // Only efforts listed with the "active" filter are scored, so efforts in any other state are
    // never candidates.
    const std::vector<api::EffortSummary> efforts = api::api_list_efforts(client, auth, std::string("active"));
    // With nothing to score, the answer asks for confirmation with a reason but without a
    // candidate list. `decide_branch_match` is never called.
    if (efforts.empty()) {
        return {.requires_confirmation = true,
                .reason = "No active efforts found.",
                .instruction = "No active efforts exist in the current workspace. Create one first or check the "
                               "workspace context."};
    }
    // The decision either accepts one match or supplies ranked rows together with a reason for
    // rejecting them.
    BranchDecision decision = decide_branch_match(build_branch_candidates(efforts, branch_tokens));
    if (decision.accepted) {
        // `requires_confirmation` keeps its default of false here, because a name-similarity match
        // counts as resolved.
        return {.matched = std::move(decision.accepted),
                .instruction = "Effort matched by name similarity. If this seems wrong, call find_effort_for_branch "
                               "again with the explicit effort_id. Call get_review_package to fetch review context."};
    }
    // When no match is accepted, the rows become candidates, or the field is left out when there
    // are none, and the backend's reason is passed on.
    return {.requires_confirmation = true,
            .candidates = unless_empty(std::move(decision.rows)),
            .reason = std::move(decision.reason),
            .instruction = std::string(kAskUserToConfirm) +
                           " Alternatively, call link_branch_to_effort to create the association."};
}

// Tries four resolutions in order and returns at the first that applies: an explicit id, a
// URL-shape check, a stored platform reference for the exact URL, and then name scoring. Errors
// thrown by the API calls are not caught here, so they propagate to the tool call.
FindEffortForBranchOutput find_effort(ToolCall& call, const FindEffortForBranchInput& input) {
    const api::Auth auth = backend_auth(call.state());
    const api::ApiClient& client = call.state().api_client;
    // 1. An effort named by the caller.
    if (input.effort_id) {
        // A missing effort name becomes an empty string. Match kind "direct" carries no confidence
        // and no stage.
        const api::Effort effort = api::api_get_effort(client, auth, *input.effort_id);
        return {.matched = BranchMatch{effort.id, effort.name.value_or(""), "direct", std::nullopt, std::nullopt},
                .instruction = "Effort resolved directly from the provided ID."};
    }
    // 2. Not a branch URL at all.
    if (input.branch_url.find("/tree/") == std::string::npos) {
        return {.requires_confirmation = true,
                .reason = fmt::format("branch_url does not contain '/tree/' — expected a GitHub branch URL like '{}', "
                                      "got: '{}'",
                                      kExampleBranchUrl, input.branch_url),
                .instruction = fmt::format("Provide a full GitHub branch URL in the format '{}'.", kExampleBranchUrl)};
    }
    // 3. A platform reference stored for exactly this URL.
    const api::FindEffortByRefResponse stored = api::api_find_effort_by_ref(client, auth, input.branch_url);
    // Exactly one stored reference resolves the branch without asking the user.
    if (stored.matches.size() == 1) {
        return {.matched = stored_ref_match(stored.matches.front()),
                .instruction = "Effort matched by stored platform reference. Call get_review_package with the "
                               "returned effort_id to fetch review context."};
    }
    // With several stored references, every one becomes a candidate in the order the backend
    // returned them. With zero, control falls through to name scoring.
    if (stored.matches.size() > 1) {
        std::vector<BranchMatch> rows;
        std::transform(stored.matches.begin(), stored.matches.end(), std::back_inserter(rows), stored_ref_match);
        return {.requires_confirmation = true,
                .candidates = std::move(rows),
                .reason = fmt::format("Multiple efforts share a platform_ref for '{}'. This usually means the same "
                                      "branch URL was linked to more than one effort.",
                                      input.branch_url),
                .instruction = std::string(kAskUserToConfirm)};
    }
    // 4. The branch's name against the active efforts.
    return match_by_name(client, auth, input.branch_url);
}

// `pretty` turns the structured output into the tool's result, so every branch of `find_effort`
// produces the same answer shape.
ToolResult do_find_effort_for_branch(ToolCall& call, const FindEffortForBranchInput& input) {
    return pretty(find_effort(call, input));
}
}  // namespace

// Registered under the "review" module with the input schema from `describe`. `branch_url` and
// `effort_id` are named in the tool's options.
ToolEntry find_effort_for_branch_tool() {
    return tool<FindEffortForBranchInput>(
        "find_effort_for_branch",
        R"(Given a GitHub branch URL, locate the Vantrel effort that owns it. First tries an exact platform-ref match stored in Vantrel; if none exists, falls back to name-based scoring with branch-name preprocessing (strips git prefixes, Jira ticket tokens) against active efforts. When confident, returns the matched effort. When ambiguous, returns ranked candidates for the user to confirm.)",
        do_find_effort_for_branch, {.module = "review", .span_fields = {{"branch_url"}}, .ids = {"effort_id"}});
}

// ---- get_review_package ---------------------------------------------------------------------

namespace {
struct GetReviewPackageInput {
    std::optional<std::string> effort_id;
    std::optional<std::string> stages;
};
inline auto describe(serde::of<GetReviewPackageInput>) {
    return serde::record<GetReviewPackageInput>(
        "GetReviewPackageInput",
        serde::field("effort_id", &GetReviewPackageInput::effort_id)
            .doc(R"(ID of the effort to fetch review context for.
Omit to use the active effort from context.)"),
        serde::field("stages", &GetReviewPackageInput::stages)
            .doc(R"(Comma-separated stage names to include (e.g. "Discovery,Design").
Omit to include all stages that have a published canonical artifact.)"));
}

// `resolve_effort_id` takes the given id or falls back to the working context. `stages` is
// forwarded unparsed as the comma-separated string.
ToolResult do_get_review_package(ToolCall& call, const GetReviewPackageInput& input) {
    const api::Auth auth = backend_auth(call.state());
    const std::string effort_id = resolve_effort_id(call.context(), input.effort_id);
    return pretty(api::api_get_review_package(call.state().api_client, auth, effort_id, input.stages));
}
}  // namespace

ToolEntry get_review_package_tool() {
    return tool<GetReviewPackageInput>(
        "get_review_package",
        R"(Fetch the review context package for an effort. Returns each stage's published canonical artifact (raw content) along with the originating task metadata (title, flow ID). Use this to build AI review context before writing PR review comments.)",
        do_get_review_package, {.module = "review", .ids = {"effort_id"}});
}

// ---- link_branch_to_effort ------------------------------------------------------------------

namespace {
// When `effort_id` or `stage_id` is omitted, it is filled from the active context by
// `resolve_effort_and_stage`.
struct LinkBranchToEffortInput {
    std::string branch_url;
    std::optional<std::string> effort_id;
    std::optional<std::string> stage_id;
};
inline auto describe(serde::of<LinkBranchToEffortInput>) {
    return serde::record<LinkBranchToEffortInput>(
        "LinkBranchToEffortInput",
        serde::field("branch_url", &LinkBranchToEffortInput::branch_url)
            .doc(R"(Full GitHub branch URL, e.g.
"https://github.com/org/repo/tree/feature/add-payment".)"),
        serde::field("effort_id", &LinkBranchToEffortInput::effort_id)
            .doc(R"(Effort ID to link the branch to. Omit to use the active effort.)"),
        serde::field("stage_id", &LinkBranchToEffortInput::stage_id)
            .doc(R"(Stage ID to attach the branch ref to.
Omit to use the active stage.)"));
}

// Echoes the resolved ids and the URL next to the id of the created artifact, so the caller sees
// which stage received the link.
struct LinkBranchToEffortOutput {
    std::string artifact_id;
    std::string effort_id;
    std::string stage_id;
    std::string branch_url;
    std::string instruction;
};
inline auto describe(serde::of<LinkBranchToEffortOutput>) {
    return serde::record<LinkBranchToEffortOutput>(
        "LinkBranchToEffortOutput", serde::field("artifact_id", &LinkBranchToEffortOutput::artifact_id),
        serde::field("effort_id", &LinkBranchToEffortOutput::effort_id),
        serde::field("stage_id", &LinkBranchToEffortOutput::stage_id),
        serde::field("branch_url", &LinkBranchToEffortOutput::branch_url),
        serde::field("instruction", &LinkBranchToEffortOutput::instruction));
}

ToolResult do_link_branch_to_effort(ToolCall& call, const LinkBranchToEffortInput& input) {
    const api::Auth auth = backend_auth(call.state());
    // Both ids are resolved before the link call, so a failure to resolve either one stops the
    // tool before anything is created.
    auto ids = resolve_effort_and_stage(call.state(), call.context(), input.effort_id, input.stage_id);
    // The platform is fixed to "github" whatever the URL's host. The URL is sent exactly as given.
    const api::Artifact artifact = api::api_link_platform_ref(call.state().api_client, auth, ids.effort_id,
                                                              ids.stage_id, input.branch_url, "github", false);
    return pretty(LinkBranchToEffortOutput{
        artifact.id, std::move(ids.effort_id), std::move(ids.stage_id), input.branch_url,
        "Branch URL linked as a platform reference. Future calls to find_effort_for_branch with this URL will resolve "
        "directly."});
}
}  // namespace

ToolEntry link_branch_to_effort_tool() {
    return tool<LinkBranchToEffortInput>(
        "link_branch_to_effort",
        R"(Attach a GitHub branch URL to a Vantrel effort stage as a platform reference. Creates a platform_ref artifact that permanently links the branch to the effort stage so that find_effort_for_branch can resolve it by exact URL in future. Call this once when a PR is opened against an effort that has no branch ref yet.)",
        do_link_branch_to_effort,
        {.module = "review", .span_fields = {{"branch_url"}}, .ids = {"effort_id", "stage_id"}});
}

// ---- list_pending_artifact_reviews ----------------------------------------------------------

namespace {
struct ListPendingArtifactReviewsInput {
    std::optional<std::uint32_t> limit;
};
inline auto describe(serde::of<ListPendingArtifactReviewsInput>) {
    return serde::record<ListPendingArtifactReviewsInput>(
        "ListPendingArtifactReviewsInput",
        serde::field("limit", &ListPendingArtifactReviewsInput::limit)
            .doc(R"(Maximum number of results to return (default 20, max 100).)"));
}

struct PendingReviewEntry {
    std::string artifact_id;
    std::string artifact_name;
    std::string artifact_kind;
    std::string stage_id;
    std::optional<std::string> effort_id;
    std::optional<std::string> review_requested_at;
};
inline auto describe(serde::of<PendingReviewEntry>) {
    return serde::record<PendingReviewEntry>(
        "PendingReviewEntry", serde::field("artifact_id", &PendingReviewEntry::artifact_id),
        serde::field("artifact_name", &PendingReviewEntry::artifact_name),
        serde::field("artifact_kind", &PendingReviewEntry::artifact_kind),
        serde::field("stage_id", &PendingReviewEntry::stage_id),
        serde::field("effort_id", &PendingReviewEntry::effort_id),
        serde::field("review_requested_at", &PendingReviewEntry::review_requested_at));
}

struct PendingReviewsOutput {
    std::vector<PendingReviewEntry> pending_reviews;
    // Counts every pending record fetched, before the limit is applied. For example, 35 pending
    // with limit 20 gives 20 entries and a total of 35.
    std::uint64_t total_available = 0;
};
inline auto describe(serde::of<PendingReviewsOutput>) {
    return serde::record<PendingReviewsOutput>(
        "PendingReviewsOutput", serde::field("pending_reviews", &PendingReviewsOutput::pending_reviews),
        serde::field("total_available", &PendingReviewsOutput::total_available));
}

// These values are applied locally in `do_list_pending_artifact_reviews`, not sent to the backend.
constexpr std::uint32_t kDefaultPendingLimit = 20;
constexpr std::uint32_t kMaxPendingLimit = 100;

// The first `limit` records, field for field; the rest are dropped.
std::vector<PendingReviewEntry> collect_pending_review_entries(std::vector<api::PendingReviewArtifact> records,
                                                               std::size_t limit) {
    // Stops as soon as `limit` entries are collected; a limit of 0 gives an empty list. Fields are
    // moved out of `records`, which takes its argument by value, so the caller's vector is not
    // touched.
    std::vector<PendingReviewEntry> entries;
    for (auto& r : records) {
        if (entries.size() >= limit) break;
        entries.push_back({std::move(r.id), std::move(r.name), std::move(r.artifact_kind), std::move(r.stage_id),
                           std::move(r.effort_id), std::move(r.review_requested_at)});
    }
    return entries;
}

ToolResult do_list_pending_artifact_reviews(ToolCall& call, const ListPendingArtifactReviewsInput& input) {
    const api::Auth auth = backend_auth(call.state());
    // An omitted limit becomes 20, and anything above 100 is clamped to 100, so 250 gives 100. A
    // limit of 0 is kept as 0 and gives no entries.
    const std::uint32_t limit = std::min(input.limit.value_or(kDefaultPendingLimit), kMaxPendingLimit);
    // The full pending list is fetched on every call, and the limit only trims what is returned.
    std::vector<api::PendingReviewArtifact> records = api::api_list_pending_reviews(call.state().api_client, auth);
    const std::uint64_t total = records.size();
    return pretty(PendingReviewsOutput{collect_pending_review_entries(std::move(records), limit), total});
}
}  // namespace

// This tool takes no effort or stage ids; its scope is whatever the backend applies to the
// authenticated workspace.
ToolEntry list_pending_artifact_reviews_tool() {
    return tool<ListPendingArtifactReviewsInput>(
        "list_pending_artifact_reviews",
        R"(List all canonical artifacts in the current workspace that are awaiting human review (review_status = 'pending'). Use this to find work items that need attention before an effort stage can advance.)",
        do_list_pending_artifact_reviews, {.module = "review"});
}
}  // namespace tools

}  // namespace vantrel
