// Hostile input ends in a clean DecodeError, never in a crash: very deep nesting, bytes that are
// not UTF-8, numbers far outside every range, NUL bytes.

#include <gtest/gtest.h>

#include <string>

#include "records.hpp"
#include "serde/decode.hpp"

namespace vantrel::serde_test {
namespace {

using nlohmann::json;

// Returns what(), so every expected text includes the position.
template <class T>
std::string failure(const std::string& input) {
    try {
        serde::from_text<T>(input);
    } catch (const serde::DecodeError& e) {
        return e.what();
    }
    return "<decoded>";
}

TEST(SerdeHostileInput, HundredThousandLevelsOfNesting) {
    // The brackets are never closed: reading stops at the 129th, so the rest is never reached.
    const std::string arrays(100000, '[');
    EXPECT_EQ(failure<json>(arrays), "recursion limit exceeded at line 1 column 129");
    // Decoding into nested vectors hits the same limit as decoding into json.
    EXPECT_EQ(failure<std::vector<std::vector<json>>>(arrays), "recursion limit exceeded at line 1 column 129");

    std::string objects;
    // Each `{"a":` is 5 bytes, so the 129th brace starts at byte 128 × 5 + 1 = 641.
    for (int i = 0; i < 100000; ++i) objects += R"({"a":)";
    EXPECT_EQ(failure<json>(objects), "recursion limit exceeded at line 1 column 641");

    // Inside a member that names no field, the skipped value is held to the same limit.
    EXPECT_EQ(failure<GetConnectorInput>(R"({"unknown":)" + arrays), "recursion limit exceeded at line 1 column 139");
    // And inside a recursive record.
    std::string trees;
    for (int i = 0; i < 100000; ++i) trees += R"({"label":"x","children":[)";
    // Only the prefix is checked: rfind from 0 returns 0 only when the text starts with it.
    EXPECT_EQ(failure<Tree>(trees).rfind("recursion limit exceeded at line 1 column ", 0), 0U);

    // A parsed value of that depth handed to the decoder is refused the same way.
    const json deep = json::parse(std::string(100000, '[') + std::string(100000, ']'));
    // A value already parsed by nlohmann to this depth is refused by the decoder, not walked.
    EXPECT_THROW(serde::from_value<json>(deep), serde::DecodeError);
    json tree_value = json::parse(R"({"label":"x"})");
    // 1000 wrappings give 2000 levels, counting each object and each children array.
    for (int i = 0; i < 1000; ++i) tree_value = json{{"label", "x"}, {"children", json::array({std::move(tree_value)})}};
    try {
        serde::from_value<Tree>(tree_value);
        ADD_FAILURE() << "decoded";
    } catch (const serde::DecodeError& e) {
        EXPECT_EQ(e.message(), "recursion limit exceeded");
    }
}

TEST(SerdeHostileInput, BytesThatAreNotUtf8) {
    struct Case {
        std::string input;
        std::string expected;
    };
    // Each string breaks UTF-8 in a different way. After the 17 bytes `{"connector_id":"`, the
    // column is the first byte that cannot start or continue a valid sequence. A byte order mark
    // is not skipped, and bytes outside a string are no value at all.
    const Case cases[] = {
        {"{\"connector_id\":\"\xFF\"}", "invalid unicode code point at line 1 column 18"},
        {"{\"connector_id\":\"a\xC3\"}", "invalid unicode code point at line 1 column 19"},
        {"{\"connector_id\":\"\xC0\x80\"}", "invalid unicode code point at line 1 column 18"},
        {"{\"connector_id\":\"\xED\xA0\x80\"}", "invalid unicode code point at line 1 column 18"},
        {"{\"connector_id\":\"\xF4\x90\x80\x80\"}", "invalid unicode code point at line 1 column 18"},
        {"{\"connector_id\":\"\xE2\x82\"}", "invalid unicode code point at line 1 column 18"},
        {"{\"\xFE\":1}", "invalid unicode code point at line 1 column 3"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"{\"connector_id\":\xC3\xA9}", "expected value at line 1 column 17"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(failure<GetConnectorInput>(c.input), c.expected);
    }
    // A valid four-byte sequence is kept byte for byte.
    EXPECT_EQ(serde::from_text<GetConnectorInput>("{\"connector_id\":\"\xF0\x9F\x98\x80\"}").connector_id,
              "\xF0\x9F\x98\x80");
}

TEST(SerdeHostileInput, NumbersFarOutsideEveryRange) {
    const std::string huge_integer(10000, '9');
    // `{"u64":` is 7 bytes, so the last of the 10000 digits is byte 10007, where the overflow is
    // found.
    EXPECT_EQ(failure<Probe>(R"({"u64":)" + huge_integer + "}"), "number out of range at line 1 column 10007");
    EXPECT_EQ(failure<Probe>(R"({"f64":1e99999999999999999999})"), "number out of range at line 1 column 29");
    // Overflowing a double is out of range in either direction.
    EXPECT_EQ(failure<Probe>(R"({"f64":-1e309})"), "number out of range at line 1 column 13");
    // 1 followed by 300 zeros fits a double, so it fails on type, not range, written out in full.
    // 7 + 301 = column 308.
    EXPECT_EQ(failure<Probe>(R"({"u64":1)" + std::string(300, '0') + "}"),
              "invalid type: floating point `1" + std::string(300, '0') + ".0`, expected u64 at line 1 column 308");
    // 5e-324 is the smallest positive double. It is written out with 323 zeros after the point.
    EXPECT_EQ(failure<Probe>(R"({"u64":5e-324})"),
              "invalid type: floating point `0." + std::string(323, '0') + "5`, expected u64 at line 1 column 13");
    // Too small to hold is zero, however many digits it takes to say so.
    EXPECT_EQ(serde::from_text<Probe>(R"({"f64":1e-99999999999999999999})").f64, 0.0);
    // Underflow gives zero rather than a failure, however long the input.
    EXPECT_EQ(serde::from_text<Probe>(R"({"f64":0.)" + std::string(5000, '0') + "1}").f64, 0.0);
    // A zero mantissa stays zero under any exponent and is never out of range.
    EXPECT_EQ(serde::from_text<Probe>(R"({"f64":0e99999})").f64, 0.0);
    EXPECT_EQ(serde::from_text<Probe>(R"({"f64":5e-324})").f64, 5e-324);
    // The minus sign moves the last digit to byte 10008.
    EXPECT_EQ(failure<Probe>(R"({"i64":-)" + huge_integer + "}"), "number out of range at line 1 column 10008");
}

// The s literals keep the embedded NUL bytes, which a plain character array would end at.
TEST(SerdeHostileInput, NulBytes) {
    using namespace std::string_literals;
    // A raw NUL inside a string is a control character. It is byte 19, after `{"connector_id":"a`.
    EXPECT_EQ(failure<GetConnectorInput>("{\"connector_id\":\"a\0b\"}"s),
              "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 19");
    EXPECT_EQ(failure<GetConnectorInput>("\0{}"s), "expected value at line 1 column 1");
    // A trailing NUL is trailing input, not a blank.
    EXPECT_EQ(failure<GetConnectorInput>("{\"connector_id\":\"a\"}\0"s), "trailing characters at line 1 column 21");
    EXPECT_EQ(failure<GetConnectorInput>("{\0}"s), "expected `\"` at line 1 column 2");
    // An escaped NUL is allowed and stored as a real NUL byte.
    EXPECT_EQ(serde::from_text<GetConnectorInput>(R"({"connector_id":"a\u0000b"})").connector_id, "a\0b"s);
}

}  // namespace
}  // namespace vantrel::serde_test
