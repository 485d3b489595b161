// The start-up sequence seen from outside: its events in order, and its fatal steps.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <set>

#include "app/startup.hpp"
#include "db/auth_store.hpp"
#include "db/schema.hpp"
#include "state/app_state.hpp"
#include "support/child.hpp"
#include "support/file_tree.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::app {
namespace {

using testing::RunOptions;
using testing::TempDir;

RunOptions options_for(const TempDir& dir) {
    RunOptions opts;
    opts.env = {{"APPDATA", dir.str()}, {"NO_COLOR", "1"}, {"VANTREL_POSTHOG_API_KEY", ""}};
    return opts;
}

// The messages of the log lines, each from the target on ("vantrel_tool: ..."). Log lines start
// with their time; the final "Error: " report is not one of them.
std::vector<std::string> messages(const std::string& err) {
    std::vector<std::string> out;
    std::regex line(R"(^\d{4}-\S+ +[A-Z]+ (.*)$)");
    for (const auto& l : testing::lines_of(err)) {
        std::smatch m;
        if (std::regex_match(l, m, line)) out.push_back(m[1]);
    }
    return out;
}

TEST(Startup, NewInstallLogsEachStepInOrder) {
    TempDir dir;
    auto r = testing::run_tool({}, options_for(dir));
    auto msgs = messages(r.err);
    std::vector<std::string> expected = {
        "vantrel_tool: vantrel-tool starting transport=stdio",
        "vantrel_tool: config loaded api_base_url=https://app.vantrel.com db_path=" + dir.str() + "/vantrel-tool/state.db",
    };
    for (int v = 1; v <= 8; ++v) expected.push_back("vantrel_tool::db::schema: Applied database migration v" + std::to_string(v));
    expected.push_back("vantrel_tool: database opened and migrations applied");
    expected.push_back("vantrel_tool: no auth token found — user needs to run vantrel_login");
    expected.push_back("vantrel_tool::otel::posthog: telemetry: no PostHog key configured — egress disabled");
    EXPECT_EQ(msgs, expected) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(Startup, StoredLoginAndWorkspaceAreAnnounced) {
    TempDir dir;
    {
        auto conn = db::open_database(dir.str() + "/vantrel-tool/state.db");
        db::save_auth_tokens(conn, db::StoredAuthTokens{"a", "r", 4102444800, "u@example.com", "u1"},
                             std::string("ws-1"));
    }
    auto r = testing::run_tool({}, options_for(dir));
    auto msgs = messages(r.err);
    auto token = std::find(msgs.begin(), msgs.end(), "vantrel_tool: existing auth token loaded from database");
    ASSERT_NE(token, msgs.end()) << r.err;
    ASSERT_NE(token + 1, msgs.end());
    EXPECT_EQ(*(token + 1), "vantrel_tool: persisted workspace found — all tools available at startup");
    EXPECT_EQ(std::count_if(msgs.begin(), msgs.end(), [](const std::string& m) { return m.find("Applied") != std::string::npos; }), 0);
}

// Each fatal step ends with status 1, "Error: " and its report on standard error, and nothing on
// standard output.
TEST(Startup, FatalStepsEndWithStatusOneAndTheirMessage) {
    struct Case {
        const char* name;
        void (*prepare)(const TempDir&, RunOptions&);
        std::string report_start;
    };
    const Case cases[] = {
        {"invalid config.toml",
         [](const TempDir& d, RunOptions&) { d.write("vantrel-tool/config.toml", "api_base_url = \n"); },
         "Error: failed to build config\n\nCaused by:\n    "},
        {"value of the wrong type",
         [](const TempDir& d, RunOptions&) { d.write("vantrel-tool/config.toml", "request_timeout_seconds = -1\n"); },
         "Error: failed to deserialize config\n\nCaused by:\n    "},
        {"database folder is a file",
         [](const TempDir& d, RunOptions& o) {
             d.write("blocker", "x");
             o.env["VANTREL_DB_PATH"] = d.str() + "/blocker/state.db";
         },
         "Error: creating DB directory \""},
        {"database file cannot be opened",
         [](const TempDir& d, RunOptions& o) {
             std::filesystem::create_directories(d.path() / "dbdir" / "state.db");
             o.env["VANTREL_DB_PATH"] = d.str() + "/dbdir/state.db";
         },
         "Error: opening SQLite database at "},
    };
    for (const auto& c : cases) {
        TempDir dir;
        RunOptions opts = options_for(dir);
        c.prepare(dir, opts);
        auto r = testing::run_tool({}, opts);
        EXPECT_EQ(r.exit_status, 1) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        auto at = r.err.find("Error: ");
        ASSERT_NE(at, std::string::npos) << c.name << "\n" << r.err;
        EXPECT_EQ(r.err.substr(at, c.report_start.size()), c.report_start) << c.name << "\n" << r.err;
    }
}

// The environment of a program started in a folder of its own with APPDATA unset, so that its
// files are taken relative to that folder.
std::map<std::string, std::string> env_without_app_data() { return {{"NO_COLOR", "1"}, {"VANTREL_POSTHOG_API_KEY", ""}}; }

mode_t mode_of(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return static_cast<mode_t>(-1);
    return info.st_mode & 07777;
}

TEST(Startup, AFolderOfTheUsersOwnLeftOpenIsNarrowed) {
    TempDir work;
    for (const char* folder : {"vantrel-tool", "vantrel-tool/runtime"}) {
        ASSERT_EQ(::mkdir(work.file(folder).c_str(), 0700), 0);
        ASSERT_EQ(::chmod(work.file(folder).c_str(), 0777), 0);
    }
    work.write("vantrel-tool/state.db", "");
    ASSERT_EQ(::chmod(work.file("vantrel-tool/state.db").c_str(), 0666), 0);
    // Without APPDATA the settings are those of the folder under the current one.
    work.write("vantrel-tool/config.toml", "api_base_url = \"http://127.0.0.1:9/from-the-working-folder\"\n");
    ASSERT_EQ(::chmod(work.file("vantrel-tool/config.toml").c_str(), 0666), 0);

    testing::Child program(VANTREL_TOOL_BINARY, {}, env_without_app_data(), work.str());
    ASSERT_TRUE(program.wait_for_err("database opened and migrations applied")) << program.err();
    program.close_stdin();
    program.wait();

    EXPECT_NE(program.err().find("config loaded api_base_url=http://127.0.0.1:9/from-the-working-folder "),
              std::string::npos)
        << program.err();
    EXPECT_EQ(mode_of(work.file("vantrel-tool")), 0700u);
    EXPECT_EQ(mode_of(work.file("vantrel-tool/runtime")), 0700u);
    EXPECT_EQ(mode_of(work.file("vantrel-tool/config.toml")), 0600u);
    EXPECT_EQ(mode_of(work.file("vantrel-tool/state.db")), 0600u);
}

// Another user's folder in a folder both can write to, or another user's settings in the user's
// own folder left open: the program stops before it reads the settings, signs in or writes
// anything there (another user's config would send the user's token to a server of theirs), and
// names a foreign folder as such whatever its config holds. Which user the program runs as cannot
// be chosen here, and root's own folder would be accepted, so an entry can be another user's only
// when the test runs as root.
TEST(Startup, AFolderOrSettingsOfAnotherUserStopTheStartWithNothingWritten) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    constexpr uid_t kOther = 54322;
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> files;  // below the folder, with their text
        std::vector<std::string> foreign;
        std::string report;
    };
    const Case cases[] = {
        {"their folder with a database", {{"state.db", ""}}, {"vantrel-tool", "vantrel-tool/state.db"},
         "Error: vantrel-tool belongs to another user\n"},
        {"their config in the user's open folder", {{"config.toml", "api_base_url = \"http://127.0.0.1:9/theirs\"\n"}},
         {"vantrel-tool/config.toml"}, "Error: vantrel-tool/config.toml belongs to another user\n"},
        {"their folder with a config that does not parse", {{"config.toml", "api_base_url = [\n"}},
         {"vantrel-tool", "vantrel-tool/config.toml"}, "Error: vantrel-tool belongs to another user\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir work;
        ASSERT_EQ(::mkdir(work.file("vantrel-tool").c_str(), 0700), 0);
        ASSERT_EQ(::chmod(work.file("vantrel-tool").c_str(), 0777), 0);
        for (const auto& [name, text] : c.files) {
            work.write("vantrel-tool/" + name, text);
            ASSERT_EQ(::chmod(work.file("vantrel-tool/" + name).c_str(), 0666), 0);
        }
        for (const auto& entry : c.foreign) ASSERT_TRUE(testing::hand_to(work.file(entry), kOther));
        const std::vector<std::string> before = testing::file_tree(work.path());

        testing::Child program(VANTREL_TOOL_BINARY, {}, env_without_app_data(), work.str());
        program.close_stdin();
        ASSERT_EQ(program.wait(), 1) << program.err();

        EXPECT_EQ(program.read_rest(), "");
        const std::string err = program.err();
        EXPECT_TRUE(err.ends_with(c.report)) << err;
        EXPECT_EQ(err.find("config loaded"), std::string::npos) << err;
        EXPECT_EQ(testing::file_tree(work.path()), before);
    }
}

TEST(LocalSecret, IsAFreshVersionFourUuid) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        std::string s = generate_local_secret();
        ASSERT_EQ(s.size(), 36u);
        EXPECT_TRUE(std::regex_match(s, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"))) << s;
        seen.insert(s);
    }
    EXPECT_EQ(seen.size(), 20u);
}

}  // namespace
}  // namespace vantrel::app
