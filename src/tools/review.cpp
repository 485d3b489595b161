// The review tools: input records, published definitions and bodies.

#include "tools/review.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "serde/describe.hpp"
#include "tools/tool.hpp"

namespace vantrel {

// ---- find_effort_for_branch -----------------------------------------------------------------

namespace tools {
namespace {
// branch_url is required even when effort_id is given; the doc describes effort_id as the second
// step, passed after the user picks a candidate from a disambiguation list so that scoring is
// skipped.
struct FindEffortForBranchInput {
    std::string branch_url;
    std::optional<std::string> effort_id;
};
// The branch_url doc describes a lookup in two stages: an exact ref match first, then name-based
// scoring on the preprocessed branch name.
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

ToolResult do_find_effort_for_branch(ToolCall& call, const FindEffortForBranchInput&) {
    return not_available_yet(call);
}
}  // namespace

// The options set only module = "review"; spanned is not set, so these entries take tool's default
// for it, unlike the platform-ref entries, which turn it off.
ToolEntry find_effort_for_branch_tool() {
    return tool<FindEffortForBranchInput>(
        "find_effort_for_branch",
        R"(Given a GitHub branch URL, locate the Vantrel effort that owns it. First tries an exact platform-ref match stored in Vantrel; if none exists, falls back to name-based scoring with branch-name preprocessing (strips git prefixes, Jira ticket tokens) against active efforts. When confident, returns the matched effort. When ambiguous, returns ranked candidates for the user to confirm.)",
        do_find_effort_for_branch, {.module = "review"});
}

// ---- get_review_package ---------------------------------------------------------------------

namespace {
// Both members are optional. With neither given, the doc promises the active effort and every
// stage that has a published canonical artifact.
struct GetReviewPackageInput {
    std::optional<std::string> effort_id;
    // Stages arrive as one comma-separated string, such as "Discovery,Design", not as a list, so
    // the record does no splitting into names.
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

ToolResult do_get_review_package(ToolCall& call, const GetReviewPackageInput&) { return not_available_yet(call); }
}  // namespace

ToolEntry get_review_package_tool() {
    return tool<GetReviewPackageInput>(
        "get_review_package",
        R"(Fetch the review context package for an effort. Returns each stage's published canonical artifact (raw content) along with the originating task metadata (title, flow ID). Use this to build AI review context before writing PR review comments.)",
        do_get_review_package, {.module = "review"});
}

// ---- link_branch_to_effort ------------------------------------------------------------------

namespace {
// Per the descriptions, the ref this tool stores is the exact-URL match that
// find_effort_for_branch tries first, so linking a branch once lets later lookups skip name
// scoring.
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

ToolResult do_link_branch_to_effort(ToolCall& call, const LinkBranchToEffortInput&) { return not_available_yet(call); }
}  // namespace

ToolEntry link_branch_to_effort_tool() {
    return tool<LinkBranchToEffortInput>(
        "link_branch_to_effort",
        R"(Attach a GitHub branch URL to a Vantrel effort stage as a platform reference. Creates a platform_ref artifact that permanently links the branch to the effort stage so that find_effort_for_branch can resolve it by exact URL in future. Call this once when a PR is opened against an effort that has no branch ref yet.)",
        do_link_branch_to_effort, {.module = "review"});
}

// ---- list_pending_artifact_reviews ----------------------------------------------------------

namespace {
// limit is an unsigned 32-bit value, so it cannot hold a negative count. When absent, the doc
// names a default of 20; the cap of 100 appears only in the doc text and not in the record.
struct ListPendingArtifactReviewsInput {
    std::optional<std::uint32_t> limit;
};
inline auto describe(serde::of<ListPendingArtifactReviewsInput>) {
    return serde::record<ListPendingArtifactReviewsInput>(
        "ListPendingArtifactReviewsInput",
        serde::field("limit", &ListPendingArtifactReviewsInput::limit)
            .doc(R"(Maximum number of results to return (default 20, max 100).)"));
}

ToolResult do_list_pending_artifact_reviews(ToolCall& call, const ListPendingArtifactReviewsInput&) {
    return not_available_yet(call);
}
}  // namespace

// Takes no effort or stage; the description scopes the listing to the current workspace and to
// artifacts whose review_status is 'pending'.
ToolEntry list_pending_artifact_reviews_tool() {
    return tool<ListPendingArtifactReviewsInput>(
        "list_pending_artifact_reviews",
        R"(List all canonical artifacts in the current workspace that are awaiting human review (review_status = 'pending'). Use this to find work items that need attention before an effort stage can advance.)",
        do_list_pending_artifact_reviews, {.module = "review"});
}
}  // namespace tools

}  // namespace vantrel
