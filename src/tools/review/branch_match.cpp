/*
 * Extracts a branch name from a branch URL, reduces it to plain words, scores each effort's name
 * against the caller's branch tokens and decides whether one effort wins. The functions hold no
 * state and can be called independently. decide_branch_match sorts its own copy of the candidates,
 * so callers may pass them in any order. It either accepts the leader or returns up to
 * kMaxNameCandidates positive rows with a reason.
 */
#include "tools/review/branch_match.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "tools/context/scoring.hpp"

namespace vantrel::tools {
namespace {

constexpr std::string_view kTree = "/tree/";

// `text` without every leading repeat of `prefix`.
std::string_view strip_repeated(std::string_view text, std::string_view prefix) {
    while (text.starts_with(prefix)) text.remove_prefix(prefix.size());
    return text;
}

BranchMatch name_match(const BranchCandidate& candidate) {
    return BranchMatch{candidate.effort_id, candidate.effort_name, "name_score", candidate.score, std::nullopt};
}

}  // namespace

std::string branch_name_from_url(std::string_view url) {
    // Only the first "/tree/" starts the branch and any later one ends it, so
    // ".../repo/tree/feat/x?tab=1" gives "feat/x", and a branch containing "/tree/" is cut short.
    const auto start = url.find(kTree);
    if (start == std::string_view::npos) return {};
    std::string_view branch = url.substr(start + kTree.size());
    branch = branch.substr(0, branch.find(kTree));
    return std::string(branch.substr(0, branch.find_first_of("?#")));
}

std::string normalize_branch_name(std::string_view branch) {
    std::string_view rest = strip_repeated(strip_repeated(branch, "refs/heads/"), "heads/");
    if (const auto slash = rest.find('/'); slash != std::string_view::npos) {
        // The head is lower-cased before the lookup, so "Feat/" and "FEAT/" are dropped just like
        // "feat/".
        const std::string head = lower_case(rest.substr(0, slash));
        if (std::find(kBranchTypePrefixes.begin(), kBranchTypePrefixes.end(), head) != kBranchTypePrefixes.end())
            rest.remove_prefix(slash + 1);
    }
    std::string out;
    // Example: "feat/ABC-123-dark-mode" leaves "ABC-123-dark-mode". Its runs are ABC, 123, dark
    // and mode, and dropping the two ticket pieces gives "dark mode".
    for (const std::string& piece : alphanumeric_runs(rest)) {
        if (is_ticket_token(piece)) continue;
        if (!out.empty()) out += ' ';
        out += piece;
    }
    return out;
}

bool is_ticket_token(std::string_view piece) {
    // Single characters such as "A" or "7" are kept as words, and so are mixed pieces such as "v2"
    // or "Api", which fail both tests below.
    if (piece.size() < 2) return false;
    const auto all = [&](char low, char high) {
        return std::all_of(piece.begin(), piece.end(), [&](char c) { return c >= low && c <= high; });
    };
    return all('0', '9') || all('A', 'Z');
}

std::vector<BranchCandidate> build_branch_candidates(const std::vector<api::EffortSummary>& efforts,
                                                     const std::vector<std::string>& branch_tokens) {
    std::vector<BranchCandidate> candidates;
    candidates.reserve(efforts.size());
    for (auto& scored : build_effort_candidates(efforts, branch_tokens))
        candidates.push_back(BranchCandidate{std::move(scored.id), std::move(scored.name), scored.score});
    return candidates;
}

void sort_branch_candidates_by_score(std::vector<BranchCandidate>& candidates) {
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const BranchCandidate& a, const BranchCandidate& b) { return a.score > b.score; });
}

BranchDecision decide_branch_match(std::vector<BranchCandidate> candidates) {
    sort_branch_candidates_by_score(candidates);
    BranchDecision decision;
    if (candidates.empty()) {  // outside the contract; nothing to take and nothing to show
        decision.reason = "No effort name matched any token from the branch name.";
        return decision;
    }
    const float top = candidates[0].score;
    // Example: a top of 0.8 and a second of 0.75 differ by 0.05, under the 0.1 spread, so there is
    // no clear lead and rows are shown instead.
    const bool clear_lead = candidates.size() == 1 || top - candidates[1].score >= kNameMatchMinSpread;
    if (top >= kNameMatchThreshold && clear_lead) {
        decision.accepted = name_match(candidates[0]);
        return decision;
    }
    for (const auto& candidate : candidates) {
        if (decision.rows.size() == kMaxNameCandidates) break;
        // Zero scores never become rows, and the cap counts only rows actually kept.
        if (candidate.score > 0.0F) decision.rows.push_back(name_match(candidate));
    }
    // Written as a negation so that a NaN top also takes this branch.
    if (!(top > 0.0F)) {
        decision.reason = "No effort name matched any token from the branch name.";
    } else if (top < kNameMatchThreshold) {
        decision.reason = fmt::format("Best name-score match ({}) is below the confidence threshold ({}).",
                                      two_decimals(top), two_decimals(kNameMatchThreshold));
    } else {
        // Reaching here means the top passed the threshold but lacked the spread, so a positive
        // second row exists; the 0 only guards the index.
        const float second = decision.rows.size() >= 2 ? *decision.rows[1].score : 0.0F;
        decision.reason =
            fmt::format("Top two candidates have similar scores ({} vs {}); spread is below the required {}.",
                        two_decimals(top), two_decimals(second), two_decimals(kNameMatchMinSpread));
    }
    return decision;
}

}  // namespace vantrel::tools
