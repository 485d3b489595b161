// The checkpoint CLI as the status report sees it, with a stand-in `entire` on PATH.

#include <gtest/gtest.h>

#include <string>

#include "support/log_capture.hpp"
#include "support/path_scripts.hpp"
#include "tools/signin/checkpoint_cli.hpp"

namespace vantrel::tools {
namespace {

using testing::PathScripts;

// Expected hint whenever the version probe fails: the CLI is absent from PATH, exits nonzero, or
// hangs past its timeout.
const std::string kInstallHint =
    "Install the entire.io CLI (https://entire.io) to enable reasoning-chain checkpointing across agent handoffs.";
// Expected hint when the probe succeeds but the listing gives no non-empty JSON array: an empty
// array, an object, non-JSON text, invalid UTF-8, no output, or a listing that hangs.
const std::string kEmptyHint =
    "entire.io is installed but no checkpoints found. Commit your work to create the first checkpoint.";

// A stand-in CLI: `--version` runs `version`, `rewind --list` runs `rewind` (shell snippets).
std::string entire_script(const std::string& version, const std::string& rewind) {
    // A snippet without its own `exit` falls through to `exit 9`, so most listings here end with
    // status 9; that status does not change the result.
    return "#!/bin/sh\nif [ \"$1\" = --version ]; then\n" + version +
           "\nfi\nif [ \"$1 $2\" = \"rewind --list\" ]; then\n" + rewind + "\nfi\nexit 9\n";
}

// A failed probe expects both flags false and the install hint. A passing probe sets the first
// flag. The second flag is set only when the listing parses as a non-empty array, and surrounding
// blank lines are tolerated.
TEST(CheckpointCli, HintsFollowWhatTheCliReports) {
    struct Case {
        const char* what;
        std::optional<std::string> script;  // none: no `entire` on PATH
        EntireStatus expected;
    };
    // Only the exit status of the probe matters here; a later test passes the probe with a bare
    // `exit 0` that prints nothing.
    const std::string ok = "echo 'entire 0.4.2'; exit 0";
    const Case cases[] = {
        {"absent", std::nullopt, {false, false, kInstallHint}},
        {"version fails", entire_script("exit 1", "echo '[1]'"), {false, false, kInstallHint}},
        {"with checkpoints, blank lines around",
         entire_script(ok, R"(printf '\n  [{"checkpoint_id":"c1"}]\n\n')"),
         {true, true, std::nullopt}},
        {"exit status of the listing is not looked at",
         entire_script(ok, "echo '[1]'; exit 4"),
         {true, true, std::nullopt}},
        {"empty array", entire_script(ok, "echo '[]'"), {true, false, kEmptyHint}},
        {"an object", entire_script(ok, R"(echo '{"checkpoints":[1]}')"), {true, false, kEmptyHint}},
        {"not JSON", entire_script(ok, "echo 'no checkpoints yet'"), {true, false, kEmptyHint}},
        {"not UTF-8", entire_script(ok, R"(printf '["\377"]')"), {true, false, kEmptyHint}},
        {"no output", entire_script(ok, "exit 0"), {true, false, kEmptyHint}},
    };
    // Each case gets a fresh PATH and clears the cached installed answer first, since otherwise
    // the first case's answer would be reused by every later case.
    for (const auto& c : cases) {
        PathScripts path;
        if (c.script) path.add("entire", *c.script);
        forget_entire_installed_answer();
        EXPECT_EQ(checkpoint_cli_status(), c.expected) << c.what;
    }
    // Clearing again keeps this test's cached answer from leaking into other tests in the same
    // process.
    forget_entire_installed_answer();
}

TEST(CheckpointCli, TheInstalledAnswerIsKeptUntilForgotten) {
    forget_entire_installed_answer();
    {
        PathScripts path;
        path.add("entire", entire_script("exit 0", "echo '[1]'"));
        // The first call runs the probe and caches true.
        EXPECT_TRUE(entire_installed_cached());
    }
    // Gone from PATH: still taken as installed, and its listing now cannot run.
    EXPECT_TRUE(entire_installed_cached());
    // The cached true keeps the first flag set, but the listing can no longer run, so the result
    // is the no-checkpoints hint.
    EXPECT_EQ(checkpoint_cli_status(), (EntireStatus{true, false, kEmptyHint}));
    forget_entire_installed_answer();
    PathScripts empty;
    // With the cache cleared and an empty PATH, the probe runs again and now reports not
    // installed.
    EXPECT_FALSE(entire_installed_cached());
    forget_entire_installed_answer();
}

TEST(CheckpointCli, AHangingListingCountsAsNoCheckpoints) {
    PathScripts path;
    // The listing prints a truncated array and then sleeps. The call must return within a time
    // limit, and the partial output must not count as a checkpoint.
    path.add("entire", entire_script("exit 0", "echo '[1'; sleep 60"));
    forget_entire_installed_answer();
    EXPECT_EQ(checkpoint_cli_status(), (EntireStatus{true, false, kEmptyHint}));
    forget_entire_installed_answer();
}

TEST(CheckpointCli, AHangingVersionProbeCountsAsNotInstalledWithAWarning) {
    testing::LogCapture logs("warn");
    PathScripts path;
    path.add("entire", entire_script("sleep 60", "echo '[1]'"));
    forget_entire_installed_answer();
    EXPECT_EQ(checkpoint_cli_status(), (EntireStatus{false, false, kInstallHint}));
    // A hanging probe yields exactly one warning, and that warning states the 5-second timeout.
    ASSERT_EQ(logs.messages().size(), 1u);
    EXPECT_EQ(logs.messages()[0],
              "WARN vantrel_tool::tools::efforts: entire --version timed out — treating Entire as not installed "
              "timeout_secs=5");
    forget_entire_installed_answer();
}

}  // namespace
}  // namespace vantrel::tools
