// The outside programs behind hand-offs, with stand-ins on PATH: the captured checkpoint and
// branch, the explanation added to polled events, and how their children are run and stopped.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/log_capture.hpp"
#include "support/path_scripts.hpp"
#include "support/temp_dir.hpp"
#include "tools/sessions/checkpoint_capture.hpp"
#include "tools/sessions/prior_reasoning.hpp"
#include "tools/signin/checkpoint_cli.hpp"

namespace vantrel::tools {
namespace {

using nlohmann::json;
using testing::PathScripts;

// Returns the whole file's text, or an empty string when the file cannot be opened.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// An `entire` whose `--version` succeeds and whose other commands run `body` (a shell snippet).
std::string entire_script(const std::string& body) {
    return "#!/bin/sh\nif [ \"$1\" = --version ]; then exit 0; fi\n" + body + "\n";
}

// The cached answer about whether `entire` is installed is cleared around every test, so each
// test's own scripts on PATH decide it.
class Children : public ::testing::Test {
protected:
    PathScripts path;
    void SetUp() override { forget_entire_installed_answer(); }
    void TearDown() override { forget_entire_installed_answer(); }
};

// Only a JSON array is read. Non-object entries and entries whose is_logs_only is not boolean true
// are skipped. The first logs-only entry with a string id decides: "a.b" yields nothing even
// though "good" follows, while a non-string id is skipped. Surrounding whitespace is allowed. 64
// characters pass and 65 fail, 22 two-byte UTF-8 letters pass, and an empty id, invalid UTF-8 or
// non-JSON yield nothing.
TEST(CheckpointOutput, TheFirstLogsOnlyEntryNamesTheCheckpoint) {
    const std::string id64(64, 'a');
    std::string letters22;
    for (int i = 0; i < 22; ++i) letters22 += "\xC3\xA9";
    struct Case {
        std::string out;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {"[]", std::nullopt},
        {R"([{"is_logs_only":false,"condensation_id":"a"}])", std::nullopt},
        {R"([1,{"is_logs_only":"true","condensation_id":"a"},{"is_logs_only":true,"condensation_id":"ok-1_b"}])", "ok-1_b"},
        {R"([{"is_logs_only":true,"condensation_id":"a.b"},{"is_logs_only":true,"condensation_id":"good"}])", std::nullopt},
        {R"([{"is_logs_only":true,"condensation_id":7},{"is_logs_only":true,"condensation_id":"next"}])", "next"},
        {"\n  [{\"is_logs_only\":true,\"condensation_id\":\"" + id64 + "\"}]\n", id64},
        {"[{\"is_logs_only\":true,\"condensation_id\":\"" + id64 + "a\"}]", std::nullopt},
        {"[{\"is_logs_only\":true,\"condensation_id\":\"" + letters22 + "\"}]", letters22},
        {R"([{"is_logs_only":true,"condensation_id":""}])", std::nullopt},
        {R"({"is_logs_only":true,"condensation_id":"a"})", std::nullopt},
        {"not json", std::nullopt},
        {"[\"\xFF\"]", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(checkpoint_id_from_rewind_list(c.out), c.id) << c.out;

    // The trailing newline is dropped. Empty output, a name starting with `-` and a name
    // containing a space yield nothing.
    EXPECT_EQ(branch_from_git_output("main\n"), "main");
    EXPECT_EQ(branch_from_git_output(""), std::nullopt);
    EXPECT_EQ(branch_from_git_output("-evil\n"), std::nullopt);
    EXPECT_EQ(branch_from_git_output("feature/x y\n"), std::nullopt);
}

TEST_F(Children, CaptureTakesTheCheckpointAndTheBranch) {
    // The script prints a valid list and then exits 3, so the checkpoint is taken from the output
    // despite the non-zero exit status.
    path.add("entire", entire_script(R"(echo '[{"is_logs_only":true,"condensation_id":"cp-9"}]'; exit 3)"));
    path.add("git", "#!/bin/sh\n[ \"$1 $2\" = 'branch --show-current' ] && echo 'feature/x'\n");
    CheckpointCapture captured = capture_entire_context_with_timeout();
    EXPECT_EQ(captured.checkpoint_id, "cp-9");
    EXPECT_EQ(captured.branch, "feature/x");
}

// An `entire` that is executable in the working folder but not on PATH is not found. The capture
// then yields nothing and git never runs, as the absent git-ran mark shows. The working folder is
// restored before any expectation is checked.
TEST_F(Children, WithoutTheCliNothingIsCapturedAndGitIsNotAsked) {
    testing::TempDir marks;
    path.add("git", "#!/bin/sh\ntouch " + marks.file("git-ran") + "\necho main\n");
    // A program in the current folder but not on PATH is never run.
    std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(marks.str());
    marks.write("entire", "#!/bin/sh\necho '[]'\n");
    std::filesystem::permissions(marks.file("entire"), std::filesystem::perms::owner_all);
    CheckpointCapture captured = capture_entire_context_with_timeout();
    std::filesystem::current_path(here);
    EXPECT_EQ(captured.checkpoint_id, std::nullopt);
    EXPECT_EQ(captured.branch, std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(marks.file("git-ran")));
}

// The script records its shell's pid and sleeps for 60 s. The capture gives up at its limit with a
// warning. The missing /proc entry for that pid shows the child was killed, not left running.
TEST_F(Children, AHangingCaptureIsKilledAtItsLimitAndYieldsNothing) {
    testing::LogCapture logs("warn");
    testing::TempDir marks;
    path.add("entire", entire_script("echo $$ > " + marks.file("pid") + "; sleep 60"));
    path.add("git", "#!/bin/sh\necho main\n");
    CheckpointCapture captured = capture_entire_context_with_timeout();
    EXPECT_EQ(captured.checkpoint_id, std::nullopt);
    EXPECT_EQ(captured.branch, std::nullopt);
    EXPECT_TRUE(logs.contains("entire_context timed out — Entire may be unreachable; skipping checkpoint capture"));
    std::string pid = read_file(marks.file("pid"));
    ASSERT_FALSE(pid.empty());
    EXPECT_FALSE(std::filesystem::exists("/proc/" + pid.substr(0, pid.find('\n'))));
}

// `--version` hangs only while the "hang" mark exists. The first capture times out with exactly
// one warning, reporting timeout_secs=5. That hang is not cached as an answer: the second capture
// runs `--version` again, as the two "run" lines show, then succeeds without a new warning.
TEST_F(Children, AHungVersionRunIsTheCapturesTimeOutAndTheNextCaptureAsksAgain) {
    testing::LogCapture logs("warn");
    testing::TempDir marks;
    // Each `--version` is noted; it hangs while the mark "hang" exists.
    path.add("entire", "#!/bin/sh\nif [ \"$1\" = --version ]; then echo run >> " + marks.file("versions") + "; [ -e " +
                           marks.file("hang") + " ] && sleep 60; exit 0; fi\n"
                           "echo '[{\"is_logs_only\":true,\"condensation_id\":\"cp-9\"}]'\n");
    path.add("git", "#!/bin/sh\necho main\n");
    marks.write("hang", "");

    CheckpointCapture hung = capture_entire_context_with_timeout();
    EXPECT_EQ(hung.checkpoint_id, std::nullopt);
    EXPECT_EQ(hung.branch, std::nullopt);
    EXPECT_EQ(logs.messages(), (std::vector<std::string>{"WARN vantrel_tool::tools::efforts: entire_context timed out — "
                                                         "Entire may be unreachable; skipping checkpoint capture timeout_secs=5"}));

    std::filesystem::remove(marks.file("hang"));
    CheckpointCapture answered = capture_entire_context_with_timeout();
    EXPECT_EQ(answered.checkpoint_id, "cp-9");
    EXPECT_EQ(answered.branch, "main");
    EXPECT_EQ(read_file(marks.file("versions")), "run\nrun\n");
    EXPECT_EQ(logs.messages().size(), 1u);
}

// Builds the event from its fields in declaration order: type, payload, then sequence.
state::BufferedSessionEvent event(std::uint64_t sequence, std::string type, json payload) {
    return {std::move(type), std::move(payload), sequence};
}

// Only row 1 gets a summary, trimmed of blank lines and spaces to "reasoning of cp-1". "slow"
// times out after 3 s, and "fail" (exit 2) and "blank" (spaces only) give null. A 65-character id,
// "a.b", a numeric id and an array payload give null. session:waiting_for_prompt and the
// differently-cased "Context.Received" are not explained even though they carry ids. Rows keep
// input order and payloads are unchanged.
TEST_F(Children, EnrichmentExplainsHandOffsAndLeavesOtherRowsNull) {
    testing::TempDir marks;
    // `explain --checkpoint <id> --short`: "slow" hangs, "fail" exits 2, "blank" prints spaces,
    // anything else is explained with blank lines around; standard input is recorded.
    path.add("entire", entire_script(
        "[ \"$1 $2 $4\" = 'explain --checkpoint --short' ] || exit 7\n"
        "cat > " + marks.file("stdin-$3") + "\n"
        "case \"$3\" in slow) echo $$ > " + marks.file("pid") + "; sleep 60;; fail) echo no; exit 2;;"
        " blank) echo '   ';; *) printf '\\n  reasoning of %s  \\n\\n' \"$3\";; esac"));
    auto received = [](std::string id) { return json{{"entire_checkpoint_id", std::move(id)}}; };
    std::vector<state::BufferedSessionEvent> events = {
        event(4, "context.received", received("slow")),
        event(5, "context.received", received("cp-1")),
        event(6, "session:waiting_for_prompt", received("cp-2")),
        event(7, "context.received", received("fail")),
        event(8, "context.received", received("blank")),
        event(9, "context.received", received(std::string(65, 'a'))),
        event(10, "context.received", received("a.b")),
        event(11, "context.received", json{{"entire_checkpoint_id", 5}}),
        event(12, "context.received", json::array()),
        event(13, "Context.Received", received("cp-3")),
    };
    testing::LogCapture logs("debug");
    std::vector<SessionEventRow> rows = session_events_enrich(events);
    ASSERT_EQ(rows.size(), events.size());
    std::vector<std::uint64_t> order;
    for (const auto& r : rows) order.push_back(r.sequence);
    EXPECT_EQ(order, (std::vector<std::uint64_t>{4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));
    EXPECT_EQ(rows[0].prior_reasoning_summary, std::nullopt);
    EXPECT_EQ(rows[1].prior_reasoning_summary, "reasoning of cp-1");
    for (std::size_t i = 2; i < rows.size(); ++i) EXPECT_EQ(rows[i].prior_reasoning_summary, std::nullopt) << i;
    EXPECT_EQ(rows[1].payload, received("cp-1"));
    EXPECT_TRUE(logs.contains("entire explain timed out after 3s"));
    EXPECT_TRUE(logs.contains("checkpoint=slow"));

    // The hanging child was killed; no child read anything on its standard input.
    std::string pid = read_file(marks.file("pid"));
    ASSERT_FALSE(pid.empty());
    EXPECT_FALSE(std::filesystem::exists("/proc/" + pid.substr(0, pid.find('\n'))));
    // The child's standard input yielded nothing, so an explanation run never waits on input from
    // the caller.
    EXPECT_EQ(read_file(marks.file("stdin-cp-1")), "");
    // Ids that fail the check never reached the CLI.
    EXPECT_FALSE(std::filesystem::exists(marks.file("stdin-a.b")));
}

// Each run creates a folder named after its pid and counts the run folders, its own included,
// before sleeping 0.3 s. Nine events give nine counts, and every count must stay at or below four.
TEST_F(Children, AtMostFourExplanationsRunAtOnce) {
    testing::TempDir marks;
    // Each run notes how many runs are under way when it starts.
    path.add("entire", entire_script("mkdir " + marks.file("run.$$") + "\nls -d " + marks.file("run.") +
                                     "* | wc -l >> " + marks.file("counts") + "\nsleep 0.3\nrmdir " +
                                     marks.file("run.$$") + "\necho done"));
    std::vector<state::BufferedSessionEvent> events;
    for (std::uint64_t i = 0; i < 9; ++i) events.push_back(event(i, "context.received", {{"entire_checkpoint_id", "c" + std::to_string(i)}}));
    auto rows = session_events_enrich(events);
    for (const auto& r : rows) EXPECT_EQ(r.prior_reasoning_summary, "done");
    std::istringstream counts(read_file(marks.file("counts")));
    int n = 0, runs = 0;
    while (counts >> n) {
        ++runs;
        EXPECT_LE(n, 4);
    }
    EXPECT_EQ(runs, 9);
}

// No `entire` script is added to PATH here, so the only context.received row gets a null summary
// and no error.
TEST_F(Children, WithoutTheCliEveryRowIsNull) {
    auto rows = session_events_enrich({event(0, "context.received", {{"entire_checkpoint_id", "cp"}})});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].prior_reasoning_summary, std::nullopt);
}

}  // namespace
}  // namespace vantrel::tools
