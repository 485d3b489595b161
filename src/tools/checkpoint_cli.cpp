/*
 * Probes the external "entire" program. Whether it is installed comes from `entire --version`
 * exiting with status 0, and that answer is cached for the whole process until
 * forget_entire_installed_answer resets it. The checkpoint status comes from `entire rewind
 * --list`, whose output must be a non-empty JSON array to count as having checkpoints.
 */
#include "tools/checkpoint_cli.hpp"

#include <nlohmann/json.hpp>

#include <atomic>

#include "app/log.hpp"
#include "platform/app_data.hpp"
#include "platform/child_process.hpp"
#include "serde/decode.hpp"
#include "tools/sign_in_texts.hpp"

namespace vantrel::tools {
namespace {

constexpr int kUnknown = -1;
// Holds kUnknown until a probe finishes, then 1 for installed or 0 for not installed.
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

}  // namespace

bool entire_installed_cached() {
    int known = g_installed.load();
    if (known != kUnknown) return known == 1;
    platform::ChildRun run = platform::run_child(kProgram, {"--version"}, kCheckpointCliLimit);
    if (run.end == platform::ChildRun::End::TimedOut) {
        log::warn(texts::kOnboardingTarget, texts::kCheckpointVersionTimedOut,
                  {{"timeout_secs", std::to_string(kCheckpointCliLimit.count())}});
    }
    bool installed = run.exited_with(0);
    int expected = kUnknown;
    // Stores only while the value is still unknown, so when several first calls probe at once the
    // first answer stored is kept, while each caller still returns its own run's result.
    g_installed.compare_exchange_strong(expected, installed ? 1 : 0);
    return installed;
}

void forget_entire_installed_answer() { g_installed.store(kUnknown); }

EntireStatus checkpoint_cli_status() {
    if (!entire_installed_cached()) return EntireStatus{false, false, std::string(texts::kCheckpointInstallHint)};
    platform::ChildRun run = platform::run_child(kProgram, {"rewind", "--list"}, kCheckpointCliLimit);
    // Any other end of the run, or output that is invalid UTF-8, unparsable, not an array or an
    // empty array, reports the program as installed but without checkpoints.
    if (run.end == platform::ChildRun::End::Exited && lists_checkpoints(run.out))
        return EntireStatus{true, true, std::nullopt};
    return EntireStatus{true, false, std::string(texts::kCheckpointEmptyHint)};
}

}  // namespace vantrel::tools
