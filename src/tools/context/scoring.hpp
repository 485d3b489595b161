#pragma once
// Picking an effort from a free-text description: the words of the description are matched
// against each effort's name, and a gate decides whether the best effort may be taken without
// asking the user. Pure computations: no backend, no lock, no log.
//
// Scores and thresholds are single-precision floats, compared as computed with no tolerance;
// only the numbers written into a reason are rounded (two decimals, half to even, from the
// float's exact value).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/efforts.hpp"

namespace vantrel::tools {

inline constexpr float kAutonomousThreshold = 0.40F;
inline constexpr float kConfidenceThreshold = 0.85F;
inline constexpr float kMinSpread = 0.15F;

struct ScoredCandidate {
    std::string id;
    std::string name;       // empty when the effort has none
    std::size_t rank = 0;   // 1-based position in the gate's sorted list; 0 as built
    float score = 0.0F;

    bool operator==(const ScoredCandidate&) const = default;
};

struct GateDecision {
    std::optional<ScoredCandidate> selected;  // taken without asking; absent when the gate asks
    bool requires_confirmation = false;       // true exactly when nothing is selected
    std::optional<std::string> reason;
    std::vector<ScoredCandidate> candidates;  // what to present; empty whenever one is selected
};

// `text` lower-cased with the full Unicode mapping (no locale's special rules).
std::string lower_case(std::string_view text);

// The maximal runs of characters that are alphabetic or a number (Nd, Nl, No) in `text`, in text
// order, as they stand (case kept); every other character separates runs. Duplicates stay.
std::vector<std::string> alphanumeric_runs(std::string_view text);

// The match tokens of `text`, in text order: the text lower-cased with full Unicode rules, split
// at every character that is neither alphabetic nor a number (Nd, Nl, No), empty pieces dropped.
// Duplicates stay.
std::vector<std::string> tokenize_for_match(std::string_view text);

// The share of `first`'s tokens (each occurrence counted) found in `second`; 0.0 for an empty
// `first`.
float token_overlap_score(const std::vector<std::string>& first, const std::vector<std::string>& second);

// One candidate per effort, in order: the share of the query's tokens found in the effort's name.
std::vector<ScoredCandidate> build_effort_candidates(const std::vector<api::EffortSummary>& efforts,
                                                     const std::vector<std::string>& query_tokens);

// The selection gate over a non-empty list:
// - candidates scoring 0.0 are dropped when any scores above it;
// - a lone candidate is selected when its score is 0.0 (the only one given, with a reason) or at
//   least 0.40, else presented;
// - of several (sorted by score, highest first, stable, ranked from 1), the first is selected
//   when it reaches 0.85 and leads the second by at least 0.15, else all are presented.
GateDecision select_candidate(std::vector<ScoredCandidate> candidates);

// `value` with exactly two decimals, rounded from its exact value, a half to the even digit.
std::string two_decimals(float value);

}  // namespace vantrel::tools
