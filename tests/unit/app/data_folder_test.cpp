// The program's folder, its runtime folder and the database files are the user's own before
// start-up writes anything there: whose they are, and their narrowing.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/data_folder.hpp"
#include "core/error.hpp"
#include "support/file_tree.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::app {
namespace {

using testing::TempDir;

// Owners the test hands entries to when it runs as root; no such users need exist.
constexpr uid_t kUser = 54321;   // the user the check is made for
constexpr uid_t kOther = 54322;  // another user

enum class Kind { folder, file, link, fifo };

struct Entry {
    std::string path;  // below the temporary folder
    Kind kind;
    mode_t mode = 0;     // a folder's or file's mode; a link's target
    std::string target;  // what a link leads to
    bool foreign = false;
};

Entry folder(std::string path, mode_t mode, bool foreign = false) { return {std::move(path), Kind::folder, mode, {}, foreign}; }
Entry file(std::string path, mode_t mode, bool foreign = false) { return {std::move(path), Kind::file, mode, {}, foreign}; }
Entry link(std::string path, std::string target, bool foreign = false) {
    return {std::move(path), Kind::link, 0, std::move(target), foreign};
}
Entry fifo(std::string path, mode_t mode) { return {std::move(path), Kind::fifo, mode, {}, false}; }

// What a laid-out file holds: a line that names it, so that the text read tells which file it was.
std::string text_of(const std::string& path) { return "# " + path + "\n"; }

void lay_out(const TempDir& dir, const std::vector<Entry>& layout) {
    for (const auto& entry : layout) {
        const std::string path = dir.file(entry.path);
        switch (entry.kind) {
            case Kind::folder: ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path; break;
            case Kind::file: dir.write(entry.path, text_of(entry.path)); break;
            case Kind::link: ASSERT_EQ(::symlink(entry.target.c_str(), path.c_str()), 0) << path; break;
            case Kind::fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; break;
        }
        if (entry.kind != Kind::link) {
            ASSERT_EQ(::chmod(path.c_str(), entry.mode), 0) << path;
        }
    }
}

// Hands the entries out, the foreign ones to another user and the rest to the user the check is
// made for, and returns that user. Only root can give files away; otherwise the test's files are
// another user's only to a check made for someone else, so a layout that mixes both owners cannot
// be had (nullopt).
std::optional<uid_t> hand_out(const TempDir& dir, const std::vector<Entry>& layout) {
    const bool any_foreign = std::any_of(layout.begin(), layout.end(), [](const Entry& e) { return e.foreign; });
    const bool any_own = std::any_of(layout.begin(), layout.end(), [](const Entry& e) { return !e.foreign; });
    if (::geteuid() != 0) {
        if (any_foreign && any_own) return std::nullopt;
        return any_foreign ? ::geteuid() + 1 : ::geteuid();
    }
    for (const auto& entry : layout) {
        EXPECT_TRUE(testing::hand_to(dir.file(entry.path), entry.foreign ? kOther : kUser)) << entry.path;
    }
    return kUser;
}

// Lays a case's entries out and hands them out; nullopt, said on the output, when this run cannot
// give them the owners the case asks for.
std::optional<uid_t> lay_out_and_hand_out(const TempDir& dir, const char* name, const std::vector<Entry>& layout) {
    lay_out(dir, layout);
    std::optional<uid_t> user = hand_out(dir, layout);
    if (!user) std::cout << "[ SKIPPED  ] " << name << ": giving a file to another user needs root\n";
    return user;
}

DataFolder data_in(const TempDir& dir, const std::string& database = "vantrel-tool/state.db") {
    return {dir.file("vantrel-tool"), dir.file("vantrel-tool/runtime"), dir.file("vantrel-tool/config.toml"),
            dir.file(database)};
}

mode_t mode_of(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return static_cast<mode_t>(-1);
    return info.st_mode & 07777;
}

Error error_of(const DataFolder& data, uid_t user) {
    try {
        secure_data_folder(data, user);
    } catch (const Error& e) {
        return e;
    }
    ADD_FAILURE() << "no error was thrown";
    return Error("<no error>");
}

TEST(DataFolder, AnEntryOfAnotherUserStopsStartUpWithNothingChanged) {
    struct Case {
        const char* name;
        std::vector<Entry> layout;
        std::string reported;  // below the temporary folder
        std::string database = "vantrel-tool/state.db";
        bool reported_resolved = false;  // the reported path is the real one, links resolved
    };
    const Case cases[] = {
        {"the folder and the empty database in it",
         {folder("vantrel-tool", 0777, true), file("vantrel-tool/state.db", 0666, true)},
         "vantrel-tool"},
        {"the runtime folder",
         {folder("vantrel-tool", 0777), folder("vantrel-tool/runtime", 0777, true)},
         "vantrel-tool/runtime"},
        {"the database", {folder("vantrel-tool", 0777), file("vantrel-tool/state.db", 0666, true)}, "vantrel-tool/state.db"},
        {"the config file put in the user's open folder",
         {folder("vantrel-tool", 0777), file("vantrel-tool/config.toml", 0644, true)},
         "vantrel-tool/config.toml"},
        {"a link put in place of the config file",
         {file("mine.toml", 0644), folder("vantrel-tool", 0777), link("vantrel-tool/config.toml", "../mine.toml", true)},
         "vantrel-tool/config.toml"},
        {"the -wal file",
         {folder("vantrel-tool", 0777), file("vantrel-tool/state.db", 0666), file("vantrel-tool/state.db-wal", 0666, true)},
         "vantrel-tool/state.db-wal"},
        {"the -shm file",
         {folder("vantrel-tool", 0777), file("vantrel-tool/state.db", 0666), file("vantrel-tool/state.db-shm", 0666, true)},
         "vantrel-tool/state.db-shm"},
        {"a -journal file left without its database",
         {folder("vantrel-tool", 0777), file("vantrel-tool/state.db-journal", 0666, true)},
         "vantrel-tool/state.db-journal"},
        {"a link put in place of the database",
         {file("mine.db", 0666), folder("vantrel-tool", 0777), link("vantrel-tool/state.db", "../mine.db", true)},
         "vantrel-tool/state.db"},
        {"the user's own link to another user's file",
         {file("theirs.db", 0666, true), folder("vantrel-tool", 0777), link("vantrel-tool/state.db", "../theirs.db")},
         "vantrel-tool/state.db"},
        {"a database outside the folder, with no folder", {file("state.db", 0666, true)}, "state.db", "state.db"},
        {"a companion beside the file the database's link leads to",
         {folder("real", 0777), file("real/x.db", 0666), file("real/x.db-wal", 0666, true), folder("vantrel-tool", 0777),
          link("vantrel-tool/state.db", "../real/x.db")},
         "real/x.db-wal", "vantrel-tool/state.db", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::optional<uid_t> user = lay_out_and_hand_out(dir, c.name, c.layout);
        if (!user) continue;
        const std::vector<std::string> before = testing::file_tree(dir.path());

        const Error error = error_of(data_in(dir, c.database), *user);

        const std::string reported = c.reported_resolved
                                         ? (std::filesystem::canonical(dir.path()) / c.reported).string()
                                         : dir.file(c.reported);
        EXPECT_EQ(error.report(), reported + " belongs to another user");
        EXPECT_EQ(testing::file_tree(dir.path()), before);
    }
}

// Before the settings are read only what lies in the folder is looked at, the settings file among
// it: another user's is never read, and nothing is changed when one is found. The database, which
// the settings may put elsewhere, is not looked at yet. Then the folder is closed to others and the
// settings file read, when it is a regular file of the user's own.
TEST(DataFolder, TheSettingsAreTheUsersOwnBeforeTheyAreRead) {
    struct Case {
        const char* name;
        std::vector<Entry> layout;
        std::optional<std::string> reported;  // below the temporary folder; none: no error
        std::optional<std::string> read = {};  // whose text is read, below the temporary folder
    };
    const Case cases[] = {
        {"another user's config file", {folder("vantrel-tool", 0777), file("vantrel-tool/config.toml", 0644, true)},
         "vantrel-tool/config.toml"},
        {"another user's folder with a config file of any content",
         {folder("vantrel-tool", 0777, true), file("vantrel-tool/config.toml", 0644, true)}, "vantrel-tool"},
        {"another user's runtime folder", {folder("vantrel-tool", 0777), folder("vantrel-tool/runtime", 0777, true)},
         "vantrel-tool/runtime"},
        {"the user's own link to another user's config file",
         {file("theirs.toml", 0644, true), folder("vantrel-tool", 0777), link("vantrel-tool/config.toml", "../theirs.toml")},
         "vantrel-tool/config.toml"},
        {"the user's own config file and another user's database",
         {folder("vantrel-tool", 0777), file("vantrel-tool/config.toml", 0644), file("vantrel-tool/state.db", 0644, true)},
         std::nullopt, "vantrel-tool/config.toml"},
        {"the user's own link to a file of the user's own",
         {file("mine.toml", 0644), folder("vantrel-tool", 0777), link("vantrel-tool/config.toml", "../mine.toml")},
         std::nullopt, "mine.toml"},
        {"a folder in place of the config file", {folder("vantrel-tool", 0777), folder("vantrel-tool/config.toml", 0755)},
         std::nullopt},
        {"a pipe in place of the config file, which is not waited on",
         {folder("vantrel-tool", 0777), fifo("vantrel-tool/config.toml", 0600)}, std::nullopt},
        {"no folder at all", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::optional<uid_t> user = lay_out_and_hand_out(dir, c.name, c.layout);
        if (!user) continue;
        const std::vector<std::string> before = testing::file_tree(dir.path());
        const mode_t folder_mode = mode_of(dir.file("vantrel-tool"));

        std::optional<std::string> reported;
        std::optional<std::string> text;
        try {
            text = read_settings_file(data_in(dir), *user);
        } catch (const Error& e) {
            reported = e.report();
        }

        EXPECT_EQ(reported, c.reported ? std::optional(dir.file(*c.reported) + " belongs to another user") : std::nullopt);
        EXPECT_EQ(text, c.read ? std::optional(text_of(*c.read)) : std::nullopt);
        if (c.reported) {
            EXPECT_EQ(testing::file_tree(dir.path()), before);
            EXPECT_EQ(mode_of(dir.file("vantrel-tool")), folder_mode);
        } else if (!c.layout.empty()) {
            EXPECT_EQ(mode_of(dir.file("vantrel-tool")), 0700u);
        } else {
            EXPECT_EQ(testing::file_tree(dir.path()), before);
        }
    }
}

// Another user racing a folder left open: what is put into it or taken out of it between a look
// and the read is never read. The folder is closed to others before the settings are read, what
// was put there before it closed is found, and the text read is that of the file looked at.
TEST(DataFolder, WhatChangesInTheFolderBetweenTheLookAndTheReadIsNeverRead) {
    enum class When { before_closing, before_reading };
    struct Case {
        const char* name;
        When when;
        std::function<void(const TempDir&)> change;
        std::optional<std::string> reported;  // below the temporary folder; none: no error
        std::optional<std::string> read;      // whose text is read, below the temporary folder
        bool needs_root = false;              // the change gives a file to another user
    };
    // Puts a file in place of the config file the way one is put in atomically: written beside it
    // and renamed over it.
    const auto put_in = [](const std::string& from, bool foreign) {
        return [from, foreign](const TempDir& dir) {
            dir.write("vantrel-tool/swap.tmp", text_of(from));
            if (foreign) ASSERT_TRUE(testing::hand_to(dir.file("vantrel-tool/swap.tmp"), kOther));
            ASSERT_EQ(::rename(dir.file("vantrel-tool/swap.tmp").c_str(), dir.file("vantrel-tool/config.toml").c_str()), 0);
        };
    };
    const Case cases[] = {
        {"another user's file renamed over the config file once it was looked at", When::before_reading,
         put_in("theirs.toml", true), std::nullopt, "vantrel-tool/config.toml", true},
        {"a file of the user's own renamed over it once it was looked at", When::before_reading,
         put_in("mine.toml", false), std::nullopt, "vantrel-tool/config.toml"},
        {"the config file taken away once it was looked at", When::before_reading,
         [](const TempDir& dir) { ASSERT_EQ(::unlink(dir.file("vantrel-tool/config.toml").c_str()), 0); },
         std::nullopt, "vantrel-tool/config.toml"},
        {"another user's file put in before the folder closed", When::before_closing, put_in("theirs.toml", true),
         "vantrel-tool/config.toml", std::nullopt, true},
        {"another user's link to a file of the user's own put in before the folder closed", When::before_closing,
         [](const TempDir& dir) {
             ASSERT_EQ(::unlink(dir.file("vantrel-tool/config.toml").c_str()), 0);
             ASSERT_EQ(::symlink("../mine.toml", dir.file("vantrel-tool/config.toml").c_str()), 0);
             ASSERT_TRUE(testing::hand_to(dir.file("vantrel-tool/config.toml"), kOther));
         },
         "vantrel-tool/config.toml", std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needs_root && ::geteuid() != 0) {
            std::cout << "[ SKIPPED  ] " << c.name << ": giving a file to another user needs root\n";
            continue;
        }
        TempDir dir;
        lay_out(dir, {file("mine.toml", 0644), folder("vantrel-tool", 0777), file("vantrel-tool/config.toml", 0644)});
        const uid_t user = ::geteuid();

        std::optional<mode_t> folder_mode_at_read;
        SettingsReadSeams seams;
        seams.before_closing = [&] {
            if (c.when == When::before_closing) c.change(dir);
        };
        seams.before_reading = [&] {
            folder_mode_at_read = mode_of(dir.file("vantrel-tool"));
            if (c.when == When::before_reading) c.change(dir);
        };
        std::optional<std::string> reported;
        std::optional<std::string> text;
        try {
            text = read_settings_file(data_in(dir), user, seams);
        } catch (const Error& e) {
            reported = e.report();
        }

        EXPECT_EQ(reported, c.reported ? std::optional(dir.file(*c.reported) + " belongs to another user") : std::nullopt);
        EXPECT_EQ(text, c.read ? std::optional(text_of(*c.read)) : std::nullopt);
        if (!c.reported) EXPECT_EQ(folder_mode_at_read, 0700u);
    }
}

// The owners a folder of the user's own can have, and the user the check is made for.
struct Owners {
    const char* name;
    std::optional<uid_t> owner;  // who the entries are handed to; the test's own user when absent
    uid_t user;
};

std::vector<Owners> owners_of_ones_own() {
    if (::geteuid() != 0) return {{"the user's", std::nullopt, ::geteuid()}};
    return {{"the user's", kUser, kUser}, {"root's", std::nullopt, kUser}};
}

TEST(DataFolder, WhatIsTheUsersOwnIsNarrowedAndNothingIsCreated) {
    struct Case {
        const char* name;
        std::vector<Entry> layout;
        std::vector<std::pair<std::string, mode_t>> narrowed;
        std::string database = "vantrel-tool/state.db";
    };
    const Case cases[] = {
        {"a folder and its files left open",
         {folder("vantrel-tool", 0777), folder("vantrel-tool/runtime", 0755), file("vantrel-tool/config.toml", 0666),
          file("vantrel-tool/state.db", 0666), file("vantrel-tool/state.db-wal", 0644),
          file("vantrel-tool/state.db-shm", 0660), file("vantrel-tool/state.db-journal", 0604)},
         {{"vantrel-tool", 0700},
          {"vantrel-tool/runtime", 0700},
          {"vantrel-tool/config.toml", 0600},
          {"vantrel-tool/state.db", 0600},
          {"vantrel-tool/state.db-wal", 0600},
          {"vantrel-tool/state.db-shm", 0600},
          {"vantrel-tool/state.db-journal", 0600}}},
        {"the folder alone", {folder("vantrel-tool", 0777)}, {{"vantrel-tool", 0700}}},
        {"a database behind the user's own link",
         {folder("real", 0777), file("real/x.db", 0666), file("real/x.db-wal", 0644), folder("vantrel-tool", 0750),
          link("vantrel-tool/state.db", "../real/x.db")},
         {{"real", 0777}, {"real/x.db", 0600}, {"real/x.db-wal", 0600}, {"vantrel-tool", 0700}}},
        {"a database outside the folder, with no folder", {file("state.db", 0644)}, {{"state.db", 0600}}, "state.db"},
    };
    for (const auto& owners : owners_of_ones_own()) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(owners.name) + ", " + c.name);
            TempDir dir;
            lay_out(dir, c.layout);
            if (owners.owner) {
                for (const auto& entry : c.layout) ASSERT_TRUE(testing::hand_to(dir.file(entry.path), *owners.owner));
            }

            secure_data_folder(data_in(dir, c.database), owners.user);

            for (const auto& [path, mode] : c.narrowed) EXPECT_EQ(mode_of(dir.file(path)), mode) << path;
            EXPECT_EQ(testing::file_tree(dir.path()).size(), c.layout.size());
        }
    }
}

TEST(DataFolder, ANarrowingThatFailsStopsStartUp) {
    struct Case {
        const char* name;
        std::string fixed;  // the entry whose mode cannot change
        std::string report;
    };
    const Case cases[] = {
        {"the folder", "vantrel-tool", "narrowing {}/vantrel-tool to 0700"},
        {"the database", "vantrel-tool/state.db", "narrowing {}/vantrel-tool/state.db to 0600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        lay_out(dir, {folder("vantrel-tool", 0777), file("vantrel-tool/state.db", 0666)});
        testing::Immutable fixed(dir.file(c.fixed));
        if (!fixed.set()) GTEST_SKIP() << "a file cannot be made immutable here (it needs root)";

        const Error error = error_of(data_in(dir), ::geteuid());

        std::string report = c.report;
        report.replace(report.find("{}"), 2, dir.str());
        EXPECT_EQ(error.message(), report);
        EXPECT_EQ(error.causes(), std::vector<std::string>{std::generic_category().message(EPERM)});
    }
}

}  // namespace
}  // namespace vantrel::app
