// Redaction of texts that leave as telemetry: the user profile, home-folder user names and
// secret-like tokens.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "otel/redact.hpp"
#include "support/scoped_env.hpp"

namespace vantrel::otel {
namespace {

// Sets USERPROFILE (or removes it) for one test.
struct UserProfile : testing::ScopedEnv {
    // An absent value passes null, so the variable is removed rather than set to empty. This is
    // why the "empty profile" row is a separate case from the absent one.
    explicit UserProfile(const std::optional<std::string>& value)
        : ScopedEnv("USERPROFILE", value ? value->c_str() : nullptr) {}
};

// One table row: a label shown on failure, the USERPROFILE value or none, the input text, and the
// expected output.
struct Case {
    const char* name;
    std::optional<std::string> user_profile;
    std::string text;
    std::string redacted;
};

TEST(RedactUserPaths, Table) {
    // Twenty-four characters mixing letters and digits, the length at which a token is redacted.
    // substr(1) gives 23 characters, which stay as they are.
    const std::string letters_and_digits_24 = "abcdefghij0123456789klmn";
    const Case cases[] = {
        {"profile path", "C:\\Users\\dev", "C:\\Users\\dev\\code\\app", "~\\code\\app"},
        {"profile as plain substring", "C:\\Users\\dev", "C:\\Users\\devx\\x", "~x\\x"},
        {"profile and folder rule are case-sensitive", "C:\\Users\\dev", "c:\\users\\dev\\x", "c:\\users\\dev\\x"},
        {"windows folder rule without profile", std::nullopt, "C:\\Users\\dev\\code", "~\\code"},
        {"windows folder rule with empty profile", "", "C:\\Users\\dev\\code", "~\\code"},
        {"profile anywhere in the text", "/srv/me", "open /srv/me/x and /srv/me", "open ~/x and ~"},
        {"mac home", std::nullopt, "/Users/qa/projects/x", "~/projects/x"},
        {"linux home alone", std::nullopt, "/home/qa", "~"},
        {"empty user name", std::nullopt, "/Users//x", "~/x"},
        {"no separator after the user runs to the end", std::nullopt, "error at /home/qa (no access)", "error at ~"},
        {"segment runs to the next prefix's slash", std::nullopt, "see /home/ops and /home/qa/notes", "see ~~/notes"},
        {"forward-slash windows path meets the mac rule first", std::nullopt, "C:/Users/qa/x", "C:~/x"},
        {"24 letters and digits", std::nullopt, "key " + letters_and_digits_24 + " end", "key [REDACTED] end"},
        {"23 letters and digits stay", std::nullopt, "key " + letters_and_digits_24.substr(1), "key " + letters_and_digits_24.substr(1)},
        {"30 letters without a digit stay", std::nullopt, std::string(30, 'q'), std::string(30, 'q')},
        {"24 digits without a letter stay", std::nullopt, std::string(24, '7'), std::string(24, '7')},
        {"uuid", std::nullopt, "id=0f8fad5b-d9cb-469f-a165-70867728950e.", "id=[REDACTED]."},
        {"dots and equals split tokens", std::nullopt, "abcdefghij0123.456789klmnop=abcdefghij0123456789",
         "abcdefghij0123.456789klmnop=abcdefghij0123456789"},
        {"slash keeps a token whole", std::nullopt, "/opt/build/cache/ab12/cd34/ef56", "[REDACTED]"},
        {"token characters + and _", std::nullopt, "sk_live+ABCDEFGHIJ1234567890", "[REDACTED]"},
        {"non-ASCII separates", std::nullopt, "abcdefghij01\u00e9abcdefghij01", "abcdefghij01\u00e9abcdefghij01"},
        {"empty text", "C:\\Users\\dev", "", ""},
        {"path rules before the token pass", std::nullopt, "/home/qa/a1b2c3d4e5f6g7h8i9j0k1l2", "~[REDACTED]"},
    };
    // The profile is set inside the loop, so each row runs with its own USERPROFILE value.
    for (const Case& c : cases) {
        UserProfile profile(c.user_profile);
        EXPECT_EQ(redact_user_paths(c.text), c.redacted) << c.name;
    }
}

// Redaction does not cache the profile. The variable is read on each call, so changing it changes
// which prefix becomes "~".
TEST(RedactUserPaths, ProfileIsReadAgainForEveryText) {
    {
        UserProfile profile("/work/alice");
        EXPECT_EQ(redact_user_paths("/work/alice/repo"), "~/repo");
    }
    UserProfile profile("/work/bob");
    EXPECT_EQ(redact_user_paths("/work/alice/repo"), "/work/alice/repo");
    EXPECT_EQ(redact_user_paths("/work/bob/repo"), "~/repo");
}

TEST(ReplaceUserSegment, KeepsTheSeparatorAndWhatFollows) {
    // Trace: after "/home/", the user segment "x y" runs to the next '/', so it becomes "~" and
    // "/z" is kept. The trailing "/home/" has nothing after it and becomes "~".
    EXPECT_EQ(replace_user_segment("a /home/x y/z /home/", "/home/", '/'), "a ~/z ~");
    EXPECT_EQ(replace_user_segment("nothing here", "/home/", '/'), "nothing here");
    // The same rule with a backslash separator; the user segment "a b" contains a space and is
    // still replaced whole.
    EXPECT_EQ(replace_user_segment("C:\\Users\\a b\\c", "C:\\Users\\", '\\'), "~\\c");
}

}  // namespace
}  // namespace vantrel::otel
