// Writing JSON text directly: string escaping and the nesting bound.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "mcp/json_text.hpp"

namespace vantrel::mcp {
namespace {

TEST(JsonString, EscapesOnlyWhatJsonRequires) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"a\"b\\c", R"("a\"b\\c")"},
        {"line\nbreak\r\ttab\b\f", R"("line\nbreak\r\ttab\b\f")"},
        {std::string("nul\0x", 5), R"("nul\u0000x")"},
        {"\x1f\x7f", "\"\\u001f\x7f\""},
        {"em — dash, arrow →, ≤", "\"em — dash, arrow →, ≤\""},
        {"/slash/", R"("/slash/")"},
        {"bad \xff byte", "\"bad \xEF\xBF\xBD byte\""},
        {"cut \xE2\x80", "\"cut \xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"surrogate \xED\xA0\x80", "\"surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json_string(c.in), c.out) << c.in;
        // Whatever came in, the output reads back as JSON.
        EXPECT_TRUE(nlohmann::json::accept(c.out)) << c.out;
    }
}

TEST(NestingBound, CountsBracketsOutsideStrings) {
    // The bound is inclusive: 128 open brackets are within it and 129 exceed it.
    std::string deep(129, '[');
    std::string limit(128, '[');
    EXPECT_TRUE(nesting_exceeds(deep, kMaxJsonDepth));
    EXPECT_FALSE(nesting_exceeds(limit, kMaxJsonDepth));
    // Brackets inside a string are not counted, even after an escaped quote.
    EXPECT_FALSE(nesting_exceeds("\"" + deep + "\"", kMaxJsonDepth));
    EXPECT_FALSE(nesting_exceeds(R"({"a":"\"[[[["})", 2));
    // Object, array, object, array give depth 4, which exceeds 3 but not 4.
    EXPECT_TRUE(nesting_exceeds(R"({"a":[{"b":[]}]})", 3));
    EXPECT_FALSE(nesting_exceeds(R"({"a":[{"b":[]}]})", 4));
}

}  // namespace
}  // namespace vantrel::mcp
