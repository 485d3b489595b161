// Log lines: layout, spans, filter directives and colour.

#include <gtest/gtest.h>

#include <regex>

#include "core/log.hpp"
#include "support/log_capture.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace vantrel::log {
namespace {


// The layout is: time, then the level padded to five characters (two spaces before INFO and WARN,
// one before ERROR, DEBUG and TRACE), then the spans joined by ':' with their fields in braces,
// then the target, the message and the fields as key=value. A span without fields gets no braces,
// and a value containing a space is written unquoted.
TEST(LogFormat, LineWithSpansAndFields) {
    std::vector<SpanRecord> spans = {{"MCP tool call", {{"tool", "get_task"}, {"mcp_session_id", "<none>"}}},
                                     {"do_get_task", {}}};
    EXPECT_EQ(format_line("2026-12-13T10:00:00.123456Z", Level::Info, spans, "vantrel_tool::tools", "done",
                          {{"count", "3"}, {"name", "x y"}}, false),
              "2026-12-13T10:00:00.123456Z  INFO MCP tool call{tool=get_task mcp_session_id=<none>}:do_get_task: "
              "vantrel_tool::tools: done count=3 name=x y");
    EXPECT_EQ(format_line("T", Level::Warn, {}, "vantrel_tool", "careful", {}, false), "T  WARN vantrel_tool: careful");
    // With an empty message the fields follow the target's colon after a single space, with no
    // double space.
    EXPECT_EQ(format_line("T", Level::Error, {}, "vantrel_tool", "", {{"a", "1"}}, false), "T ERROR vantrel_tool: a=1");
    EXPECT_EQ(format_line("T", Level::Debug, {}, "t", "m", {}, false), "T DEBUG t: m");
    EXPECT_EQ(format_line("T", Level::Trace, {}, "t", "m", {}, false), "T TRACE t: m");
}

// The same arguments are formatted twice, differing only in the colour flag.
TEST(LogFormat, ColourMarksLevelAndTarget) {
    std::string plain = format_line("T", Level::Info, {{"s", {{"k", "v"}}}}, "vantrel_tool", "m", {{"f", "1"}}, false);
    std::string coloured = format_line("T", Level::Info, {{"s", {{"k", "v"}}}}, "vantrel_tool", "m", {{"f", "1"}}, true);
    EXPECT_EQ(plain.find('\x1b'), std::string::npos);
    // INFO is coloured with code 32 and then reset, and the padding space stays inside the
    // coloured part.
    EXPECT_NE(coloured.find("\x1b[32m INFO\x1b[0m"), std::string::npos) << coloured;
    // Without the escape sequences the coloured line is the plain one.
    EXPECT_EQ(std::regex_replace(coloured, std::regex("\x1b\\[[0-9;]*m"), ""), plain);
}

// The time is UTC, marked by Z, with exactly six fractional digits.
TEST(LogTime, Rfc3339WithMicroseconds) {
    EXPECT_TRUE(std::regex_match(now_rfc3339_micros(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z)")));
}

// A bare level sets the default for every target. A target=level directive covers that target and
// the targets below it after "::", but not a name that merely starts the same way, such as
// vantrel_tool::dbx. Level names match in any case. "off" turns a target or everything off. When
// only a directive is given, other targets log nothing.
TEST(LogFilter, DirectivesAndDefaults) {
    struct Case {
        const char* filter;
        Level level;
        const char* target;
        bool enabled;
    };
    const Case cases[] = {
        {"info", Level::Info, "vantrel_tool", true},
        {"info", Level::Debug, "vantrel_tool", false},
        {"DEBUG", Level::Debug, "vantrel_tool::db", true},
        {"warn,vantrel_tool::db=debug", Level::Debug, "vantrel_tool::db::schema", true},
        {"warn,vantrel_tool::db=debug", Level::Info, "vantrel_tool", false},
        {"warn,vantrel_tool::db=debug", Level::Debug, "vantrel_tool::dbx", false},
        {"vantrel_tool=trace", Level::Trace, "vantrel_tool::http_server", true},
        {"vantrel_tool=trace", Level::Error, "other", false},
        {"info,vantrel_tool::http_server=off", Level::Error, "vantrel_tool::http_server", false},
        {"off", Level::Error, "vantrel_tool", false},
    };
    for (const auto& c : cases) {
        auto f = Filter::parse(c.filter);
        ASSERT_TRUE(f.has_value()) << c.filter;
        EXPECT_EQ(f->enabled(c.level, c.target), c.enabled) << c.filter << " / " << c.target;
    }
    // Refused: empty text, a missing level, an unknown level, a missing target, and a target that
    // contains a space.
    for (const char* bad : {"", "loud=", "vantrel_tool=loud", "=info", "a b=info"})
        EXPECT_FALSE(Filter::parse(bad).has_value()) << bad;
}

// Span is scoped: events logged while it lives carry its name and fields as a prefix, and events
// after it is destroyed carry none.
TEST(LogSpans, EventsCarryTheSpansInScope) {
    testing::LogCapture capture("info");
    {
        Span outer("MCP tool call", {{"tool", "x"}});
        info(kTarget, "inside");
        debug(kTarget, "hidden");
    }
    info(kTarget, "outside", {{"k", "v"}});
    // Exactly two lines shows that the debug event was dropped at the info filter.
    ASSERT_EQ(capture.lines().size(), 2u);
    EXPECT_TRUE(capture.lines()[0].ends_with(" INFO MCP tool call{tool=x}: vantrel_tool: inside")) << capture.lines()[0];
    EXPECT_TRUE(capture.lines()[1].ends_with(" INFO vantrel_tool: outside k=v")) << capture.lines()[1];
}

// The real writer on standard error, seen from outside the process.
TEST(LogWriter, NoColourSetToOneHasNoEscapesAndEmptyKeepsThem) {
    struct Case {
        std::map<std::string, std::string> env;
        bool escapes;
    };
    // NO_COLOR set to "1" removes the escapes. Set to empty, it counts as unset, and the escapes
    // stay even though standard error is captured by the test and not a terminal.
    const Case cases[] = {{{{"NO_COLOR", "1"}}, false}, {{{"NO_COLOR", ""}}, true}, {{}, true}};
    for (const auto& c : cases) {
        testing::TempDir dir;
        testing::RunOptions opts;
        opts.env = c.env;
        opts.env["APPDATA"] = dir.str();
        auto r = testing::run_tool({"--port", "0"}, opts);
        ASSERT_NE(r.err.find("vantrel-tool starting"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find('\x1b') != std::string::npos, c.escapes) << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// VANTREL_LOG unset means info. A valid value replaces it, and "vantrel_tool=error" hides the
// start-up line too. A value that does not parse falls back to info and does not stop the program.
TEST(LogWriter, FilterVariableSetsTheLevelAndBadValueMeansInfo) {
    struct Case {
        const char* filter;  // nullptr: unset
        bool info_shown;
    };
    for (const Case& c : {Case{nullptr, true}, Case{"warn", false}, Case{"vantrel_tool=error", false},
                          Case{"not a filter!", true}}) {
        testing::TempDir dir;
        testing::RunOptions opts;
        opts.env = {{"APPDATA", dir.str()}, {"NO_COLOR", "1"}};
        if (c.filter) opts.env["VANTREL_LOG"] = c.filter;
        auto r = testing::run_tool({}, opts);
        // Matching level, target and message together keeps a similar text elsewhere in the output
        // from counting.
        bool shown = r.err.find(" INFO vantrel_tool: vantrel-tool starting transport=stdio") != std::string::npos;
        EXPECT_EQ(shown, c.info_shown) << (c.filter ? c.filter : "unset") << "\n" << r.err;
    }
}

}  // namespace
}  // namespace vantrel::log
