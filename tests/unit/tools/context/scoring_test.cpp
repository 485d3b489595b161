// Picking an effort by description: tokens, overlap scores and the selection gate at its
// single-precision edges.

#include <gtest/gtest.h>

#include "tools/context/scoring.hpp"

namespace vantrel::tools {
namespace {

using Tokens = std::vector<std::string>;

// Each pair is an input text and the exact token list expected from tokenize_for_match; text made
// only of separators, or no text at all, gives an empty list rather than one empty token.
TEST(Tokenize, LowerCasesWithUnicodeRulesAndSplitsAtEveryNonAlphanumeric) {
    const std::pair<const char*, Tokens> cases[] = {
        {"Q3 roadmap: Über-Plan (rev 2)", {"q3", "roadmap", "über", "plan", "rev", "2"}},
        {"Fix login-page_timeout #42", {"fix", "login", "page", "timeout", "42"}},
        {" -_/ ", {}},
        {"", {}},
        // A capital sigma at the end of a word becomes the final sigma.
        {"\u039f\u0394\u039f\u03a3", {"\u03bf\u03b4\u03bf\u03c2"}},
        // A capital with a two-character lower-case form expands: i and a combining dot, which
        // (not being alphabetic) splits.
        {"\u0130stanbul", {"i", "stanbul"}},
        {"Ⅻ ½ x²", {"ⅻ", "½", "x²"}},         // numbers of every category count (Nl, No)
        {"a\u0301b", {"a", "b"}},              // a combining mark without the Alphabetic property splits
        {"api api docs", {"api", "api", "docs"}},  // duplicates stay
    };
    // The input text is streamed after a failure, so the failing case can be told apart from the
    // others in the list.
    for (const auto& [text, tokens] : cases) EXPECT_EQ(tokenize_for_match(text), tokens) << text;
}

// Each query token counts once for every time it appears in the query, so the query length is the
// denominator; the name's tokens act as a set, so repeating them in the name never raises the
// score.
TEST(OverlapScore, CountsEachQueryTokenAgainstTheSetOfNameTokens) {
    // Query {api, api, docs} against the name {api}: both copies of api are found and docs is not,
    // giving 2 of 3.
    EXPECT_EQ(token_overlap_score({"api", "api", "docs"}, {"api"}), 2.0F / 3.0F);
    // An empty query or an empty name scores 0 instead of dividing by zero.
    EXPECT_EQ(token_overlap_score({}, {"api"}), 0.0F);
    EXPECT_EQ(token_overlap_score({"api"}, {}), 0.0F);
    // Both query tokens are in the name, so the score is 2/2 = 1; the extra and repeated name
    // tokens do not lower or raise it.
    EXPECT_EQ(token_overlap_score({"fix", "login"}, {"fix", "login", "page", "fix"}), 1.0F);
}

// Turns a list of scores into candidates in the same order, with ids e1, e2, … and names "Effort
// 1", "Effort 2", …, with rank 0 because the gate has not ranked them yet. For example,
// scored({0.8F, 1.0F}) gives e1 at 0.8 and e2 at 1.0.
std::vector<ScoredCandidate> scored(std::initializer_list<float> scores) {
    std::vector<ScoredCandidate> out;
    int n = 0;
    for (float s : scores) {
        ++n;
        out.push_back(ScoredCandidate{"e" + std::to_string(n), "Effort " + std::to_string(n), 0, s});
    }
    return out;
}

// Writes each candidate as id#rank, for example "e2#1", so that one vector comparison checks both
// the order and the ranks the gate assigned.
std::vector<std::string> ids_with_ranks(const std::vector<ScoredCandidate>& candidates) {
    std::vector<std::string> out;
    for (const auto& c : candidates) out.push_back(c.id + "#" + std::to_string(c.rank));
    return out;
}

// The cases pin down how the gate behaves. A lone candidate is always taken. Zero scores are
// dropped when any candidate scores above zero. A lone matching candidate needs 0.40. The best
// score must reach 0.85, and the top two must be at least 0.15 apart. Every threshold is compared
// in float arithmetic, which is why 1.0 over 17/20 (spread 0.14999998) asks while 17/20 over 7/10
// (spread 0.15000004) is taken. The reason text rounds both values to 0.15, so a spread can read
// as equal to the required one and still fall below it.
TEST(SelectionGate, DecidesAtTheSinglePrecisionEdges) {
    struct Case {
        const char* what;
        std::vector<ScoredCandidate> candidates;
        // A non-null value is the id the gate picks on its own; when the gate picks, the presented
        // list is empty and the reason is usually absent.
        const char* selected;  // nullptr: the gate asks
        std::optional<std::string> reason;
        std::vector<std::string> presented;
    };
    const Case cases[] = {
        {"lone zero is taken", scored({0.0F}), "e1",
         "Only candidate available; selected autonomously despite no name overlap.", {}},
        {"lone exactly 2/5 is taken", scored({2.0F / 5.0F}), "e1", std::nullopt, {}},
        {"a zero beside a lone 0.3 is dropped, the 0.3 asks", scored({0.0F, 0.3F}), nullptr,
         "Only name-matching candidate scored 0.30, below the minimum autonomous threshold (0.40). Confirmation "
         "required.",
         {"e2#1"}},
        {"all zero: all presented in fetched order", scored({0.0F, 0.0F, 0.0F}), nullptr,
         "Best match score (0.00) is below the confidence threshold (0.85)", {"e1#1", "e2#2", "e3#3"}},
        {"1.0 over 0.8 is taken", scored({0.8F, 1.0F}), "e2", std::nullopt, {}},
        {"1.0 over 17/20 asks: the spread is 0.14999998", scored({1.0F, 17.0F / 20.0F}), nullptr,
         "Top two candidates have similar scores (1.00 vs 0.85); spread 0.15 is below the required 0.15",
         {"e1#1", "e2#2"}},
        {"9/10 over 3/4 asks", scored({9.0F / 10.0F, 3.0F / 4.0F}), nullptr,
         "Top two candidates have similar scores (0.90 vs 0.75); spread 0.15 is below the required 0.15",
         {"e1#1", "e2#2"}},
        {"17/20 over 7/10 is taken: the spread is 0.15000004", scored({7.0F / 10.0F, 17.0F / 20.0F}), "e2",
         std::nullopt, {}},
        {"0.9 over 0.8 asks", scored({0.9F, 0.8F}), nullptr,
         "Top two candidates have similar scores (0.90 vs 0.80); spread 0.10 is below the required 0.15",
         {"e1#1", "e2#2"}},
        {"equal tops keep their fetched order", scored({0.5F, 1.0F, 1.0F}), nullptr,
         "Top two candidates have similar scores (1.00 vs 1.00); spread 0.00 is below the required 0.15",
         {"e2#1", "e3#2", "e1#3"}},
        {"5/8 shows as 0.62", scored({5.0F / 8.0F, 0.5F}), nullptr,
         "Best match score (0.62) is below the confidence threshold (0.85)", {"e1#1", "e2#2"}},
    };
    // SCOPED_TRACE attaches the case description to every failure inside the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GateDecision d = select_candidate(c.candidates);
        // Confirmation is required exactly when the case expects no pick.
        EXPECT_EQ(d.requires_confirmation, c.selected == nullptr);
        if (c.selected) {
            // ASSERT stops this case here, so the lines below never dereference an empty
            // selection.
            ASSERT_TRUE(d.selected);
            EXPECT_EQ(d.selected->id, c.selected);
            // An autonomous pick always carries rank 1.
            EXPECT_EQ(d.selected->rank, 1u);
        } else {
            EXPECT_FALSE(d.selected);
        }
        EXPECT_EQ(d.reason, c.reason);
        // When the gate asks, the candidates are presented ranked from 1, by score and then in
        // fetched order; zero scores are missing once any candidate has matched.
        EXPECT_EQ(ids_with_ranks(d.candidates), c.presented);
    }
}

// Only the reason text is rounded: the presented candidate still holds exactly 2/3, while the
// message shows 0.67.
TEST(SelectionGate, PassesScoresOnUnrounded) {
    GateDecision d = select_candidate(scored({2.0F / 3.0F, 0.1F}));
    ASSERT_EQ(d.candidates.size(), 2u);
    EXPECT_EQ(d.candidates[0].score, 2.0F / 3.0F);
    EXPECT_EQ(d.reason, "Best match score (0.67) is below the confidence threshold (0.85)");
}

// two_decimals rounds the float's exact binary value, not its shortest decimal form. 0.625F is
// exact, so the tie goes to the even digit and gives 0.62, and 0.375F gives 0.38. 1.0F - 0.85F is
// slightly below 0.15 and still prints as 0.15.
TEST(TwoDecimals, RoundsTheExactValueWithTiesToEven) {
    const std::pair<float, const char*> cases[] = {
        {0.625F, "0.62"}, {0.375F, "0.38"}, {0.125F, "0.12"}, {0.875F, "0.88"},
        {1.0F - 0.85F, "0.15"}, {2.0F / 3.0F, "0.67"}, {0.0F, "0.00"}, {1.0F, "1.00"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(two_decimals(value), text) << value;
}

// build_effort_candidates keeps the order of the efforts, leaves rank at 0 and scores each name
// against the same query tokens. With {api, api, docs}, "API" scores 2/3 and "Docs for the API"
// contains all three tokens, so it scores 1.
TEST(EffortCandidates, ScoreTheShareOfQueryWordsInEachNameInOrder) {
    std::vector<api::EffortSummary> efforts(3);
    efforts[0].id = "a";
    efforts[0].name = "API";
    efforts[1].id = "b";  // no name: the empty text, no token
    efforts[2].id = "c";
    efforts[2].name = "Docs for the API";
    auto candidates = build_effort_candidates(efforts, tokenize_for_match("api api docs"));
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[0], (ScoredCandidate{"a", "API", 0, 2.0F / 3.0F}));
    EXPECT_EQ(candidates[1], (ScoredCandidate{"b", "", 0, 0.0F}));
    EXPECT_EQ(candidates[2], (ScoredCandidate{"c", "Docs for the API", 0, 1.0F}));
    // An empty query gives every effort a score of 0, even one whose name would match.
    EXPECT_EQ(build_effort_candidates(efforts, {})[2].score, 0.0F);
}

}  // namespace
}  // namespace vantrel::tools
