// The JSON writers: number and string forms, member order and presence, compact and pretty.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "records.hpp"
#include "serde/decode.hpp"
#include "serde/write.hpp"

namespace vantrel::serde_test {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Doubles take the shortest digits that read back exactly, with ".0" on whole values; plain
// decimals run from 0.00001 up to just under 1e16, and outside that the exponent form has "+" on
// positive exponents, e.g. 0.000001 gives 1e-6 and 1e16 gives 1e+16. Negative zero keeps its sign,
// and NaN and the infinities write null.
TEST(SerdeWriteNumber, DoubleForms) {
    struct Case {
        double value;
        std::string_view text;
    };
    const Case cases[] = {
        {3, "3.0"},
        {100, "100.0"},
        {0, "0.0"},
        {-0.0, "-0.0"},
        {0.5, "0.5"},
        {-1.5, "-1.5"},
        {0.1, "0.1"},
        {123456789.125, "123456789.125"},
        {0.00001, "0.00001"},
        {0.000012, "0.000012"},
        {0.000001, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {9999999999999998.0, "9999999999999998.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {1e21, "1e+21"},
        {1.23e22, "1.23e+22"},
        {-2.5e-9, "-2.5e-9"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::nan(""), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(serde::to_text(c.value), c.text);
        // A double held in a json value must write exactly as a bare double does.
        EXPECT_EQ(serde::to_text(json(c.value)), c.text);
        // Non-finite values write null, which cannot read back as a double, so only finite cases
        // check the read-back.
        if (std::isfinite(c.value)) {
            EXPECT_EQ(serde::parse_json(c.text).get<double>(), c.value);  // reads back
        }
    }
}

TEST(SerdeWriteNumber, SinglePrecisionAndIntegers) {
    // Floats take the shortest digits at float precision, so 0.1F writes 0.1 rather than the
    // digits of its widening to double.
    EXPECT_EQ(serde::to_text(0.1F), "0.1");
    EXPECT_EQ(serde::to_text(16777216.0F), "16777216.0");
    EXPECT_EQ(serde::to_text(3.4028235e38F), "3.4028235e+38");
    EXPECT_EQ(serde::to_text(std::int64_t{-1}), "-1");
    EXPECT_EQ(serde::to_text(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(serde::to_text(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(serde::to_text(std::uint32_t{604800}), "604800");
    // Inside a generic value integers keep their full 64-bit range and a whole floating value
    // keeps its ".0".
    EXPECT_EQ(serde::to_text(json::parse("[-1,18446744073709551615,2.0]")), "[-1,18446744073709551615,2.0]");
}

TEST(SerdeWriteText, OnlyQuotesBackslashesAndControlsAreEscaped) {
    struct Case {
        std::string_view text;
        std::string_view json;
    };
    const Case cases[] = {
        {"plain", R"("plain")"},
        {"\"", R"("\"")"},
        {"\\", R"("\\")"},
        {"/", R"("/")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string_view("\0", 1), R"("\u0000")"},
        {"\x01", R"("\u0001")"},
        {"\x1f", R"("\u001f")"},
        {"\x7f", "\"\x7f\""},
        {"\xC3\xA9 \xE2\x80\x94 \xE6\x97\xA5 \xF0\x9F\x98\x80", "\"\xC3\xA9 \xE2\x80\x94 \xE6\x97\xA5 \xF0\x9F\x98\x80\""},
        {"\xE2\x80\xA8", "\"\xE2\x80\xA8\""},
        // Bytes that are not UTF-8 become U+FFFD, so the document stays valid.
        {"a\xFF" "b", "\"a\xEF\xBF\xBD" "b\""},
        {"\xC3", "\"\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(serde::to_text(std::string(c.text)), c.json);
    }
    // The writer's output reads back to the same text.
    const std::string mixed = "q\" b\\ n\n u\x01 del\x7f \xC3\xA9";
    // One string with every escape kind, a raw 0x7f and non-ASCII text must survive writing and
    // reading back unchanged.
    EXPECT_EQ(serde::parse_json(serde::to_text(mixed)).get<std::string>(), mixed);
}

TEST(SerdeWriteOrder, RecordsInDeclaredOrderGenericValuesSorted) {
    TwoTexts two{"first", "second"};
    // A record writes in its declared order, b before a, not sorted.
    EXPECT_EQ(serde::to_text(two), R"({"b":"first","a":"second"})");

    const json generic = serde::parse_json(R"({"b":1,"a":{"z":true,"y":null},"B":2,"_":3,"é":4})");
    // A json object writes its members in byte order, so "B" and "_" sort before the lowercase
    // keys and the multi-byte key comes last; nested objects are sorted too.
    EXPECT_EQ(serde::to_text(generic), "{\"B\":2,\"_\":3,\"a\":{\"y\":null,\"z\":true},\"b\":1,\"\xC3\xA9\":4}");

    ordered_json composed;
    composed["zeta"] = 1;
    composed["alpha"] = json::parse(R"({"d":1,"c":2})");
    // ordered_json keeps insertion order, so "zeta" stays first, but the nested value came from a
    // json object, which already holds its members sorted.
    EXPECT_EQ(serde::to_text(composed), R"({"zeta":1,"alpha":{"c":2,"d":1}})");

    SetupAgentInstallationInput installation{"agent", json::parse(R"({"b":[],"a":{}})")};
    // The record keeps its declared order while its generic member is sorted.
    EXPECT_EQ(serde::to_text(installation), R"({"name":"agent","capabilities":{"a":{},"b":[]}})");
}

TEST(SerdeWritePresence, AbsentMembersNullOrLeftOut) {
    struct Case {
        UpdateBody body;
        std::string_view json;
    };
    // The default body shows each rule: title and duration are skipped when empty, instructions is
    // left out when empty, model writes null, tags an empty array and extra a null json. The text
    // "null" for instructions writes JSON null, "" and "Null" stay strings, and a present infinite
    // duration writes null.
    const Case cases[] = {
        {UpdateBody{}, R"({"model":null,"tags":[],"extra":null})"},
        {UpdateBody{"t", "null", 3.0, "m", {"x"}, json::object()},
         R"({"title":"t","instructions":null,"duration":3.0,"model":"m","tags":["x"],"extra":{}})"},
        {UpdateBody{std::nullopt, "", std::nullopt, std::nullopt, {}, nullptr},
         R"({"instructions":"","model":null,"tags":[],"extra":null})"},
        {UpdateBody{std::nullopt, "Null", std::numeric_limits<double>::infinity(), std::nullopt, {}, 1},
         R"({"instructions":"Null","duration":null,"model":null,"tags":[],"extra":1})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(serde::to_text(c.body), c.json);
    }
}

TEST(SerdeWritePretty, TwoSpaceIndentOneMemberPerLine) {
    const CreateEffortInput input{api::CategoryType::Bugfix, "Fix \xE2\x80\x94 login", std::nullopt,
                                  std::vector<api::LinkResolutionInput>{{"spec", "s-1"}}};
    // Two-space indent, one member per line, ": " after each key and no trailing newline; the enum
    // writes its lowercase JSON text.
    EXPECT_EQ(serde::to_text(input, serde::Style::Pretty),
              "{\n"
              "  \"category_type\": \"bugfix\",\n"
              "  \"name\": \"Fix \xE2\x80\x94 login\",\n"
              "  \"description\": null,\n"
              "  \"link_resolutions\": [\n"
              "    {\n"
              "      \"label\": \"spec\",\n"
              "      \"source_stage_id\": \"s-1\"\n"
              "    }\n"
              "  ]\n"
              "}");
    EXPECT_EQ(serde::to_text(input), R"({"category_type":"bugfix","name":"Fix )"
                                     "\xE2\x80\x94"
                                     R"( login","description":null,"link_resolutions":[{"label":"spec","source_stage_id":"s-1"}]})");

    const json empties = json::parse(R"({"list":[],"map":{},"nested":[[],{}]})");
    // Empty arrays and objects stay inline as [] and {} even in the pretty style.
    EXPECT_EQ(serde::to_text(empties, serde::Style::Pretty),
              "{\n  \"list\": [],\n  \"map\": {},\n  \"nested\": [\n    [],\n    {}\n  ]\n}");
    // A record without fields writes "{}" in either style.
    EXPECT_EQ(serde::to_text(GetContextInput{}, serde::Style::Pretty), "{}");
}

TEST(SerdeWriteValue, OrderedValueKeepsDeclaredOrderForEmbedding) {
    UpdateBody body{std::nullopt, "null", std::nullopt, "m", {"a", "b"}, json::parse(R"({"y":1,"x":2})")};
    ordered_json value;
    // to_value into an ordered_json keeps declared order, so the value's text matches the record's
    // own text.
    serde::to_value(value, body);
    EXPECT_EQ(serde::to_text(value), serde::to_text(body));

    SetActiveEffortInput effort{"e", 0.1F, std::nullopt};
    ordered_json answer;
    // Writing into a member of a larger ordered_json embeds the record with siblings after it;
    // "input" keeps its place before "note".
    serde::to_value(answer["input"], effort);
    answer["note"] = "ok";
    EXPECT_EQ(serde::to_text(answer), R"({"input":{"effort_id":"e","confidence":0.1,"candidates":null},"note":"ok"})");
}

TEST(SerdeWriteValue, DecodingTheWrittenTextGivesTheRecordBack) {
    // Decoding, writing, decoding again and writing must give the same text; the case covers an
    // embedded NUL, the int64 and uint64 limits, a float, a tiny double, a two-element array read
    // into the link record, and each enum kind.
    const std::string text =
        R"({"text":"a\u0000b","flag":true,"i32":-5,"i64":-9223372036854775808,"u32":4294967295,)"
        R"("u64":18446744073709551615,"f32":0.3,"f64":1e-300,"texts":["x","\u00e9"],)"
        R"("stages":[{"id":null,"name":"n","review_required":true,"link_inputs":[]}],"link":["l","s"],)"
        R"("category":"prototype","scope":"user","only":"only","any":[1,{"k":"v"}]})";
    const Probe first = serde::from_text<Probe>(text);
    const std::string written = serde::to_text(first);
    const Probe second = serde::from_text<Probe>(written);
    EXPECT_EQ(serde::to_text(second), written);
    // The length-taking constructor keeps the NUL, where a plain literal would end at it.
    EXPECT_EQ(second.text, std::string("a\0b", 3));
    EXPECT_EQ(second.f64, 1e-300);
    // 0.3 read into a float must write a text that reads back to the same float.
    EXPECT_EQ(second.f32, 0.3F);
}

}  // namespace
}  // namespace vantrel::serde_test
