// The checks of hand-off inputs: the rules in their order, their texts, and the branch rule.

#include <gtest/gtest.h>

#include "tools/sessions/handoff_checks.hpp"

namespace vantrel::tools {
namespace {

// Builds n copies of unit so a case can sit exactly on a length bound. With a multi-byte unit the
// byte count and the character count differ.
std::string repeat(std::string_view unit, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += unit;
    return out;
}

const char* kBadId = "entire_checkpoint_id contains invalid characters. Only alphanumeric characters, hyphens, and underscores are allowed.";
const char* kBadBranch = "entire_branch contains invalid characters or starts with '-'. Only ASCII alphanumerics, '/', '-', '_', and '.' are allowed.";

// Branch rules: an empty branch and one of 256 bytes get the invalid-characters text, while 255
// bytes pass. A leading '/' or '.', a '..' segment and a '.lock' suffix all pass, so among leading
// characters only '-' is refused.
TEST(HandoffChecks, RulesApplyInOrderWithTheirTexts) {
    using Opt = std::optional<std::string>;
    struct Case {
        std::string message;
        Opt checkpoint;
        Opt branch;
        Opt failure;
    };
    // Each case expects the text of the first rule that fails, or none. The message is checked
    // first: the over-long message with an empty checkpoint and a '-x' branch reports only the
    // message. For the checkpoint, emptiness comes before length and length before characters, so
    // 64 letters plus '.' report the length. The checkpoint length is counted in bytes (33
    // two-byte characters report 66), the message in characters (16384 bytes pass). Non-ASCII
    // letters and digits pass in a checkpoint but not in a branch.
    const Case cases[] = {
        {"", {}, {}, {}},
        {repeat("a", 4096), {}, {}, {}},
        {repeat("\xF0\x9F\x98\x80", 4096), {}, {}, {}},  // 16384 bytes, 4096 characters
        {repeat("a", 4097), {}, {}, "message is 4097 characters, which exceeds the 4096 character limit."},
        {repeat("a", 4097), "", "-x", "message is 4097 characters, which exceeds the 4096 character limit."},
        {"m", "", {}, "entire_checkpoint_id must not be empty when provided."},
        {"m", repeat("a", 64), {}, {}},
        {"m", repeat("a", 65), {}, "entire_checkpoint_id must be at most 64 characters (got 65 characters)."},
        {"m", repeat("\xC3\xA9", 33), {}, "entire_checkpoint_id must be at most 64 characters (got 66 characters)."},
        {"m", repeat("a", 64) + ".", {}, "entire_checkpoint_id must be at most 64 characters (got 65 characters)."},
        {"m", "abc.def", {}, kBadId},
        {"m", "abc def", {}, kBadId},
        {"m", "abc/def", {}, kBadId},
        {"m", "Ab_9-z", {}, {}},
        {"m", "caf\xC3\xA9-stra\xC3\x9F" "e", {}, {}},
        {"m", "\xD9\xA1\xD9\xA2\xD9\xA3", {}, {}},  // Arabic-Indic digits
        {"m", "ok", "", kBadBranch},
        {"m", {}, "-main", kBadBranch},
        {"m", {}, "caf\xC3\xA9", kBadBranch},
        {"m", {}, "a b", kBadBranch},
        {"m", {}, repeat("b", 256), kBadBranch},
        {"m", {}, repeat("b", 255), {}},
        {"m", {}, "feature/x.y_z-1", {}},
        {"m", {}, "a/../b", {}},
        {"m", {}, "topic.lock", {}},
        {"m", {}, "/lead", {}},
        {"m", {}, ".hidden", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.substr(0, 8) + " " + c.checkpoint.value_or("<none>") + " " + c.branch.value_or("<none>"));
        // validate_handoff_input returns nullopt when every rule passes, otherwise the failing
        // rule's text.
        EXPECT_EQ(validate_handoff_input(c.message, c.checkpoint, c.branch), c.failure);
    }
}

}  // namespace
}  // namespace vantrel::tools
