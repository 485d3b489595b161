/*
 * Runs the checkpoint CLI as short child processes. It keeps the first definite answer to whether
 * the CLI is installed in one atomic, shared by every thread for the rest of the process. Both
 * installed checks read that answer first and run `--version` only while it is unknown. The status
 * report builds on the cached check and then lists checkpoints.
 */
#include "tools/signin/checkpoint_cli.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>

#include "core/log.hpp"
#include "platform/app_data.hpp"
#include "platform/child_process.hpp"
#include "serde/decode.hpp"
#include "tools/sessions/agent_session_core.hpp"
#include "tools/signin/sign_in_texts.hpp"

namespace vantrel::tools {
namespace {

// g_installed holds -1 for unknown, 0 for not installed and 1 for installed.
constexpr int kUnknown = -1;
std::atomic<int> g_installed{kUnknown};

constexpr std::string_view kProgram = "entire";

// A non-empty JSON array, the only output that means "has checkpoints".
bool lists_checkpoints(const std::string& out) {
    if (!platform::is_valid_utf8(out)) return false;
    try {
        nlohmann::json value = serde::parse_json(out);
        return value.is_array() && !value.empty();
    } catch (const std::exception&) {
        return false;
    }
}

std::optional<bool> kept_answer() {
    int known = g_installed.load();
    if (known == kUnknown) return std::nullopt;
    return known == 1;
}

// Keeps this check's answer unless another check kept one first; returns this check's own.
bool keep_answer(bool installed) {
    int expected = kUnknown;
    // When two checks race, only the first store wins. The loser still returns its own result to
    // its caller, which may differ from the kept answer.
    g_installed.compare_exchange_strong(expected, installed ? 1 : 0);
    return installed;
}

platform::ChildRun run_version(std::chrono::milliseconds limit) {
    return platform::run_child(kProgram, {"--version"}, limit);
}

}  // namespace

bool entire_installed_cached() {
    if (auto known = kept_answer()) return *known;
    platform::ChildRun run = run_version(kCheckpointCliLimit);
    if (run.end == platform::ChildRun::End::TimedOut) {
        log::warn(kAgentSessionTarget, texts::kCheckpointVersionTimedOut,
                  {{"timeout_secs", std::to_string(kCheckpointCliLimit.count())}});
    }
    return keep_answer(run.exited_with(0));
}

std::optional<bool> entire_installed_within(std::chrono::milliseconds left) {
    if (auto known = kept_answer()) return known;
    // For example, with 2 s left the run gets 2 s, and with 8 s left it still gets only 5 s. Any
    // timeout returns absent and keeps nothing.
    platform::ChildRun run = run_version(std::min<std::chrono::milliseconds>(left, kCheckpointCliLimit));
    if (run.end == platform::ChildRun::End::TimedOut) return std::nullopt;
    return keep_answer(run.exited_with(0));
}

void forget_entire_installed_answer() { g_installed.store(kUnknown); }

EntireStatus checkpoint_cli_status() {
    if (!entire_installed_cached()) return EntireStatus{false, false, std::string(texts::kCheckpointInstallHint)};
    platform::ChildRun run = platform::run_child(kProgram, {"rewind", "--list"}, kCheckpointCliLimit);
    if (run.end == platform::ChildRun::End::Exited && lists_checkpoints(run.out))
        return EntireStatus{true, true, std::nullopt};
    return EntireStatus{true, false, std::string(texts::kCheckpointEmptyHint)};
}

}  // namespace vantrel::tools
