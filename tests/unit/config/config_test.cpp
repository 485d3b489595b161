// Loading config.toml and VANTREL_ variables over the built-in defaults.

#include <gtest/gtest.h>

#include "config/config.hpp"
#include "core/error.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::config {
namespace {

using testing::TempDir;

// Builds the record load_config should give when neither a file nor a variable sets anything. Only
// db_path depends on the argument: it sits under the app-data folder passed in, so each case's own
// TempDir gives its own expected path.
Config defaults_for(const std::string& app_data) {
    Config c;
    c.api_base_url = "https://app.vantrel.com";
    c.db_path = app_data + "/vantrel-tool/state.db";
    c.request_timeout_seconds = 30;
    c.posthog_api_key = "phf_Vh0QqF5gCaT8zLe6CtO8lGc4QvL9rKn6BdFo0ZxTh3nR";
    c.posthog_host = "https://us.i.posthog.com";
    c.posthog_logs_enabled = true;
    c.anon_id = "";
    return c;
}

// The text of config.toml a case gives: empty for no file.
std::optional<std::string> file_text(const std::string& file) {
    // Empty text means no config.toml at all, so no case here can stand for a file that exists but
    // is empty.
    if (file.empty()) return std::nullopt;
    return file;
}

// expect is a plain function pointer, so only captureless lambdas fit. It edits just the fields a
// case changes, which means every field it leaves alone must come out equal to its default.
struct Case {
    const char* name;
    std::string file;  // config.toml content; empty: no file
    std::vector<std::pair<std::string, std::string>> env;
    void (*expect)(Config&);  // turns the defaults into the expected record
};

TEST(LoadConfig, LayersAndConversions) {
    const Case cases[] = {
        {"no file, no variables", "", {}, [](Config&) {}},
        {"file sets one key", "request_timeout_seconds = 45\n", {}, [](Config& c) { c.request_timeout_seconds = 45; }},
        {"environment beats file", "request_timeout_seconds = 45\n", {{"VANTREL_REQUEST_TIMEOUT_SECONDS", "60"}},
         [](Config& c) { c.request_timeout_seconds = 60; }},
        {"prefix in any case", "", {{"vantrel_Request_Timeout_Seconds", "61"}},
         [](Config& c) { c.request_timeout_seconds = 61; }},
        {"file key case folded", "Request_Timeout_Seconds = 46\n", {}, [](Config& c) { c.request_timeout_seconds = 46; }},
        {"float rounds half away from zero", "request_timeout_seconds = 2.5\n", {},
         [](Config& c) { c.request_timeout_seconds = 3; }},
        {"env float rounds", "", {{"VANTREL_REQUEST_TIMEOUT_SECONDS", "2.4"}},
         [](Config& c) { c.request_timeout_seconds = 2; }},
        {"negative float gives 0", "request_timeout_seconds = -2.5\n", {}, [](Config& c) { c.request_timeout_seconds = 0; }},
        {"boolean timeout", "request_timeout_seconds = true\n", {}, [](Config& c) { c.request_timeout_seconds = 1; }},
        {"text timeout word", "request_timeout_seconds = \"Off\"\n", {}, [](Config& c) { c.request_timeout_seconds = 0; }},
        {"text timeout digits", "request_timeout_seconds = \"17\"\n", {}, [](Config& c) { c.request_timeout_seconds = 17; }},
        {"logs off as text in file", "posthog_logs_enabled = \"off\"\n", {}, [](Config& c) { c.posthog_logs_enabled = false; }},
        {"logs 0 from env", "", {{"VANTREL_POSTHOG_LOGS_ENABLED", "0"}}, [](Config& c) { c.posthog_logs_enabled = false; }},
        {"logs FALSE from env", "", {{"VANTREL_POSTHOG_LOGS_ENABLED", "FALSE"}},
         [](Config& c) { c.posthog_logs_enabled = false; }},
        {"logs yes as text", "", {{"VANTREL_POSTHOG_LOGS_ENABLED", "Yes"}}, [](Config&) {}},
        {"logs from integer", "posthog_logs_enabled = 0\n", {}, [](Config& c) { c.posthog_logs_enabled = false; }},
        // Text settings keep the variable's text as written.
        {"anon id kept as written", "", {{"VANTREL_ANON_ID", "007"}}, [](Config& c) { c.anon_id = "007"; }},
        {"anon id exponent kept", "", {{"VANTREL_ANON_ID", "1e3"}}, [](Config& c) { c.anon_id = "1e3"; }},
        {"anon id TRUE kept", "", {{"VANTREL_ANON_ID", "TRUE"}}, [](Config& c) { c.anon_id = "TRUE"; }},
        {"file number into text", "anon_id = 42\napi_base_url = 2.5\n", {},
         [](Config& c) { c.anon_id = "42"; c.api_base_url = "2.5"; }},
        {"empty key turns telemetry off", "", {{"VANTREL_POSTHOG_API_KEY", ""}}, [](Config& c) { c.posthog_api_key = ""; }},
        {"unknown keys ignored", "log_level = \"debug\"\n[section]\nanon_id = \"nested\"\n",
         {{"VANTREL_INSTALLATION_ID", "abc"}, {"OTHER_ANON_ID", "x"}}, [](Config&) {}},
        {"UTF-16 file ignored", std::string("\xFF\xFE" "a\0n\0o\0n\0_\0i\0d\0", 16), {}, [](Config&) {}},
    };
    // A fresh TempDir per case keeps the expected db_path distinct and lets no case see another's
    // folder.
    for (const auto& c : cases) {
        TempDir dir;
        // The variables and the file text are handed to load_config directly through
        // ConfigSources.
        ConfigSources sources{dir.str(), c.env, file_text(c.file)};
        Config expected = defaults_for(dir.str());
        c.expect(expected);
        // Catching Error turns a refused load into a failure that shows its report, and the loop
        // goes on to the remaining cases.
        try {
            EXPECT_EQ(load_config(sources), expected) << c.name;
        } catch (const Error& e) {
            ADD_FAILURE() << c.name << ": " << e.report();
        }
    }
}

// Every refused value must throw an Error whose message is the context and whose single cause
// contains the fragment. Type mismatches fall under "failed to deserialize config", while a TOML
// syntax error falls under "failed to build config" with a cause that names config.toml. An
// integer -1 is refused here, although a float -2.5 is accepted in the test above.
TEST(LoadConfig, RefusedValuesNameTheirContextAndExpectation) {
    struct Bad {
        const char* name;
        std::string file;
        std::vector<std::pair<std::string, std::string>> env;
        std::string context;
        std::string cause_fragment;
    };
    const Bad cases[] = {
        {"negative timeout", "request_timeout_seconds = -1\n", {}, "failed to deserialize config",
         "expected an unsigned 64 bit or less integer"},
        {"negative timeout from env", "", {{"VANTREL_REQUEST_TIMEOUT_SECONDS", "-1"}}, "failed to deserialize config",
         "an unsigned 64 bit or less integer"},
        {"text timeout", "", {{"VANTREL_REQUEST_TIMEOUT_SECONDS", "abc"}}, "failed to deserialize config",
         "expected an integer"},
        {"table for text", "[api_base_url]\nx = 1\n", {}, "failed to deserialize config", "expected a string"},
        {"array timeout", "request_timeout_seconds = [1]\n", {}, "failed to deserialize config", "expected an integer"},
        {"word for boolean", "posthog_logs_enabled = \"maybe\"\n", {}, "failed to deserialize config",
         "expected a boolean"},
        {"syntax error", "request_timeout_seconds = = 3\n", {}, "failed to build config", "config.toml"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        try {
            load_config(ConfigSources{dir.str(), c.env, file_text(c.file)});
            // Reached only when load_config returned instead of throwing.
            ADD_FAILURE() << c.name << " loaded";
        } catch (const Error& e) {
            EXPECT_EQ(e.message(), c.context) << c.name;
            // ASSERT stops the test here so that causes()[0] below is never read on an empty list.
            ASSERT_EQ(e.causes().size(), 1u) << c.name;
            EXPECT_NE(e.causes()[0].find(c.cause_fragment), std::string::npos) << c.name << ": " << e.causes()[0];
        }
    }
}

// With APPDATA unset or empty, both the config file and the database resolve against the current
// working folder and not against "/".
TEST(LoadConfig, WithoutAppDataPathsAreRelative) {
    // An empty APPDATA is no folder either: nothing is rooted at "/".
    for (const std::optional<std::string>& app_data : {std::optional<std::string>(), std::optional<std::string>("")}) {
        SCOPED_TRACE(app_data ? "empty" : "unset");
        EXPECT_EQ(config_file_path(app_data), "vantrel-tool/config.toml");
        EXPECT_EQ(load_config(ConfigSources{app_data, {}}).db_path, "vantrel-tool/state.db");
    }
}

}  // namespace
}  // namespace vantrel::config
