#pragma once
// The outside checkpoint CLI (`entire`): whether it is installed (asked once per process) and
// whether it has checkpoints, as the status report shows it. Every run is a child process with a
// 5-second limit.

#include <chrono>
#include <optional>
#include <string>

#include "serde/describe.hpp"

namespace vantrel::tools {

inline constexpr std::chrono::seconds kCheckpointCliLimit{5};

// The checkpoint CLI's state in the status report.
struct EntireStatus {
    bool installed = false;
    bool enabled = false;  // it lists at least one checkpoint
    std::optional<std::string> setup_hint;

    bool operator==(const EntireStatus&) const = default;
};
inline auto describe(serde::of<EntireStatus>) {
    return serde::record<EntireStatus>("EntireStatus",
        serde::field("installed", &EntireStatus::installed),
        serde::field("enabled", &EntireStatus::enabled),
        serde::field("setup_hint", &EntireStatus::setup_hint));
}

// True when `entire --version` started and ended with exit code 0 within the limit. The first
// answer is kept for the rest of the process; a run that passes the limit is killed, logged as a
// warning and counts as not installed.
bool entire_installed_cached();

// The same check inside a caller's own time limit, which began first and has `left` to run: the
// kept answer, or the run's answer within `left` (kept as above). Absent when `left` passes
// first: then the caller's limit has run out, not the check's, so the run is killed and nothing
// is logged or kept, and the next check runs the CLI again.
std::optional<bool> entire_installed_within(std::chrono::milliseconds left);

// Forgets the kept answer, so the next question runs the CLI again. For tests, which install and
// remove a stand-in CLI while the process runs.
void forget_entire_installed_answer();

// Installed or not; when installed, enabled when `entire rewind --list` prints a JSON array with
// at least one element (surrounding white space allowed, exit status not looked at). A run that
// cannot start, prints anything else or passes the limit counts as installed without checkpoints.
EntireStatus checkpoint_cli_status();

}  // namespace vantrel::tools
