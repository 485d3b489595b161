// Outside programs as child processes: found on PATH, no shell of ours, standard input from
// /dev/null, only the standard descriptors inherited, killed with their whole group at the limit.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "platform/child_process.hpp"
#include "support/path_scripts.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::platform {
namespace {

using namespace std::chrono_literals;
using testing::PathScripts;

TEST(ChildProcesses, RunWithArgumentsAsGivenAndReportOutputAndExitCode) {
    PathScripts path;
    path.add("probe-args", "#!/bin/sh\nfor a in \"$@\"; do printf '<%s>' \"$a\"; done\nexit 3\n");
    ChildRun run = run_child("probe-args", {"rewind", "--list", "two words", "$HOME;*"}, 5s);
    EXPECT_EQ(run.end, ChildRun::End::Exited);
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.out, "<rewind><--list><two words><$HOME;*>");
}

TEST(ChildProcesses, AProgramNotOnPathIsNotStarted) {
    PathScripts path;
    path.add("not-executable", "#!/bin/sh\necho hi\n");
    ::chmod(path.file("not-executable").c_str(), 0644);
    path.add("not-a-program", std::string("\x7f"
                                          "ELF garbage\0\1\2",
                                          16));
    const char* names[] = {"vantrel-no-such-program", "not-executable", "not-a-program", "", "./probe", "/bin/sh"};
    for (const char* name : names) {
        ChildRun run = run_child(name, {}, 5s);
        EXPECT_EQ(run.end, ChildRun::End::NotStarted) << name;
        EXPECT_TRUE(run.out.empty()) << name;
    }
}

TEST(ChildProcesses, ReadStandardInputFromDevNull) {
    PathScripts path;
    // A child that inherited a terminal or a pipe would wait here; /dev/null ends at once.
    path.add("reads-stdin", "#!/bin/sh\nif read line; then echo \"line:$line\"; else echo eof; fi\n");
    ChildRun run = run_child("reads-stdin", {}, 5s);
    EXPECT_TRUE(run.exited_with(0));
    EXPECT_EQ(run.out, "eof\n");
}

TEST(ChildProcesses, InheritNoDescriptorOfOursButTheStandardOnes) {
    PathScripts path;
    path.add("list-fds", "#!/bin/sh\nfor f in /proc/$$/fd/*; do echo \"${f##*/} $(readlink \"$f\")\"; done\n");
    testing::TempDir scratch;
    scratch.write("marker", "");
    int open_fd = ::open(scratch.file("marker").c_str(), O_RDONLY);  // deliberately without close-on-exec
    ASSERT_GE(open_fd, 3);
    ChildRun run = run_child("list-fds", {}, 5s);
    ::close(open_fd);
    ASSERT_TRUE(run.exited_with(0));
    EXPECT_EQ(run.out.find("marker"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.rfind("0 /dev/null\n", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("\n2 /dev/null\n"), std::string::npos) << run.out;
}

TEST(ChildProcesses, PastTheLimitTheWholeGroupIsKilled) {
    PathScripts path;
    testing::TempDir scratch;
    const std::string pid_file = scratch.file("grandchild.pid");
    // The program starts a grandchild that keeps the output open, then hangs itself.
    path.add("hangs", "#!/bin/sh\nsleep 300 &\necho $! > '" + pid_file + "'\necho started\nsleep 300\n");
    ChildRun run = run_child("hangs", {}, 500ms);
    EXPECT_EQ(run.end, ChildRun::End::TimedOut);
    EXPECT_EQ(run.out, "started\n");

    std::ifstream in(pid_file);
    pid_t grandchild = 0;
    in >> grandchild;
    ASSERT_GT(grandchild, 0);
    // The grandchild is gone once its new parent has reaped it.
    bool gone = false;
    for (int i = 0; i < 500 && !gone; ++i) {
        gone = ::kill(grandchild, 0) != 0;
        if (!gone) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(gone) << "process " << grandchild << " outlived its group";
}

}  // namespace
}  // namespace vantrel::platform
