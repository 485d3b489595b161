// Opening the database file: folder creation, paths that cannot be opened, the pragma step, and
// the private modes of the folder and files.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "db/schema.hpp"
#include "db_test_support.hpp"
#include "support/file_tree.hpp"

namespace vantrel::db {
namespace {

using testing::error_of;
using testing::mode_of;
using testing::query_int;
using testing::query_text;
using testing::ScopedUmask;
using testing::TempDir;

// Writes content byte for byte, creating or truncating the file; the tests use it to put a plain
// file where a folder or a database is expected.
void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
}

// Under every umask, even 0277 which would take away the owner's write bit, each folder the open
// creates must end 0700 and the file 0600, so the open sets modes itself rather than trusting the
// umask; the folder that already existed keeps its 0755.
TEST(DbOpen, CreatesMissingFoldersPrivateAndLeavesExistingOnesAlone) {
    for (mode_t mask : {mode_t{022}, mode_t{0}, mode_t{077}, mode_t{0277}}) {
        SCOPED_TRACE(mask);
        TempDir dir;
        // mkdir's mode is cut by the runner's umask, so the chmod after it makes the existing
        // folder exactly 0755 before the test's own umask applies.
        ASSERT_EQ(::mkdir(dir.file("shared").c_str(), 0755), 0);
        ::chmod(dir.file("shared").c_str(), 0755);

        ScopedUmask umask_for_test(mask);
        Connection db = open_database(dir.file("shared/app/vantrel-tool/state.db"));

        EXPECT_EQ(mode_of(dir.file("shared")), 0755u);
        EXPECT_EQ(mode_of(dir.file("shared/app")), 0700u);
        EXPECT_EQ(mode_of(dir.file("shared/app/vantrel-tool")), 0700u);
        EXPECT_EQ(mode_of(dir.file("shared/app/vantrel-tool/state.db")), 0600u);
        // Eight is the last migration, so a new file was brought fully to the current schema.
        EXPECT_EQ(query_int(db, "SELECT MAX(version) FROM schema_version"), 8);
    }
}

TEST(DbOpen, DatabaseAndItsWalFilesAreOwnerOnly) {
    for (mode_t mask : {mode_t{022}, mode_t{0}}) {
        SCOPED_TRACE(mask);
        TempDir dir;
        ScopedUmask umask_for_test(mask);
        const std::string path = dir.file("state.db");
        Connection db = open_database(path);
        // The write makes sure the -wal and -shm files exist while the connection is open, so
        // their modes can be read.
        db.execute_batch("INSERT INTO auth_tokens (id, access_token, refresh_token, expires_at) VALUES (1, 'a', 'r', 1);");

        EXPECT_EQ(mode_of(path), 0600u);
        EXPECT_EQ(mode_of(path + "-wal"), 0600u);
        EXPECT_EQ(mode_of(path + "-shm"), 0600u);
    }
}

// A database from an earlier open is widened to 0644 and given empty companions; reopening must
// narrow all three files to 0600 and still open and migrate.
TEST(DbOpen, ExistingFilesWithWiderModesAreNarrowed) {
    TempDir dir;
    const std::string path = dir.file("state.db");
    { Connection first = open_database(path); }
    ::chmod(path.c_str(), 0644);
    // Empty companions, as a crashed run can leave them.
    for (const char* suffix : {"-wal", "-shm"}) {
        write_file(path + suffix, "");
        ::chmod((path + suffix).c_str(), 0644);
    }

    Connection db = open_database(path);
    EXPECT_EQ(mode_of(path), 0600u);
    EXPECT_EQ(mode_of(path + "-wal"), 0600u);
    EXPECT_EQ(mode_of(path + "-shm"), 0600u);
    EXPECT_EQ(query_int(db, "SELECT MAX(version) FROM schema_version"), 8);
}

TEST(DbOpen, AFileThatCannotBeNarrowedIsNotOpened) {
    TempDir dir;
    const std::string path = dir.file("state.db");
    { Connection first = open_database(path); }
    ::chmod(path.c_str(), 0644);
    // An immutable file refuses chmod with EPERM, so the open must fail rather than go on with a
    // 0644 database, and the system's text for EPERM is its single cause.
    vantrel::testing::Immutable fixed(path);
    if (!fixed.set()) GTEST_SKIP() << "a file cannot be made immutable here (it needs root)";

    Error error = error_of([&] { open_database(path); });
    EXPECT_EQ(error.message(), "narrowing " + path + " to 0600");
    EXPECT_EQ(error.causes(), (std::vector<std::string>{std::generic_category().message(EPERM)}));
}

struct ParentCase {
    std::string relative_path;
    std::string quoted_parent_tail;  // the quoted parent, after the temporary folder's own path
};

// The message names the whole parent path, not just the part that failed, and quotes it: a double
// quote gains a backslash, a backslash is doubled and a tab becomes backslash-t, while an
// apostrophe stays as it is, so a folder named we"ird, backslash, na, tab, me shows as
// we\"ird\\na\tme.
TEST(DbOpen, ParentThatIsAFileFailsWithTheQuotedFolder) {
    const ParentCase cases[] = {
        {"blocker/state.db", "/blocker\""},
        {"blocker/sub/state.db", "/blocker/sub\""},
        {"blocker/we\"ird\\na\tme/state.db", "/blocker/we\\\"ird\\\\na\\tme\""},
        {"blocker/it's/state.db", "/blocker/it's\""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        write_file(dir.file("blocker"), "not a folder");
        Error error = error_of([&] { open_database(dir.file(c.relative_path)); });
        EXPECT_EQ(error.message(), "creating DB directory \"" + dir.path().string() + c.quoted_parent_tail)
            << c.relative_path;
        ASSERT_EQ(error.causes().size(), 1u);
        // The cause is the system's text for the failure; only its presence is checked.
        EXPECT_FALSE(error.causes()[0].empty());
    }
}

struct OpenFailureCase {
    const char* name;
    std::string relative_path;
};

// Each parent folder exists, so these fail at SQLite's open itself, and that message gives the
// path as passed, unquoted; the NUL case builds a 9-byte string so the NUL stays inside the name.
TEST(DbOpen, PathThatCannotBeOpenedFailsWithThePathUnquoted) {
    const OpenFailureCase cases[] = {
        {"a folder", "folder"},
        {"a NUL in the file name", std::string("state\0.db", 9)},
        {"not UTF-8", "state-\xff.db"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0700), 0);
        const std::string path = dir.file(c.relative_path);
        Error error = error_of([&] { open_database(path); });
        EXPECT_EQ(error.message(), "opening SQLite database at " + path) << c.name;
        ASSERT_EQ(error.causes().size(), 1u) << c.name;
        EXPECT_FALSE(error.causes()[0].empty()) << c.name;
        // Nothing but the folder made above was created.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << c.name;
    }
}

TEST(DbOpen, FileThatIsNotADatabaseFailsAtThePragmas) {
    TempDir dir;
    const std::string path = dir.file("state.db");
    write_file(path, std::string(4096, 'x'));
    Error error = error_of([&] { open_database(path); });
    EXPECT_EQ(error.message(), "setting SQLite pragmas");
    EXPECT_EQ(error.causes(), (std::vector<std::string>{"file is not a database"}));
}

TEST(DbOpen, BareFileNameOpensInTheWorkingFolder) {
    TempDir dir;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // The working folder is put back on both paths, so a failure here cannot leave later tests
    // inside a deleted temporary folder.
    try {
        Connection db = open_database("state.db");
        EXPECT_EQ(query_text(db, "PRAGMA journal_mode"), "wal");
        EXPECT_EQ(mode_of(dir.file("state.db")), 0600u);
    } catch (...) {
        std::filesystem::current_path(previous);
        throw;
    }
    std::filesystem::current_path(previous);
    // After the connection closed, only plain files may remain: a bare name must not make any
    // folder.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        EXPECT_TRUE(entry.is_regular_file()) << entry.path() << " was created";
    }
}

}  // namespace
}  // namespace vantrel::db
