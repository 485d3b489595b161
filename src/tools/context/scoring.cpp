/*
 * Turns text into lower-cased runs of letters and numbers with ICU, scores each effort name by the
 * share of the query's tokens it contains, and gates the best candidate. tokenize_for_match feeds
 * both sides of token_overlap_score. build_effort_candidates applies that score to every effort
 * name, and select_candidate filters, sorts, ranks and decides. two_decimals only formats the
 * numbers written into a gate reason. No state is kept between calls.
 */
#include "tools/context/scoring.hpp"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <unordered_set>

namespace vantrel::tools {
namespace {

// A character counts when it has the Unicode Alphabetic property or the general category Nd, Nl or
// No. Spaces, punctuation (the underscore included) and symbols therefore split runs, so "log_in
// v2" gives "log", "in", "v2".
bool is_match_character(UChar32 c) {
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const auto category = u_charType(c);
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

}  // namespace

std::string lower_case(std::string_view text) {
    // The root locale applies the full default case mapping without any language's special rules.
    // The byte length is narrowed to int32_t for ICU.
    icu::UnicodeString lowered =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    lowered.toLower(icu::Locale::getRoot());
    std::string out;
    lowered.toUTF8String(out);
    return out;
}

std::vector<std::string> alphanumeric_runs(std::string_view text) {
    const icu::UnicodeString whole =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::vector<std::string> runs;
    icu::UnicodeString piece;
    auto flush = [&] {
        if (piece.isEmpty()) return;
        std::string run;
        piece.toUTF8String(run);
        runs.push_back(std::move(run));
        piece.remove();
    };
    // The loop walks code points, not UTF-16 units. char32At reads a whole surrogate pair, and
    // U16_LENGTH advances by 1 or 2, so characters outside the BMP are never split.
    for (int32_t i = 0; i < whole.length();) {
        const UChar32 c = whole.char32At(i);
        if (is_match_character(c)) {
            piece.append(c);
        } else {
            flush();
        }
        i += U16_LENGTH(c);
    }
    // This final flush keeps a run that reaches the end of the text.
    flush();
    return runs;
}

// Lower-casing happens before splitting, so the case-kept output of alphanumeric_runs comes out
// lower-cased here.
std::vector<std::string> tokenize_for_match(std::string_view text) { return alphanumeric_runs(lower_case(text)); }

float token_overlap_score(const std::vector<std::string>& first, const std::vector<std::string>& second) {
    // An empty first list returns 0 here, which also avoids dividing by zero.
    if (first.empty()) return 0.0F;
    // The set holds views into `second`, which outlives this call. Duplicates in `first` each
    // count: first ["fix","fix","bug"] against second ["fix"] gives 2/3.
    const std::unordered_set<std::string_view> present(second.begin(), second.end());
    std::size_t found = 0;
    for (const auto& token : first)
        if (present.contains(token)) ++found;
    return static_cast<float>(found) / static_cast<float>(first.size());
}

std::vector<ScoredCandidate> build_effort_candidates(const std::vector<api::EffortSummary>& efforts,
                                                     const std::vector<std::string>& query_tokens) {
    std::vector<ScoredCandidate> candidates;
    candidates.reserve(efforts.size());
    for (const auto& effort : efforts) {
        // An effort without a name gets an empty name, hence no tokens, hence a score of 0.
        std::string name = effort.name.value_or("");
        const float score = token_overlap_score(query_tokens, tokenize_for_match(name));
        // The rank stays 0 until select_candidate assigns positions.
        candidates.push_back(ScoredCandidate{effort.id, std::move(name), 0, score});
    }
    return candidates;
}

GateDecision select_candidate(std::vector<ScoredCandidate> candidates) {
    // 1. Filter the non-positive scores when some score is positive.
    const bool any_positive =
        std::any_of(candidates.begin(), candidates.end(), [](const ScoredCandidate& c) { return c.score > 0.0F; });
    // When no score is positive nothing is dropped, so a lone zero-scored candidate can still
    // reach the single-candidate branch.
    if (any_positive) std::erase_if(candidates, [](const ScoredCandidate& c) { return !(c.score > 0.0F); });

    GateDecision decision;
    // An empty list selects nothing and presents nothing, with no reason.
    if (candidates.empty()) {  // outside the gate's contract; nothing to take
        decision.requires_confirmation = true;
        return decision;
    }
    // 2. A lone candidate.
    if (candidates.size() == 1) {
        ScoredCandidate only = std::move(candidates.front());
        only.rank = 1;
        // Reaching this with a zero score means the list held one candidate from the start, since
        // filtering only happens when some score is positive.
        if (!(only.score > 0.0F)) {
            decision.reason = "Only candidate available; selected autonomously despite no name overlap.";
            decision.selected = std::move(only);
        } else if (only.score >= kAutonomousThreshold) {
            decision.selected = std::move(only);
        } else {
            decision.requires_confirmation = true;
            decision.reason = fmt::format(
                "Only name-matching candidate scored {}, below the minimum autonomous threshold ({}). Confirmation "
                "required.",
                two_decimals(only.score), two_decimals(kAutonomousThreshold));
            decision.candidates.push_back(std::move(only));
        }
        return decision;
    }

    // 3. Several: sorted, ranked, the top one taken when it is high and clear of the second.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const ScoredCandidate& a, const ScoredCandidate& b) { return a.score > b.score; });
    // Ranks are assigned after the stable sort, so tied scores keep their input order and take
    // consecutive ranks.
    for (std::size_t i = 0; i < candidates.size(); ++i) candidates[i].rank = i + 1;
    const float top = candidates[0].score;
    // The list has at least two entries here, so index 1 exists.
    const float second = candidates[1].score;
    const float spread = top - second;
    // Example: top 1.0 and second 0.8 give a spread of about 0.2, so the top is selected. Top 0.9
    // and second 0.8 give a spread of about 0.1, which asks the user.
    if (top >= kConfidenceThreshold && spread >= kMinSpread) {
        decision.selected = std::move(candidates.front());
        return decision;
    }
    decision.requires_confirmation = true;
    // When both tests fail, the reason names only the low score.
    if (top < kConfidenceThreshold) {
        decision.reason = fmt::format("Best match score ({}) is below the confidence threshold ({})", two_decimals(top),
                                      two_decimals(kConfidenceThreshold));
    } else {
        decision.reason = fmt::format("Top two candidates have similar scores ({} vs {}); spread {} is below the required {}",
                                      two_decimals(top), two_decimals(second), two_decimals(spread),
                                      two_decimals(kMinSpread));
    }
    // Every remaining candidate is presented, sorted and ranked.
    decision.candidates = std::move(candidates);
    return decision;
}

std::string two_decimals(float value) {
    // The float widens to the double of the same value; the C library prints a double's exact
    // value and rounds a tie to even.
    char buffer[64];
    // The largest float prints in well under 64 characters with "%.2f", so the buffer holds any
    // result.
    std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(value));
    return buffer;
}

}  // namespace vantrel::tools
