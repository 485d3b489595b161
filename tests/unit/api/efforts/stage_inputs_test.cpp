// Stage inputs: strict decoding, the preview rule, the preview writer and the call.

#include <gtest/gtest.h>

#include "api/stages.hpp"
#include "call_table.hpp"

namespace vantrel::api {
namespace {

using efforts_test::kAuth;

// Concatenates unit the given number of times; zero gives an empty string.
std::string repeat(const std::string& unit, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += unit;
    return out;
}

// Sets only the two ids, the kind and content_ref. Every other field keeps its default, which the
// writer test shows as null, and as false for required.
StageInput inline_input(nlohmann::json content_ref, std::optional<std::string> kind = "inline_text") {
    StageInput input;
    input.id = "i1";
    input.source_stage_id = "s0";
    input.artifact_kind = std::move(kind);
    input.content_ref = std::move(content_ref);
    return input;
}

// Unknown keys are skipped at both levels. So are wrong-typed values under keys StageInput does
// not read. content_ref takes any JSON type: a string stays a string, while null becomes none
// rather than a held JSON null. An absent required decodes as false.
TEST(StageInputRecords, DecodeRules) {
    auto r = serde::from_text<ListStageInputsResponse>(
        R"({"stage_id":"s1","extra":[1],"inputs":[{"id":"i1","source_stage_id":"s0","content_ref":"x",)"
        R"("internal_version":2.5,"is_canonical":"no"},)"
        R"({"id":"i2","source_stage_id":"s0","source_stage_name":null,"content_ref":null,"required":true,)"
        R"("role":"context","artifact_family_id":"f1"}]})");
    EXPECT_EQ(r.stage_id, "s1");
    ASSERT_EQ(r.inputs.size(), 2u);
    EXPECT_FALSE(r.inputs[0].required);
    EXPECT_EQ(r.inputs[0].content_ref, nlohmann::json("x"));
    EXPECT_TRUE(r.inputs[1].required);
    EXPECT_EQ(r.inputs[1].content_ref, std::nullopt);
    EXPECT_EQ(r.inputs[1].source_stage_name, std::nullopt);
    EXPECT_TRUE(serde::from_text<ListStageInputsResponse>(R"({"stage_id":"s1","inputs":[]})").inputs.empty());

    // Each of these is refused: a null required, a duplicate key at either level, an input missing
    // id or source_stage_id, null or missing inputs, a missing stage_id, and a top level that is
    // not an object.
    const std::string bad[] = {
        R"({"stage_id":"s1","inputs":[{"id":"i1","source_stage_id":"s0","required":null}]})",
        R"({"stage_id":"s1","inputs":[{"id":"i1","source_stage_id":"s0","role":"a","role":"a"}]})",
        R"({"stage_id":"s1","inputs":[{"source_stage_id":"s0"}]})",
        R"({"stage_id":"s1","inputs":[{"id":"i1","source_stage_id":"s0"},{"id":"i2"}]})",
        R"({"stage_id":"s1","inputs":null})",
        R"({"stage_id":"s1"})",
        R"({"inputs":[]})",
        R"({"stage_id":"s1","inputs":[],"stage_id":"s1"})",
        R"("s1")",
    };
    for (const auto& body : bad) EXPECT_THROW(serde::from_text<ListStageInputsResponse>(body), serde::DecodeError) << body;
}

// The cut counts UTF-8 code points, not bytes. 350 ASCII bytes keep the first 300. 400 two-byte
// characters (800 bytes) keep 300 characters, which is 600 bytes.
TEST(StageInputPreviews, ContentIsCutAtThreeHundredCodePoints) {
    const std::string ascii350 = repeat("abcdefghij", 35);
    EXPECT_EQ(preview_stage_input(inline_input({{"content", ascii350}})).content_preview, ascii350.substr(0, 300));

    const std::string two_byte400 = repeat("\xC3\xA9", 400);  // é
    auto cut = preview_stage_input(inline_input({{"content", two_byte400}})).content_preview;
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->size(), 600u);
    EXPECT_EQ(*cut, two_byte400.substr(0, 600));

    // Four-byte and three-byte characters count as one each.
    const std::string mixed = repeat("\xF0\x9F\x98\x80", 299) + "\xE2\x80\x94" + "tail";
    // 299 four-byte characters plus one three-byte character make exactly 300 code points. The cut
    // therefore lands right after byte 299×4+3 = 1199, dropping "tail".
    EXPECT_EQ(preview_stage_input(inline_input({{"content", mixed}})).content_preview,
              repeat("\xF0\x9F\x98\x80", 299) + "\xE2\x80\x94");

    const std::string short120 = repeat("\xC3\xA9", 120);
    // Content at or under the limit is returned whole: 120 characters, exactly 300, or an empty
    // string, which yields "" rather than none. Other members such as format do not matter.
    EXPECT_EQ(preview_stage_input(inline_input({{"content", short120}, {"format", "markdown"}})).content_preview,
              short120);
    EXPECT_EQ(preview_stage_input(inline_input({{"content", repeat("x", 300)}})).content_preview, repeat("x", 300));
    EXPECT_EQ(preview_stage_input(inline_input({{"content", ""}})).content_preview, "");
}

// A preview needs all of the following: artifact_kind exactly "inline_text", content_ref an
// object, and a member spelled "content" whose value is a string. Each case here breaks one of
// those conditions and gets none.
TEST(StageInputPreviews, OnlyInlineTextWithAStringContentHasAPreview) {
    const nlohmann::json with_content = {{"content", "hello"}};
    const std::pair<StageInput, const char*> none_cases[] = {
        {inline_input(with_content, "Inline_text"), "letter case"},
        {inline_input(with_content, "inline-text"), "hyphen"},
        {inline_input(with_content, std::nullopt), "no kind"},
        {inline_input("hello"), "string ref"},
        {inline_input(nlohmann::json::array({"content", "hello"})), "array ref"},
        {inline_input(nullptr), "null ref"},
        {inline_input({{"text", "hello"}}), "no content member"},
        {inline_input({{"Content", "hello"}}), "content member in other case"},
        {inline_input({{"content", 5}}), "number content"},
        {inline_input({{"content", {{"content", "hello"}}}}), "object content"},
    };
    for (const auto& [input, what] : none_cases)
        EXPECT_EQ(preview_stage_input(input).content_preview, std::nullopt) << what;
    // Resetting the optional differs from holding JSON null in it; both give no preview.
    StageInput no_ref = inline_input(nullptr);
    no_ref.content_ref.reset();
    EXPECT_EQ(preview_stage_input(no_ref).content_preview, std::nullopt);
}

// The written preview carries source_stage_name, artifact_id, artifact_name, artifact_kind, role
// and required. id, source_stage_id and artifact_family_id do not appear in it.
TEST(StageInputPreviews, FieldsMoveOverAndTheWriterLeavesOutOnlyAnAbsentPreview) {
    StageInput first = inline_input({{"content", "Plan \"A\"\n"}});
    first.source_stage_name = "Discovery";
    first.artifact_id = "a1";
    first.artifact_name = "Spec";
    first.role = "primary";
    first.required = true;
    first.artifact_family_id = "f1";
    StageInput second;
    second.id = "i2";
    second.source_stage_id = "s0";
    second.artifact_kind = "platform_ref";
    second.content_ref = nlohmann::json{{"url", "https://x"}};

    // second has kind platform_ref, so its preview is none.
    std::vector<StageInputPreview> previews{preview_stage_input(first), preview_stage_input(second)};
    nlohmann::ordered_json result;
    result["stage_id"] = "s1";
    serde::to_value(result["stage_inputs"], previews);
    // Absent optional fields are written as null, but a none content_preview is left out entirely.
    // A present preview keeps its quotes and newline escaped.
    EXPECT_EQ(serde::to_text(result, serde::Style::Pretty),
              "{\n"
              "  \"stage_id\": \"s1\",\n"
              "  \"stage_inputs\": [\n"
              "    {\n"
              "      \"source_stage_name\": \"Discovery\",\n"
              "      \"artifact_id\": \"a1\",\n"
              "      \"artifact_name\": \"Spec\",\n"
              "      \"artifact_kind\": \"inline_text\",\n"
              "      \"role\": \"primary\",\n"
              "      \"required\": true,\n"
              "      \"content_preview\": \"Plan \\\"A\\\"\\n\"\n"
              "    },\n"
              "    {\n"
              "      \"source_stage_name\": null,\n"
              "      \"artifact_id\": null,\n"
              "      \"artifact_name\": null,\n"
              "      \"artifact_kind\": \"platform_ref\",\n"
              "      \"role\": null,\n"
              "      \"required\": false\n"
              "    }\n"
              "  ]\n"
              "}");
    nlohmann::ordered_json empty;
    serde::to_value(empty["stage_inputs"], std::vector<StageInputPreview>{});
    // An empty vector writes as [] on the key's own line, even in pretty style.
    EXPECT_EQ(serde::to_text(empty, serde::Style::Pretty), "{\n  \"stage_inputs\": []\n}");
}

TEST(StageInputCalls, Table) {
    efforts_test::run_call_table({
        {"list inputs",
         [](const ApiClient& c) {
             // The reply lists format before content, but JSON object equality ignores member
             // order.
             auto r = api_list_stage_inputs(c, kAuth, "e1", "s1");
             EXPECT_EQ(r.stage_id, "s1");
             ASSERT_EQ(r.inputs.size(), 2u);
             EXPECT_FALSE(r.inputs[0].required);
             EXPECT_EQ(r.inputs[0].content_ref, (nlohmann::json{{"content", "x"}, {"format", "markdown"}}));
             // The previews keep the answer's order.
             std::vector<StageInputPreview> previews;
             // Each input is moved into its preview, so r.inputs must not be read after this loop.
             for (auto& input : r.inputs) previews.push_back(preview_stage_input(std::move(input)));
             EXPECT_EQ(previews[0].content_preview, "x");
             EXPECT_EQ(previews[1].artifact_name, "Second");
         },
         "GET", "/api/efforts/e1/stages/s1/inputs", std::nullopt,
         R"({"stage_id":"s1","inputs":[{"id":"i1","source_stage_id":"s0","artifact_kind":"inline_text",)"
         R"("content_ref":{"format":"markdown","content":"x"}},)"
         R"({"id":"i2","source_stage_id":"s0","artifact_name":"Second","required":true}]})"},
    });
    // A second input without source_stage_id fails the whole reply, which the client reports as
    // NetworkError.
    efforts_test::expect_undecodable("GET", R"({"stage_id":"s1","inputs":[{"id":"i1","source_stage_id":"s0"},{"id":"i2"}]})",
                                     [](const ApiClient& c) { api_list_stage_inputs(c, kAuth, "e1", "s1"); });
}

}  // namespace
}  // namespace vantrel::api
