/*
 * Checks what one agent hands another and returns the text of the first rule broken, in a fixed
 * order. It also holds the branch-name rule that checkpoint capture applies to git's output.
 */
#include "tools/sessions/handoff_checks.hpp"

#include <fmt/format.h>

#include "platform/unicode_text.hpp"

namespace vantrel::tools {
namespace {

constexpr std::size_t kMessageLimit = 4096;
constexpr std::size_t kCheckpointIdLimit = 64;
constexpr std::size_t kBranchLimit = 255;

bool branch_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
           c == '.' || c == '_';
}

}  // namespace

std::optional<std::string> validate_handoff_input(std::string_view message,
                                                  const std::optional<std::string>& entire_checkpoint_id,
                                                  const std::optional<std::string>& entire_branch) {
    // The message limit counts characters through count_characters, while the id and branch limits
    // below count bytes.
    if (std::size_t count = platform::count_characters(message); count > kMessageLimit) {
        return fmt::format("message is {} characters, which exceeds the 4096 character limit.", count);
    }
    if (entire_checkpoint_id) {
        const std::string& id = *entire_checkpoint_id;
        if (id.empty()) return std::string("entire_checkpoint_id must not be empty when provided.");
        if (id.size() > kCheckpointIdLimit) {
            return fmt::format("entire_checkpoint_id must be at most 64 characters (got {} characters).", id.size());
        }
        // The ASCII-only check that prior_reasoning applies before explaining is narrower, so an
        // id accepted here may still get no summary there.
        if (!platform::all_alphanumeric_or(id, "-_")) {
            return std::string(
                "entire_checkpoint_id contains invalid characters. Only alphanumeric characters, hyphens, and "
                "underscores are allowed.");
        }
    }
    if (entire_branch && !is_safe_branch_name(*entire_branch)) {
        return std::string(
            "entire_branch contains invalid characters or starts with '-'. Only ASCII alphanumerics, '/', '-', '_', "
            "and '.' are allowed.");
    }
    return std::nullopt;
}

bool is_safe_branch_name(std::string_view name) {
    // For example, "feature/x-1.2" passes, "-main" fails on its first byte, and "a b" fails on the
    // space.
    if (name.empty() || name.size() > kBranchLimit || name.front() == '-') return false;
    for (char c : name)
        if (!branch_char(c)) return false;
    return true;
}

}  // namespace vantrel::tools
