// The initialize answer: fixed bytes whatever was asked, and the instructions document.

#include <nlohmann/json.hpp>

#include "server/initialize.hpp"
#include "server_fixture.hpp"

namespace vantrel::server {

using state::VantrelServer;

namespace {

using nlohmann::json;

// The document's exact bytes are pinned: every newline must follow a carriage return, the text
// must end with one, and it may hold no tab and no backslash. The rfind(prefix, 0) == 0 form is a
// starts-with check, since rfind from position 0 can only match at 0.
TEST(Instructions, HaveTheFixedSizeAndLineEnds) {
    const std::string& doc = instructions_document();
    EXPECT_EQ(doc.size(), 8924u);
    std::size_t crlf = 0, lone_lf = 0;
    for (std::size_t i = 0; i < doc.size(); ++i) {
        if (doc[i] != '\n') continue;
        // The i > 0 guard keeps a newline at index 0 from reading before the string; such a
        // newline counts as lone.
        if (i > 0 && doc[i - 1] == '\r') {
            ++crlf;
        } else {
            ++lone_lf;
        }
    }
    EXPECT_EQ(crlf, 189u);
    EXPECT_EQ(lone_lf, 0u);
    EXPECT_EQ(doc.substr(doc.size() - 2), "\r\n");
    EXPECT_EQ(doc.find('\t'), std::string::npos);
    EXPECT_EQ(doc.find('\\'), std::string::npos);
    EXPECT_EQ(doc.rfind("# Vantrel MCP Tool — Skill Document\r\n\r\n## What is Vantrel?\r\n", 0), 0u);
}

// Each heading must begin exactly where the sizes before it end. The sizes sum to
// 41+893+1029+1897+474+1600+2582+408 = 8924, the full size checked above, so the final check
// proves nothing follows the last section.
TEST(Instructions, SectionsHaveTheirSizes) {
    const std::string& doc = instructions_document();
    const std::pair<const char*, std::size_t> sections[] = {
        {"# Vantrel MCP Tool", 41},   {"## What is Vantrel?", 893}, {"## Getting started", 1029},
        {"## Core concepts", 1897},   {"## Context", 474},          {"## Key rules", 1600},
        {"## Tool index", 2582},      {"## PR review (brief)", 408},
    };
    std::size_t at = 0;
    for (const auto& [heading, size] : sections) {
        // find(heading, at) == at holds only when the heading starts at offset at, not somewhere
        // later.
        EXPECT_EQ(doc.find(heading, at), at) << heading;
        at += size;
    }
    EXPECT_EQ(at, doc.size());
}

// The parsed checks cannot see member order, because nlohmann::json objects keep keys sorted; the
// raw-text prefix below pins the order instead, and size 4 rules out extra members.
TEST(InitializeResult, IsTheSameFixedObjectForEveryClient) {
    json result = json::parse(initialize_result_json());
    EXPECT_EQ(result["protocolVersion"], "2025-06-18");
    EXPECT_EQ(result["capabilities"].dump(), R"({"tools":{}})");
    EXPECT_EQ(result["serverInfo"], json::parse(R"({"name":"pelk","version":"1.3.0"})"));
    EXPECT_EQ(result["instructions"], instructions_document());
    EXPECT_EQ(result.size(), 4u);
    // Members in their declared order.
    const std::string& text = initialize_result_json();
    EXPECT_EQ(text.rfind(R"({"protocolVersion":"2025-06-18","capabilities":{"tools":{}},"serverInfo":{"name":"pelk","version":"1.3.0"},"instructions":"# Vantrel)", 0), 0u);
}

using InitializeAnswer = test::ServerFixture;

// Both server kinds get the same result, whether the asked version is older, newer or absent.
TEST_F(InitializeAnswer, IgnoresTheAskedVersionAndTheClient) {
    VantrelServer a = make_server_instance(state);
    VantrelServer b = make_stdio_server_instance(state);
    auto old = call(a, "initialize", {{"protocolVersion", "2024-11-05"}, {"clientInfo", {{"name", "x"}, {"version", "1"}}}});
    auto future = call(b, "initialize", {{"protocolVersion", "2099-01-01"}, {"capabilities", {{"roots", json::object()}}}});
    auto bare = call(b, "initialize");
    EXPECT_EQ(old.result, json::parse(initialize_result_json()));
    EXPECT_EQ(future.result, old.result);
    EXPECT_EQ(bare.result, old.result);
}

}  // namespace
}  // namespace vantrel::server
