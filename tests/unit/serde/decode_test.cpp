// Decoding failures and their exact texts, from a parsed value (tool arguments) and from text
// (backend replies, with the position appended), and what decodes successfully.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <string_view>

#include "records.hpp"
#include "serde/decode.hpp"

namespace vantrel::serde_test {
namespace {

using nlohmann::json;

// Decodes a parsed value as T and returns the failure text, or "<decoded>" when decoding succeeds.
// A failure from a parsed value must carry no position, so its message() and what() must be the
// same text.
template <class T>
std::string value_failure(std::string_view input) {
    // The input is parsed by nlohmann first, so only the decoder's own failures reach the catch
    // below; an input nlohmann rejects throws its own exception, which this helper does not catch.
    const json value = json::parse(input);
    try {
        serde::from_value<T>(value);
    } catch (const serde::DecodeError& e) {
        EXPECT_FALSE(e.has_position());
        EXPECT_EQ(e.message(), e.what());
        return e.what();
    }
    // Returning a sentinel makes a case that wrongly decodes show up as a plain string mismatch,
    // not as an escaped exception.
    return "<decoded>";
}

// Decodes text as T. A failure from text must carry a position, and what() is the message followed
// by " at line L column C", which callers compare in full.
template <class T>
std::string text_failure(std::string_view input) {
    try {
        serde::from_text<T>(input);
    } catch (const serde::DecodeError& e) {
        EXPECT_TRUE(e.has_position());
        return e.what();
    }
    return "<decoded>";
}

using Run = std::string (*)(std::string_view);

// The same failure from a value and from text; from text it names where reading stopped.
struct BothCase {
    // Helpers already instantiated for one record type, so cases for different types can sit in
    // one array.
    Run from_value;
    Run from_text;
    std::string_view input;
    // Expected from the value path as it is; the text path expects it with the position appended.
    std::string_view message;
    // Columns count bytes from 1. A scalar fails at its last byte ({"text":5}: the 5 is byte 9). A
    // sequence or map of the wrong type fails at the byte before its opening bracket
    // ({"text":[1]}: column 8). A wrong length or missing field fails at the closing bracket or
    // brace ({"link":[]}: column 10).
    int column;  // line 1
};

// Takes only function addresses and views, so it can be constexpr and the table needs no per-case
// boilerplate.
template <class T>
constexpr BothCase both(std::string_view input, std::string_view message, int column) {
    return {&value_failure<T>, &text_failure<T>, input, message, column};
}

// 1.5e300 written out: "15", 299 zeros and ".0".
const std::string kFloat15e300 = "invalid type: floating point `15" + std::string(299, '0') + ".0`, expected i64";

TEST(SerdeDecodeFailure, SameMessageFromValueAndFromText) {
    // Numbers that fit in u64 or i64 stay integers and fail as "invalid value". Any number with a
    // fraction or exponent is a float, even 2.0 or 1e3, and fails as "invalid type".
    // 18446744073709551616 is too large for u64, so it is held as a double and written out as
    // 18446744073709552000.0.
    const BothCase cases[] = {
        // texts
        both<Probe>(R"({"text":5})", "invalid type: integer `5`, expected a string", 9),
        both<Probe>(R"({"text":true})", "invalid type: boolean `true`, expected a string", 12),
        both<Probe>(R"({"text":1.5})", "invalid type: floating point `1.5`, expected a string", 11),
        both<Probe>(R"({"text":[1]})", "invalid type: sequence, expected a string", 8),
        both<Probe>(R"({"text":{}})", "invalid type: map, expected a string", 8),
        // booleans: never from strings or numbers
        both<Probe>(R"({"flag":"true"})", R"(invalid type: string "true", expected a boolean)", 14),
        both<Probe>(R"({"flag":1})", "invalid type: integer `1`, expected a boolean", 9),
        both<Probe>(R"({"flag":"a\"b\\c\nd\u0001"})", R"(invalid type: string "a\"b\\c\nd\u{1}", expected a boolean)",
                    26),
        // integers: no fraction, no exponent, in range
        both<Probe>(R"({"u32":-1})", "invalid value: integer `-1`, expected u32", 9),
        both<Probe>(R"({"u32":2.0})", "invalid type: floating point `2.0`, expected u32", 10),
        both<Probe>(R"({"u32":5.0})", "invalid type: floating point `5.0`, expected u32", 10),
        both<Probe>(R"({"u32":1e3})", "invalid type: floating point `1000.0`, expected u32", 10),
        // a float is written out in full, never with an exponent
        both<Probe>(R"({"u32":1e20})", "invalid type: floating point `100000000000000000000.0`, expected u32", 11),
        both<Probe>(R"({"i64":1e-7})", "invalid type: floating point `0.0000001`, expected i64", 11),
        both<Probe>(R"({"i32":-2.5e-6})", "invalid type: floating point `-0.0000025`, expected i32", 14),
        both<Probe>(R"({"u32":4294967296})", "invalid value: integer `4294967296`, expected u32", 17),
        both<Probe>(R"({"u32":"5"})", R"(invalid type: string "5", expected u32)", 10),
        both<Probe>(R"({"i64":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64", 26),
        both<Probe>(R"({"i64":1.5e300})", kFloat15e300, 14),
        both<Probe>(R"({"i32":2147483648})", "invalid value: integer `2147483648`, expected i32", 17),
        both<Probe>(R"({"i32":-2147483649})", "invalid value: integer `-2147483649`, expected i32", 18),
        both<Probe>(R"({"u64":-1})", "invalid value: integer `-1`, expected u64", 9),
        both<Probe>(R"({"u64":18446744073709551616})",
                    "invalid type: floating point `18446744073709552000.0`, expected u64", 27),
        // floats take any number, nothing else
        both<Probe>(R"({"f64":"1.5"})", R"(invalid type: string "1.5", expected f64)", 12),
        both<Probe>(R"({"f32":false})", "invalid type: boolean `false`, expected f32", 12),
        // lists
        both<Probe>(R"({"texts":{}})", "invalid type: map, expected a sequence", 9),
        both<Probe>(R"({"texts":"a"})", R"(invalid type: string "a", expected a sequence)", 12),
        both<Probe>(R"({"texts":["a",2]})", "invalid type: integer `2`, expected a string", 15),
        // nested records
        both<Probe>(R"({"stages":["Discovery"]})", R"(invalid type: string "Discovery", expected struct FlowStageInput)",
                    22),
        both<Probe>(R"({"stages":[{"name":"x","review_required":null}]})", "invalid type: null, expected a boolean", 45),
        both<Probe>(R"({"stages":[{"description":"d"}]})", "missing field `name`", 30),
        both<Probe>(R"({"link":"a"})", R"(invalid type: string "a", expected struct LinkResolutionInput)", 11),
        both<Probe>(R"({"link":{"label":"l"}})", "missing field `source_stage_id`", 21),
        // records given as arrays
        both<Probe>(R"({"link":["a"]})", "invalid length 1, expected struct LinkResolutionInput with 2 elements", 13),
        both<Probe>(R"({"link":[]})", "invalid length 0, expected struct LinkResolutionInput with 2 elements", 10),
        both<Probe>(R"({"link":["a",1]})", "invalid type: integer `1`, expected a string", 14),
        both<ErrBody>(R"([])", "invalid length 0, expected struct ErrBody with 1 element", 2),
        both<Flags>(R"([])", "invalid length 0, expected struct Flags with 3 elements", 2),
        // enumerations
        both<Probe>(R"({"category":"Feature"})",
                    "unknown variant `Feature`, expected one of `feature`, `bugfix`, `improvement`, `spike`, `prototype`",
                    21),
        both<Probe>(R"({"category":1})", "invalid type: integer `1`, expected string or map", 13),
        // the map form names the variant as its one key, with null
        both<Probe>(R"({"category":{}})", "invalid value: map, expected map with a single key", 14),
        both<Probe>(R"({"category":{"bug":null}})",
                    "unknown variant `bug`, expected one of `feature`, `bugfix`, `improvement`, `spike`, `prototype`", 18),
        both<Probe>(R"({"category":{"bugfix":1}})", "invalid type: integer `1`, expected unit", 23),
        both<Probe>(R"({"category":{"bugfix":null,"spike":null}})", "invalid value: map, expected map with a single key",
                    34),
        both<Probe>(R"({"scope":"team"})", "unknown variant `team`, expected `user` or `workspace`", 15),
        both<Probe>(R"({"only":"two"})", "unknown variant `two`, expected `only`", 13),
        // presence: the first missing field in declaration order, a wrong member before a missing one
        both<TwoTexts>(R"({})", "missing field `b`", 2),
        both<TwoTexts>(R"({"a":"x","c":1})", "missing field `b`", 15),
        both<TwoTexts>(R"({"a":1})", "invalid type: integer `1`, expected a string", 6),
        both<GetConnectorInput>(R"({"efort_id":5})", "missing field `connector_id`", 14),
        both<Flags>(R"({"name":"n","quiet":null})", "invalid type: null, expected a boolean", 24),
        both<SwitchWorkspaceInput>(R"({"workspace_id":null})", "invalid type: null, expected a string", 20),
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(c.from_value(c.input), c.message);
        // The text path must produce exactly the value-path message plus the position, so both
        // paths share one wording.
        EXPECT_EQ(c.from_text(c.input), std::string(c.message) + " at line 1 column " + std::to_string(c.column));
    }
}

// Where the two paths part: visiting order, surplus array elements and repeated members.
TEST(SerdeDecodeFailure, ValueAndTextDiffer) {
    // Parsed arguments are visited in ascending byte order of their names, text in document order.
    EXPECT_EQ(value_failure<TwoTexts>(R"({"b":1,"a":2})"), "invalid type: integer `2`, expected a string");
    // Text stops at the first bad member it meets, "b":1, whose digit is byte 6. The parsed object
    // holds "a" first and reports the 2.
    EXPECT_EQ(text_failure<TwoTexts>(R"({"b":1,"a":2})"), "invalid type: integer `1`, expected a string at line 1 column 6");

    // A parsed array is checked by length after the fact. Text reads the two fields, then fails at
    // byte 18, the first byte of "c", where it expected the closing bracket.
    EXPECT_EQ(value_failure<Probe>(R"({"link":["a","b","c"]})"), "invalid length 3, expected fewer elements in array");
    // The column is the first byte of the third element, not the end of the array.
    EXPECT_EQ(text_failure<Probe>(R"({"link":["a","b","c"]})"), "trailing characters at line 1 column 18");

    // Tested on text only, since a parsed nlohmann object cannot hold one key twice. Column 34 is
    // the last byte of the repeated key.
    EXPECT_EQ(text_failure<GetConnectorInput>(R"({"connector_id":"a","connector_id":"b"})"),
              "duplicate field `connector_id` at line 1 column 34");
    // A repeat through an alias names the field, not the alias used.
    EXPECT_EQ(text_failure<Contact>(R"({"email":"a","emailAddress":"b"})"),
              "duplicate field `email` at line 1 column 27");
    // A repeated member that names no field is no failure.
    EXPECT_NO_THROW(serde::from_text<GetConnectorInput>(R"({"x":1,"x":[2],"connector_id":"a"})"));
}

// Each newline starts a new line and resets the column.
TEST(SerdeDecodeFailure, PositionsCountLinesAndBytes) {
    // The value 5 is byte 19 of its line: two spaces, the 14-byte key, the colon and a space come
    // before it.
    EXPECT_EQ(text_failure<GetConnectorInput>("{\n  \"connector_id\": 5\n}"),
              "invalid type: integer `5`, expected a string at line 2 column 19");
    // A missing field is reported at the closing brace, here alone on the third line.
    EXPECT_EQ(text_failure<GetConnectorInput>("{\n  \"other\": 1\n}"), "missing field `connector_id` at line 3 column 1");
    // Columns count bytes: the two-byte é moves the position by two.
    EXPECT_EQ(text_failure<Probe>("{\"text\":\"\xC3\xA9\",\"flag\":0}"),
              "invalid type: integer `0`, expected a boolean at line 1 column 21");
}

// The failures of the candidate list of set_active_effort, as its arguments are decoded.
TEST(SerdeDecodeFailure, CandidateList) {
    struct Case {
        std::string_view candidates;
        std::string_view message;
    };
    // Each entry is only the candidates member; it is wrapped into a full argument object below.
    const Case cases[] = {
        {R"([{"id":"e1"}])", "missing field `name`"},
        {R"([{}])", "missing field `id`"},
        {R"([{"id":7,"name":"Alpha"}])", "invalid type: integer `7`, expected a string"},
        {R"([["e1"]])", "invalid length 1, expected struct CandidateSummary with 2 elements"},
        {R"([[]])", "invalid length 0, expected struct CandidateSummary with 2 elements"},
        {R"([["e1",2]])", "invalid type: integer `2`, expected a string"},
        {R"([["e1","Alpha","x"]])", "invalid length 3, expected fewer elements in array"},
        {R"(["e1"])", R"(invalid type: string "e1", expected struct CandidateSummary)"},
        {R"({})", "invalid type: map, expected a sequence"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.candidates);
        const std::string input = R"({"effort_id":"e","candidates":)" + std::string(c.candidates) + "}";
        // Only the value path is checked, because tool arguments arrive as parsed values.
        EXPECT_EQ(value_failure<SetActiveEffortInput>(input), c.message);
    }

    // Object and array forms can mix in one list. The unknown "score" member is ignored.
    const auto input = serde::from_value<SetActiveEffortInput>(
        json::parse(R"({"effort_id":"e","candidates":[{"id":"e1","name":"Alpha","score":0.9},["e2","Beta"]]})"));
    ASSERT_TRUE(input.candidates.has_value());
    ASSERT_EQ(input.candidates->size(), 2U);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((*input.candidates)[0], (api::CandidateSummary{"e1", "Alpha"}));
    EXPECT_EQ((*input.candidates)[1], (api::CandidateSummary{"e2", "Beta"}));
    // An empty list decodes as present and empty, not as absent.
    const auto empty = serde::from_value<SetActiveEffortInput>(json::parse(R"({"effort_id":"e","candidates":[]})"));
    ASSERT_TRUE(empty.candidates.has_value());
    EXPECT_TRUE(empty.candidates->empty());
}

// A null pointer for the arguments decodes as an empty object.
TEST(SerdeDecodeArguments, AbsentArgumentsAreAnEmptyObject) {
    const auto listed = serde::from_arguments<ListComponentsInput>(nullptr);
    EXPECT_FALSE(listed.search || listed.limit || listed.offset);
    // A default-constructed json is null, and null arguments decode without failure.
    const json null_arguments;
    EXPECT_NO_THROW(serde::from_arguments<ListComponentsInput>(&null_arguments));
    try {
        // Required fields are still enforced. The failure carries no position, because no text was
        // read.
        serde::from_arguments<SwitchWorkspaceInput>(nullptr);
        FAIL() << "decoded without its required field";
    } catch (const serde::DecodeError& e) {
        EXPECT_STREQ(e.what(), "missing field `workspace_id`");
    }
    // A record without fields takes any object.
    const json anything = json::parse(R"({"x":[1,{"y":null}]})");
    // Unknown members are ignored, so an object of any shape decodes.
    EXPECT_NO_THROW(serde::from_arguments<GetContextInput>(&anything));
}

TEST(SerdeDecodeSuccess, NullIsAbsentForOptionalFields) {
    // An explicit null leaves an optional field empty, as if the member were absent.
    const auto input = serde::from_value<ListComponentsInput>(json::parse(R"({"search":null,"limit":20,"offest":3})"));
    EXPECT_FALSE(input.search.has_value());
    EXPECT_EQ(input.limit, 20U);
    EXPECT_FALSE(input.offset.has_value());  // misspelt, so ignored
    // An empty string is a value, unlike null.
    const auto empty_text = serde::from_text<ListComponentsInput>(R"({"search":""})");
    ASSERT_TRUE(empty_text.search.has_value());
    EXPECT_EQ(*empty_text.search, "");
}

TEST(SerdeDecodeSuccess, EveryKindFromValueAndText) {
    // Integer fields are filled with their exact type limits. "f64":7 shows that a float field
    // takes an integer.
    const std::string text = R"({"text":"t","flag":false,"i32":-2147483648,"i64":-9223372036854775808,
        "u32":4294967295,"u64":18446744073709551615,"f32":0.5,"f64":7,"texts":[],
        "stages":[{"name":"S","link_inputs":[{"label":"l"}]}],"link":["l","s"],"category":"spike",
        "scope":"workspace","only":"only","any":{"b":[1,2.5,null],"a":"x"}})";
    // Both paths must produce identical records from the same text.
    for (const Probe& p : {serde::from_value<Probe>(json::parse(text)), serde::from_text<Probe>(text)}) {
        EXPECT_EQ(p.text, "t");
        EXPECT_EQ(p.flag, false);
        EXPECT_EQ(p.i32, std::numeric_limits<std::int32_t>::min());
        EXPECT_EQ(p.i64, std::numeric_limits<std::int64_t>::min());
        EXPECT_EQ(p.u32, std::numeric_limits<std::uint32_t>::max());
        EXPECT_EQ(p.u64, std::numeric_limits<std::uint64_t>::max());
        EXPECT_EQ(p.f32, 0.5F);
        EXPECT_EQ(p.f64, 7.0);
        ASSERT_TRUE(p.texts.has_value());
        EXPECT_TRUE(p.texts->empty());
        ASSERT_TRUE(p.stages.has_value());
        ASSERT_EQ(p.stages->size(), 1U);
        EXPECT_EQ((*p.stages)[0].name, "S");
        // review_required was not given, so it takes its default, false.
        EXPECT_FALSE((*p.stages)[0].review_required);
        ASSERT_TRUE((*p.stages)[0].link_inputs.has_value());
        EXPECT_EQ((*(*p.stages)[0].link_inputs)[0].label, "l");
        ASSERT_TRUE(p.link.has_value());
        EXPECT_EQ(p.link->label, "l");
        EXPECT_EQ(p.link->source_stage_id, "s");
        EXPECT_EQ(p.category, api::CategoryType::Spike);
        EXPECT_EQ(p.scope, Scope::Workspace);
        EXPECT_EQ(p.only, Only::One);
        // nlohmann objects compare without regard to member order, so this holds whichever order
        // the decoder keeps.
        EXPECT_EQ(p.any, json::parse(R"({"a":"x","b":[1,2.5,null]})"));
    }
}

TEST(SerdeDecodeSuccess, AbsentValuesTakeTheirDefaults) {
    // An absent generic value is null; defaulted fields take their defaults, by name or by position.
    EXPECT_TRUE(serde::from_text<Probe>("{}").any.is_null());
    // Flags defaults quiet to false and loud to true when they are absent by name.
    const auto named = serde::from_value<Flags>(json::parse(R"({"name":"n"})"));
    EXPECT_FALSE(named.quiet);
    EXPECT_TRUE(named.loud);
    // Positionally, ["n", true] fills name and quiet; the missing third element takes loud's
    // default. An empty array still fails, because name has none.
    const auto positional = serde::from_text<Flags>(R"(["n", true])");
    EXPECT_TRUE(positional.quiet);
    EXPECT_TRUE(positional.loud);
    // A given value overrides the default.
    const auto given = serde::from_value<Flags>(json::parse(R"({"name":"n","loud":false})"));
    EXPECT_FALSE(given.loud);
    // A positional record still needs every element that has no default, optional ones included.
    EXPECT_EQ(value_failure<CreateDraftFlowVersionInput>(R"({"flow_id":"f","stages":[["id","name","d"]]})"),
              "invalid length 3, expected struct FlowStageInput with 7 elements");
}

TEST(SerdeDecodeSuccess, AliasesAndTextEscapes) {
    // The alias emailAddress fills the email field.
    EXPECT_EQ(serde::from_value<Contact>(json::parse(R"({"emailAddress":"a@b"})")).email, "a@b");
    const auto contact = serde::from_text<Contact>(R"({"email":"\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00\u0000"})");
    EXPECT_EQ(contact.email, std::string("\"\\/\b\f\n\r\t\xC3\xA9\xF0\x9F\x98\x80", 14) + std::string(1, '\0'));
    // "-0" is the integer 0, as a parsed value holds it.
    EXPECT_EQ(serde::from_text<Probe>(R"({"u32":-0})").u32, 0U);
}

TEST(SerdeDecodeSuccess, RecursiveRecordsAndTopLevelLists) {
    // Each level is the same record type; the innermost "g" gives no children at all.
    const auto tree = serde::from_text<Tree>(R"({"label":"r","children":[{"label":"c","children":[{"label":"g"}]}]})");
    ASSERT_EQ(tree.children.size(), 1U);
    ASSERT_EQ(tree.children[0].children.size(), 1U);
    EXPECT_EQ(tree.children[0].children[0].label, "g");

    // A list can be the top-level value, surrounded by blanks, and can mix both record forms.
    const auto list = serde::from_text<std::vector<api::LinkResolutionInput>>(R"( [ ["a","b"], {"label":"c","source_stage_id":"d"} ] )");
    ASSERT_EQ(list.size(), 2U);
    EXPECT_EQ(list[1].source_stage_id, "d");
}

// Failures of the reader itself, each at the place where reading stopped.
TEST(SerdeDecodeText, SyntaxFailures) {
    struct Case {
        std::string_view input;
        std::string_view expected;
    };
    // Every position marks the last byte read. An empty input reads nothing, so its column is 0,
    // and a newline just before the end also leaves column 0. "01" fails at the second digit,
    // because a leading zero may not be followed by digits. "1." and "1e+" end before the required
    // digits, so they fail as EOF.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"[1,\n", "EOF while parsing a value at line 2 column 0"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
        {R"({"a")", "EOF while parsing an object at line 1 column 4"},
        {R"("abc)", "EOF while parsing a string at line 1 column 4"},
        {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
        {R"({"a" 1})", "expected `:` at line 1 column 6"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"[\n1,\n2 3]", "expected `,` or `]` at line 3 column 3"},
        {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
        {"trux", "expected ident at line 1 column 4"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"[x]", "expected value at line 1 column 2"},
        {R"("\x")", "invalid escape at line 1 column 3"},
        {R"("\u12G4")", "invalid escape at line 1 column 6"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "invalid number at line 1 column 1"},
        {"-a", "invalid number at line 1 column 2"},
        {"1.x", "invalid number at line 1 column 3"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1e+", "EOF while parsing a value at line 1 column 3"},
        {"1e400", "number out of range at line 1 column 5"},
        {"-1e400", "number out of range at line 1 column 6"},
        {R"("\udc00")", "invalid unicode code point at line 1 column 7"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{]", "expected `\"` at line 1 column 2"},
        {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
        {R"("\ud800x")", "unexpected end of hex escape at line 1 column 8"},
        {R"("\ud800\x")", "unexpected end of hex escape at line 1 column 9"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {R"({"a":1,})", "trailing comma at line 1 column 8"},
        {"1 2", "trailing characters at line 1 column 3"},
        {R"({"a":1}x)", "trailing characters at line 1 column 8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        try {
            // The result is discarded; only the failure matters.
            serde::parse_json(c.input);
            ADD_FAILURE() << "parsed";
        } catch (const serde::DecodeError& e) {
            // text() is compared here: it holds the message with its position.
            EXPECT_EQ(e.text(), c.expected);
        }
    }
    // Unknown members are still read as JSON.
    EXPECT_EQ(text_failure<GetConnectorInput>(R"({"connector_id":"a","x":[1,}])"), "expected value at line 1 column 28");
}

TEST(SerdeDecodeText, OneValueSurroundedByBlanksOnly) {
    // Space, tab, carriage return and newline may surround the value.
    EXPECT_NO_THROW(serde::from_text<GetConnectorInput>(" \t\r\n{\"connector_id\":\"a\"} \n"));
    // A form feed is not JSON whitespace, so it counts as trailing input at byte 21, just after
    // the 20-byte object.
    EXPECT_EQ(text_failure<GetConnectorInput>("{\"connector_id\":\"a\"}\f"), "trailing characters at line 1 column 21");
    // parse_json accepts repeated keys, whereas decoding a record rejects a repeat of a named
    // field.
    const json parsed = serde::parse_json(R"({"b":1,"a":{"x":[true,null,-0.5]},"b":2})");
    EXPECT_EQ(parsed, json::parse(R"({"a":{"x":[true,null,-0.5]},"b":2})"));  // the last repeated value wins
}

TEST(SerdeDecodeText, DepthLimitIs128Levels) {
    // 128 nested arrays are the most accepted, both when parsing and when decoding to json.
    const std::string deepest = std::string(128, '[') + std::string(128, ']');
    EXPECT_NO_THROW(serde::parse_json(deepest));
    EXPECT_NO_THROW(serde::from_text<json>(deepest));
    const std::string too_deep = std::string(129, '[') + std::string(129, ']');
    // The 129th opening bracket, at byte 129, is where reading stops.
    EXPECT_EQ(text_failure<json>(too_deep), "recursion limit exceeded at line 1 column 129");
    // The record's own object counts as a level.
    const std::string member = R"({"any":)" + std::string(127, '[') + std::string(127, ']') + "}";
    EXPECT_NO_THROW(serde::from_text<Probe>(member));
    const std::string member_too_deep = R"({"any":)" + std::string(128, '[') + std::string(128, ']') + "}";
    // `{"any":` is 7 bytes, so the 128th bracket, the 129th level, is byte 135.
    EXPECT_EQ(text_failure<Probe>(member_too_deep), "recursion limit exceeded at line 1 column 135");
    // The same limit holds for a parsed value handed to the decoder.
    EXPECT_EQ(value_failure<Probe>(member_too_deep), "recursion limit exceeded");
    EXPECT_EQ(value_failure<Probe>(member), "<decoded>");
}

}  // namespace
}  // namespace vantrel::serde_test
