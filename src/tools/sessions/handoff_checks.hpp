#pragma once
// The checks of what one agent hands to another: the message, the checkpoint id and the git
// branch to resume from, and the one rule for branch names that every part of the program uses.

#include <optional>
#include <string>
#include <string_view>

namespace vantrel::tools {

// The text of the first rule the values break, in this order: the message has at most 4096
// characters; a given checkpoint id is not empty, has at most 64 bytes and holds only Unicode
// letters and digits, "-" and "_"; a given branch passes is_safe_branch_name. Absent when every
// rule holds. An absent value is not checked; an empty one is.
std::optional<std::string> validate_handoff_input(std::string_view message,
                                                  const std::optional<std::string>& entire_checkpoint_id,
                                                  const std::optional<std::string>& entire_branch);

// 1 to 255 bytes, not starting with "-", only ASCII letters, digits, "/", "-", "." and "_".
bool is_safe_branch_name(std::string_view name);

}  // namespace vantrel::tools
