#pragma once
// The checkpoint reference an agent hands on when it does not give one: the newest checkpoint
// of the outside checkpoint CLI (`entire rewind --list`) and the current git branch
// (`git branch --show-current`), captured under one 5-second limit.

#include <optional>
#include <string>
#include <string_view>

namespace vantrel::tools {

struct CheckpointCapture {
    std::optional<std::string> checkpoint_id;
    std::optional<std::string> branch;
};

// Nothing when the CLI is not installed (git is not asked then either). Otherwise the two
// commands run at the same time; each value is absent when its command cannot start or prints
// nothing usable. When the whole capture, the installed check included, passes 5 seconds the
// children still running are killed, the warning "entire_context timed out — Entire may be
// unreachable; skipping checkpoint capture" is logged and both values are absent; an installed
// check cut short so keeps no answer. Never fails; blocks the calling thread.
CheckpointCapture capture_entire_context_with_timeout();

// The checkpoint id in what `entire rewind --list` printed: the condensation_id of the first
// entry whose is_logs_only is true, when it has 1 to 64 bytes of letters, digits, "-" and "_".
std::optional<std::string> checkpoint_id_from_rewind_list(std::string_view output);

// The branch in what `git branch --show-current` printed, when it is a safe branch name.
std::optional<std::string> branch_from_git_output(std::string_view output);

}  // namespace vantrel::tools
