// The local secret file: where it lies, what it holds, its access rights.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "core/error.hpp"
#include "panel/local_secret.hpp"
#include "support/file_tree.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::panel {
namespace {

// Sets APPDATA for the life of the object (and restores it).
struct AppDataEnv : testing::ScopedEnv {
    explicit AppDataEnv(const char* value) : ScopedEnv("APPDATA", value) {}
};

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

unsigned mode_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

// Port 0 gets no special treatment: it is formatted like any other number, so 7890 maps to
// APPDATA/vantrel-tool/runtime/7890.secret and 0 to APPDATA/vantrel-tool/runtime/0.secret.
TEST(LocalSecretFile, IsWrittenPrivatelyUnderTheRuntimeFolder) {
    testing::TempDir dir;
    AppDataEnv env(dir.str().c_str());
    EXPECT_EQ(local_secret_path(7890), dir.str() + "/vantrel-tool/runtime/7890.secret");
    EXPECT_EQ(local_secret_path(0), dir.str() + "/vantrel-tool/runtime/0.secret");
    const std::string secret = "9e3b74a7-86cf-4ed8-b319-e26507b2cd2c";
    write_local_secret_file(7890, secret);
    std::string path = local_secret_path(7890);
    EXPECT_EQ(read_file(path), secret);
    // The secret file must be readable and writable by the owner alone (0600). Both folders above
    // it must be owner-only too (0700).
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(mode_of(dir.str() + "/vantrel-tool/runtime"), 0700u);
    EXPECT_EQ(mode_of(dir.str() + "/vantrel-tool"), 0700u);
    // Nothing but the file is left in the folder.
    std::size_t entries = 0;
    // The entry is only counted, so the loop variable is marked maybe_unused. A count of 1 shows
    // the write leaves no second file, such as a temporary one, beside the secret.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path() / "vantrel-tool" / "runtime")) ++entries;
    EXPECT_EQ(entries, 1u);
}

// Writing a long secret first and a short one after shows the file is truncated. An in-place
// overwrite would leave the tail of the first value behind "second".
TEST(LocalSecretFile, ALaterWriteReplacesTheContentAndOtherPortsStay) {
    testing::TempDir dir;
    AppDataEnv env(dir.str().c_str());
    write_local_secret_file(7890, "a-much-longer-first-secret-value-xxxxxxx");
    write_local_secret_file(7891, "other");
    write_local_secret_file(7890, "second");
    EXPECT_EQ(read_file(local_secret_path(7890)), "second");
    EXPECT_EQ(read_file(local_secret_path(7891)), "other");
    remove_local_secret_file(7890);
    EXPECT_FALSE(std::filesystem::exists(local_secret_path(7890)));
    EXPECT_TRUE(std::filesystem::exists(local_secret_path(7891)));
    // Removing an absent file must not throw. Without that, this second call would end the test
    // with an exception.
    remove_local_secret_file(7890);  // already gone: no failure
}

TEST(LocalSecretFile, WithoutAppDataItLiesUnderTheWorkingFolder) {
    // An empty APPDATA and an unset one (nullptr) must both fall back to a relative path. That
    // path resolves against the working folder set just below.
    for (const char* app_data : {"", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(app_data ? "APPDATA empty" : "APPDATA unset");
        testing::TempDir work;
        AppDataEnv env(app_data);
        // The working folder is set after APPDATA and so is restored before it, since locals are
        // destroyed in reverse order.
        testing::ScopedWorkingDir cwd(work.path());
        EXPECT_EQ(local_secret_path(7890), "vantrel-tool/runtime/7890.secret");
        write_local_secret_file(7890, "s");
        EXPECT_EQ(read_file(work.file("vantrel-tool/runtime/7890.secret")), "s");
        EXPECT_EQ(mode_of(work.file("vantrel-tool/runtime/7890.secret")), 0600u);
        EXPECT_EQ(mode_of(work.file("vantrel-tool")), 0700u);
        remove_local_secret_file(7890);
        EXPECT_FALSE(std::filesystem::exists(work.file("vantrel-tool/runtime/7890.secret")));
    }
}

TEST(LocalSecretFile, FailuresNameTheFolderOrTheFile) {
    testing::TempDir dir;
    // A regular file at the place of the vantrel-tool folder makes creating the runtime folder
    // fail. The error must name the full runtime folder path and carry exactly one cause.
    dir.write("vantrel-tool", "a file where the folder should be");
    AppDataEnv env(dir.str().c_str());
    try {
        write_local_secret_file(7890, "s");
        FAIL() << "expected an error";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "failed to create runtime dir " + dir.str() + "/vantrel-tool/runtime");
        EXPECT_EQ(e.causes().size(), 1u);
    }
    testing::TempDir other;
    // A directory sitting at the secret's own path lets the folders be created but makes the file
    // write fail. This time the message names the file, not the folder.
    std::filesystem::create_directories(other.path() / "vantrel-tool" / "runtime" / "7890.secret");
    // env2 replaces APPDATA while env is still alive. env2 is destroyed first, so APPDATA goes
    // back to env's value and then to the original.
    AppDataEnv env2(other.str().c_str());
    try {
        write_local_secret_file(7890, "s");
        FAIL() << "expected an error";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "failed to write " + other.str() + "/vantrel-tool/runtime/7890.secret");
    }
}

TEST(LocalSecretFile, ARuntimeFolderThatCannotBeNarrowedIsNotWrittenTo) {
    testing::TempDir dir;
    AppDataEnv env(dir.str().c_str());
    std::filesystem::create_directories(dir.path() / "vantrel-tool" / "runtime");
    // The runtime folder is left wide open (all permission bits) before it is made immutable.
    // Narrowing it to 0700 therefore has to fail.
    std::filesystem::permissions(dir.path() / "vantrel-tool" / "runtime", std::filesystem::perms::all);
    testing::Immutable fixed(dir.file("vantrel-tool/runtime"));
    if (!fixed.set()) GTEST_SKIP() << "a folder cannot be made immutable here (it needs root)";
    try {
        write_local_secret_file(7890, "s");
        FAIL() << "expected an error";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "failed to create runtime dir " + dir.str() + "/vantrel-tool/runtime");
        // The single cause is the platform's generic text for EPERM, so the check follows the
        // local wording of that error.
        EXPECT_EQ(e.causes(), std::vector<std::string>{std::generic_category().message(EPERM)});
    }
}

}  // namespace
}  // namespace vantrel::panel
