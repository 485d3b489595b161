// The command line as the built program sees it: version, flag errors and port forms.

#include <gtest/gtest.h>

#include "app/options.hpp"
#include "core/error.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::app {
namespace {

using testing::lines_of;
using testing::RunOptions;
using testing::run_tool;
using testing::TempDir;

// Each row maps a port text to a port or a PortError. A leading "+" and any number of leading
// zeros are accepted. "-" counts as an invalid digit, not a sign. Spaces on either side are
// refused. In "99999x" the overflow among the leading digits is reported ahead of the bad
// character after them.
TEST(ParsePort, AcceptsAndRefusesTheDocumentedForms) {
    struct Case {
        const char* text;
        std::variant<std::uint16_t, PortError> expected;
    };
    const Case cases[] = {
        {"0", std::uint16_t{0}},          {"+7890", std::uint16_t{7890}},      {"007890", std::uint16_t{7890}},
        {"65535", std::uint16_t{65535}},  {"-1", PortError::InvalidDigit},     {"65536", PortError::TooLarge},
        {"", PortError::Empty},           {"+", PortError::InvalidDigit},      {"abc", PortError::InvalidDigit},
        {" 80", PortError::InvalidDigit}, {"99999x", PortError::TooLarge},     {"++1", PortError::InvalidDigit},
        {"80 ", PortError::InvalidDigit}, {"0000000000080", std::uint16_t{80}},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_port(c.text), c.expected) << "port text '" << c.text << "'";
}

// The joined form "--transport=http" is not matched, and the first separate occurrence wins over
// the later "stdio". Values that start with "-" or are empty come back as given, and a missing
// flag gives nullopt.
TEST(ArgValue, FirstOccurrenceWinsAndJoinedFormIsIgnored) {
    std::vector<std::string> args = {"vantrel-tool", "--transport=http", "--transport", "http", "--transport", "stdio"};
    EXPECT_EQ(arg_value(args, "--transport"), std::optional<std::string>("http"));
    EXPECT_EQ(arg_value({"vantrel-tool"}, "--port"), std::nullopt);
    EXPECT_EQ(arg_value({"vantrel-tool", "--port", "-5"}, "--port"), std::optional<std::string>("-5"));
    EXPECT_EQ(arg_value({"vantrel-tool", "--port", ""}, "--port"), std::optional<std::string>(""));
    EXPECT_EQ(arg_value({"vantrel-tool", "--port", "-"}, "--port"), std::optional<std::string>("-"));
}

// Each row runs the built program. Rows that pass option parsing go on into start-up, which logs
// "vantrel-tool starting" with the transport and then ends (standard input is closed at once).
TEST(CommandLine, BuiltProgramAnswersEachOptionForm) {
    // A negative status marks rows that pass parsing and go on into start-up. For those, only the
    // end of the run and a fragment of the log are checked.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;        // exact standard output
        std::string err_line;   // exact first line of standard error, or a fragment of the log ("~...")
    };
    const std::string port_msg = "Error: invalid --port value ";
    // "-V" wins even with an invalid port before it. "--transport=http" still starts in stdio
    // because the joined form is ignored. Transport names are logged as given, including "HTTP".
    const Case cases[] = {
        {{"-V"}, 0, "0.0.38\n", ""},
        {{"--version"}, 0, "0.0.38\n", ""},
        {{"--port", "abc", "-V"}, 0, "0.0.38\n", ""},
        {{"--transport"}, 1, "", "Error: flag `--transport` requires a value but reached end of arguments"},
        {{"--transport", "--port", "8000"}, 1, "",
         "Error: flag `--transport` requires a value but got `--port` (looks like another flag)"},
        {{"--port", "abc"}, 1, "", port_msg + "`abc`: invalid digit found in string (must be 0–65535)"},
        {{"--port", "-1"}, 1, "", port_msg + "`-1`: invalid digit found in string (must be 0–65535)"},
        {{"--port", "65536"}, 1, "", port_msg + "`65536`: number too large to fit in target type (must be 0–65535)"},
        {{"--port", ""}, 1, "", port_msg + "``: cannot parse integer from empty string (must be 0–65535)"},
        {{"--port", "0"}, -2, "", "~vantrel-tool starting transport=stdio"},
        {{"--port", "+7890"}, -2, "", "~vantrel-tool starting transport=stdio"},
        {{"--port", "007890"}, -2, "", "~vantrel-tool starting transport=stdio"},
        {{"--transport", "HTTP"}, -2, "", "~vantrel-tool starting transport=HTTP"},
        {{"--transport=http"}, -2, "", "~vantrel-tool starting transport=stdio"},
        {{"--transport", "anything"}, -2, "", "~vantrel-tool starting transport=anything"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        RunOptions opts;
        opts.env = {{"APPDATA", dir.str()}, {"NO_COLOR", "1"}, {"VANTREL_POSTHOG_API_KEY", ""}};
        auto r = run_tool(c.args, opts);
        std::string label = ::testing::PrintToString(c.args);
        // For rows with a status, both the status and standard output must match exactly.
        // Otherwise, -1 from run_tool means the program did not end within its limit.
        if (c.status >= 0) {
            EXPECT_EQ(r.exit_status, c.status) << label;
            EXPECT_EQ(r.out, c.out) << label;
        } else {
            EXPECT_NE(r.exit_status, -1) << label << " did not end";
        }
        // An empty err_line means standard error must be empty, and a "~" prefix means the rest
        // must appear somewhere in the log.
        if (c.err_line.empty()) {
            EXPECT_EQ(r.err, "") << label;
        } else if (c.err_line[0] == '~') {
            EXPECT_NE(r.err.find(c.err_line.substr(1)), std::string::npos) << label << "\n" << r.err;
        } else {
            // Option errors come before logging exists: the one line is the whole output.
            EXPECT_EQ(r.err, c.err_line + "\n") << label;
        }
    }
}

}  // namespace
}  // namespace vantrel::app
