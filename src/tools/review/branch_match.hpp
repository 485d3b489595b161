#pragma once
// Which effort a git branch belongs to, judged from the branch's name alone: the branch part of a
// GitHub branch URL, cleaned of ref prefixes, a leading branch-type word and ticket keys, is
// matched word for word against each active effort's name. Pure computations: no backend, no
// lock, no log.
//
// Scores, the threshold and the spread are single-precision floats compared as computed; only
// the numbers written into a reason are rounded to two decimals.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/efforts.hpp"
#include "serde/describe.hpp"

namespace vantrel::tools {

inline constexpr std::array<std::string_view, 8> kBranchTypePrefixes = {
    "fix", "feat", "chore", "hotfix", "bugfix", "feature", "release", "refactor"};
inline constexpr float kNameMatchThreshold = 0.7F;
inline constexpr float kNameMatchMinSpread = 0.1F;
inline constexpr std::size_t kMaxNameCandidates = 5;

// One active effort scored against a branch.
struct BranchCandidate {
    std::string effort_id;
    std::string effort_name;  // empty when the effort has no name
    float score = 0.0F;
};

// An effort found for a branch: "direct" (named by the caller), "exact_ref" (a stored platform
// reference; with its stage) or "name_score".
struct BranchMatch {
    std::string effort_id;
    std::string effort_name;
    std::string match_method;
    std::optional<float> score;
    std::optional<std::string> stage_id;

    bool operator==(const BranchMatch&) const = default;
};
inline auto describe(serde::of<BranchMatch>) {
    return serde::record<BranchMatch>("BranchMatch", serde::field("effort_id", &BranchMatch::effort_id),
                                      serde::field("effort_name", &BranchMatch::effort_name),
                                      serde::field("match_method", &BranchMatch::match_method),
                                      serde::field("score", &BranchMatch::score),
                                      serde::field("stage_id", &BranchMatch::stage_id).skip_if_absent());
}

// The outcome of name scoring: an accepted match, or the rows to show the user with the reason.
struct BranchDecision {
    std::optional<BranchMatch> accepted;
    std::vector<BranchMatch> rows;  // at most kMaxNameCandidates, scores above 0 only
    std::string reason;             // empty when accepted
};

// The text after the first "/tree/" up to the next "/tree/" or the end, cut before its first '?'
// or '#'; empty without "/tree/".
std::string branch_name_from_url(std::string_view url);

// The branch's words joined by single blanks: "refs/heads/" and then "heads/" removed from the
// start (every repeat), a first path piece that is a branch-type word (compared lower-cased)
// dropped with its '/', the rest split at every character that is no letter or digit, and ticket
// pieces (ticket keys and numbers) left out. The words keep their case.
std::string normalize_branch_name(std::string_view branch);

// True for a piece of at least two characters that is all ASCII digits or all ASCII capitals.
bool is_ticket_token(std::string_view piece);

// One candidate per effort, in order: the share of the branch's tokens found in the effort's name.
std::vector<BranchCandidate> build_branch_candidates(const std::vector<api::EffortSummary>& efforts,
                                                     const std::vector<std::string>& branch_tokens);

// Highest score first; equal scores keep their order.
void sort_branch_candidates_by_score(std::vector<BranchCandidate>& candidates);

// Over a non-empty list: the best candidate is accepted when it reaches the threshold and, with
// others, leads the second by at least the spread; otherwise the best positive ones are rows.
BranchDecision decide_branch_match(std::vector<BranchCandidate> candidates);

}  // namespace vantrel::tools
