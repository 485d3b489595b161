// Branch names cleaned and matched against effort names.

#include <gtest/gtest.h>

#include "serde/write.hpp"
#include "tools/context/scoring.hpp"
#include "tools/review/branch_match.hpp"

namespace vantrel::tools {
namespace {

// Tests that pin the branch-matching helpers, each on its own with table cases: taking the branch
// out of a GitHub tree address, cleaning it into words, telling ticket tokens, scoring effort
// names against branch tokens, deciding whether one effort wins, and writing a match as text. In
// this first test the branch starts after the first "/tree/", which is matched case-sensitively
// ("Tree" gives ""), and ends at the first "?", "#" or later "/tree/": "fix/x#readme?a" stops at
// "#", and "feature/tree/x" gives "feature". Nothing after "/tree/" gives an empty branch.
TEST(BranchNameFromUrl, TakesTheTextAfterTheFirstTreeUpToQueryFragmentOrNextTree) {
    const struct {
        const char* url;
        const char* want;
    } cases[] = {
        {"https://github.com/org/repo/tree/feature/PROJ-42-add-payment?tab=files", "feature/PROJ-42-add-payment"},
        {"https://github.com/org/repo/tree/fix/x#readme?a", "fix/x"},
        {"https://github.com/org/repo/tree/a?b#c", "a"},
        {"https://github.com/org/repo/tree/feature/tree/x", "feature"},
        {"https://github.com/org/repo/tree/", ""},
        {"https://github.com/org/repo/Tree/x", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(branch_name_from_url(c.url), c.want) << c.url;
}

// The cases show the cleaning rules: leading "refs/heads/" and "heads/" are stripped again and
// again, then one leading type word followed by "/" is dropped whatever its case, "/", "-", "_"
// and "." become word breaks, and ticket tokens vanish. Only the first type word goes
// ("feature/fix/login" keeps "fix"), a type word without a slash stays ("hotfix-123"), and
// "release/2024.10" leaves nothing because both number parts are tickets.
TEST(NormalizeBranchName, StripsPrefixesTypeWordAndTickets) {
    const struct {
        const char* branch;
        const char* want;
    } cases[] = {
        {"feature/PROJ-42-add-payment", "add payment"},
        {"refs/heads/Bugfix/login_page", "login page"},
        {"release/2024.10", ""},
        {"fix/oauth2-cache", "oauth2 cache"},
        {"Feature/Add-Login", "Add Login"},
        {"refs/heads/feature/x", "x"},
        {"refs/heads/refs/heads/heads/heads/y", "y"},
        {"feature/fix/login", "fix login"},
        {"hotfix-123/login", "hotfix login"},
        {"feature/API-redesign", "redesign"},
        {"PROJ-123", ""},
        {"ÄÖ-x-١٢", "ÄÖ x ١٢"},  // only ASCII capitals and digits make tickets
        {"a/AB12-B-7", "a AB12 B 7"},
        {"Refs/heads/x", "Refs heads x"},  // prefixes compare case-sensitively
    };
    for (const auto& c : cases) EXPECT_EQ(normalize_branch_name(c.branch), c.want) << c.branch;
}

// A ticket token has at least two characters and is either all ASCII digits or all ASCII capitals;
// single characters, mixed letters and digits, lowercase and non-ASCII letters all fail.
TEST(IsTicketToken, AllAsciiDigitsOrAllAsciiCapitalsOfTwoOrMore) {
    EXPECT_TRUE(is_ticket_token("42"));
    EXPECT_TRUE(is_ticket_token("API"));
    EXPECT_FALSE(is_ticket_token("A"));
    EXPECT_FALSE(is_ticket_token("7"));
    EXPECT_FALSE(is_ticket_token("AB12"));
    EXPECT_FALSE(is_ticket_token("Api"));
    EXPECT_FALSE(is_ticket_token("ÄÖ"));
}

// Builds effort summaries in the given order; a nullptr name leaves the summary's name at its
// default so the scoring can be shown with a missing name.
std::vector<api::EffortSummary> efforts(std::initializer_list<std::pair<const char*, const char*>> rows) {
    std::vector<api::EffortSummary> out;
    for (const auto& [id, name] : rows) {
        api::EffortSummary e;
        e.id = id;
        if (name != nullptr) e.name = name;
        out.push_back(e);
    }
    return out;
}

// Uses the same tokenizer the scoring uses, so the branch tokens match what the tool would pass.
std::vector<std::string> words(const char* text) { return tokenize_for_match(text); }

// Each score is the share of branch tokens found in the effort name, compared case-insensitively,
// with duplicate branch tokens counted each time: "fix login login" has three tokens, two of which
// "Login page" holds, so 2/3. A repeated word in the name does not lift it above 2/3, a missing
// name scores 0 with an empty name, and no branch tokens at all scores 0 rather than dividing by
// zero.
TEST(BuildBranchCandidates, ScoresTheShareOfBranchTokensInEachNameInOrder) {
    const auto candidates = build_branch_candidates(
        efforts({{"e1", "Login page"}, {"e2", nullptr}, {"e3", "login LOGIN"}}), words("fix login login"));
    ASSERT_EQ(candidates.size(), 3U);
    EXPECT_EQ(candidates[0].effort_id, "e1");
    EXPECT_FLOAT_EQ(candidates[0].score, 2.0F / 3.0F);
    EXPECT_EQ(candidates[1].effort_name, "");
    EXPECT_EQ(candidates[1].score, 0.0F);
    EXPECT_FLOAT_EQ(candidates[2].score, 2.0F / 3.0F);
    EXPECT_EQ(build_branch_candidates(efforts({{"e1", "x"}}), {})[0].score, 0.0F);
}

// Candidate with the name "name <id>", so rows can be checked for the name carried along.
BranchCandidate cand(const char* id, float score) { return {id, std::string("name ") + id, score}; }

TEST(DecideBranchMatch, AcceptsOnlyAClearLeadAboveTheThresholdInSinglePrecision) {
    const struct {
        std::vector<BranchCandidate> candidates;
        const char* accepted;  // nullptr: not accepted
        const char* reason;
    } cases[] = {
        {{cand("a", 0.7F)}, "a", ""},  // 7 of 10 is exactly the threshold
        {{cand("a", 6.0F / 10.0F)}, nullptr,
         "Best name-score match (0.60) is below the confidence threshold (0.70)."},
        {{cand("b", 0.7F), cand("a", 0.8F)}, "a", ""},  // 0.8 - 0.7 = 0.10000002
        {{cand("a", 0.9F), cand("b", 0.8F)}, nullptr,
         "Top two candidates have similar scores (0.90 vs 0.80); spread is below the required 0.10."},
        {{cand("a", 1.0F), cand("b", 1.0F)}, nullptr,
         "Top two candidates have similar scores (1.00 vs 1.00); spread is below the required 0.10."},
        {{cand("a", 1.0F), cand("b", 0.0F)}, "a", ""},
        {{cand("a", 0.0F), cand("b", 0.0F)}, nullptr, "No effort name matched any token from the branch name."},
        {{cand("a", 2.0F / 3.0F)}, nullptr, "Best name-score match (0.67) is below the confidence threshold (0.70)."},
    };
    for (const auto& c : cases) {
        const BranchDecision d = decide_branch_match(c.candidates);
        // An accepted match is always by name score, carries no stage and comes without candidate
        // rows.
        if (c.accepted != nullptr) {
            ASSERT_TRUE(d.accepted.has_value()) << c.accepted;
            EXPECT_EQ(d.accepted->effort_id, c.accepted);
            EXPECT_EQ(d.accepted->match_method, "name_score");
            EXPECT_FALSE(d.accepted->stage_id.has_value());
            EXPECT_TRUE(d.rows.empty());
        } else {
            EXPECT_FALSE(d.accepted.has_value()) << c.reason;
        }
        // The reason is checked on every case, so an accepted decision must leave it empty.
        EXPECT_EQ(d.reason, c.reason);
    }
}

// Rows keep only positive scores, sort them from high to low with ties in input order, and stop at
// five: b 0.6, then a, c, g at 0.5 as given, then e 0.3, so d, f and the zero-scored z are left
// out.
TEST(DecideBranchMatch, RowsAreTheFiveBestPositiveInStableOrder) {
    std::vector<BranchCandidate> list = {cand("z", 0.0F), cand("a", 0.5F), cand("b", 0.6F), cand("c", 0.5F),
                                         cand("d", 0.2F), cand("e", 0.3F), cand("f", 0.1F), cand("g", 0.5F)};
    const BranchDecision d = decide_branch_match(list);
    std::vector<std::string> ids;
    for (const auto& row : d.rows) ids.push_back(row.effort_id);
    EXPECT_EQ(ids, (std::vector<std::string>{"b", "a", "c", "g", "e"}));
    EXPECT_EQ(d.rows[0].score, 0.6F);
    EXPECT_EQ(d.rows[0].effort_name, "name b");
}

// The score is written as the shortest text that reads back to the same float, so 2/3 becomes
// 0.6666667 and 1 keeps ".0"; an absent score is written as null while an absent stage leaves its
// key out entirely.
TEST(BranchMatch, WritesScoreAsShortestFloatOrNullAndLeavesOutAbsentStage) {
    EXPECT_EQ(serde::to_text(BranchMatch{"e", "n", "name_score", 2.0F / 3.0F, std::nullopt}),
              R"({"effort_id":"e","effort_name":"n","match_method":"name_score","score":0.6666667})");
    EXPECT_EQ(serde::to_text(BranchMatch{"e", "n", "exact_ref", 1.0F, "s"}),
              R"({"effort_id":"e","effort_name":"n","match_method":"exact_ref","score":1.0,"stage_id":"s"})");
    EXPECT_EQ(serde::to_text(BranchMatch{"e", "", "direct", std::nullopt, std::nullopt}),
              R"({"effort_id":"e","effort_name":"","match_method":"direct","score":null})");
}

}  // namespace
}  // namespace vantrel::tools
