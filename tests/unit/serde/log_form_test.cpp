// The single-line log form of decoded tool inputs, as a tool's span shows it.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "records.hpp"
#include "serde/decode.hpp"
#include "serde/log_form.hpp"

namespace vantrel::serde_test {
namespace {

using nlohmann::json;

// Parses the JSON text, decodes it into T with from_value and returns its log form, so every case
// below goes through decoding and logging together.
template <class T>
std::string logged(std::string_view arguments) {
    return serde::log_form(serde::from_value<T>(json::parse(arguments)));
}

// Records log as their name followed by "{ field: value, ... }" in declared order, optionals as
// None or Some(...), text in double quotes.
TEST(SerdeLogForm, ToolInputs) {
    EXPECT_EQ(logged<GetConnectorInput>(R"({"connector_id":"c-1"})"), R"(GetConnectorInput { connector_id: "c-1" })");
    // Members missing from the JSON all log as None, and their order follows the record, not the
    // JSON.
    EXPECT_EQ(logged<ListComponentsInput>("{}"), "ListComponentsInput { search: None, limit: None, offset: None }");
    EXPECT_EQ(logged<ListComponentsInput>(R"({"limit":20})"),
              "ListComponentsInput { search: None, limit: Some(20), offset: None }");
    // Enum values log by their variant name rather than their JSON text: "feature" comes out as
    // Feature and "high" as High.
    EXPECT_EQ(logged<FindOrCreateEffortInput>(
                  R"({"query":"Discovery","proposed_category":"feature","category_confidence":"high"})"),
              R"(FindOrCreateEffortInput { query: "Discovery", proposed_category: Some(Feature), )"
              R"(category_confidence: Some(High), effort_name: None, status_filter: None })");
    EXPECT_EQ(logged<VantrelLoginInput>(R"({"use_device_flow":true})"),
              "VantrelLoginInput { use_device_flow: Some(true), username: None, password: None }");
    // The secret() password shows only that a value was given, as Some("***"); the username beside
    // it logs unmasked.
    EXPECT_EQ(logged<VantrelLoginInput>(R"({"username":"bob","password":"hunter2"})"),
              R"(VantrelLoginInput { use_device_flow: None, username: Some("bob"), password: Some("***") })");
    EXPECT_EQ(logged<UpdateDeploymentStatusInput>(R"({"deployment_id":"d","status":"live"})"),
              R"(UpdateDeploymentStatusInput { deployment_id: "d", status: "live" })");
    // A record without fields logs as its bare name without braces, and a JSON member it does not
    // declare is ignored rather than failing the decode.
    EXPECT_EQ(logged<GetContextInput>(R"({"ignored":1})"), "GetContextInput");
    // An empty string still logs in quotes, and Some("") stays distinct from None.
    EXPECT_EQ(logged<GetConnectorInput>(R"({"connector_id":""})"), R"(GetConnectorInput { connector_id: "" })");
    EXPECT_EQ(logged<ListComponentsInput>(R"({"search":""})"),
              R"(ListComponentsInput { search: Some(""), limit: None, offset: None })");
}

// Integers log as given, negative ones included, while a double always shows a fraction, so JSON
// 12 in duration_seconds logs as 12.0.
TEST(SerdeLogForm, NumbersOfTaskMetrics) {
    EXPECT_EQ(logged<ReportTaskMetricsInput>(
                  R"({"task_id":"t","vendor":"v","input_tokens":-5,"duration_seconds":12,"turn_count":3})"),
              R"(ReportTaskMetricsInput { task_id: "t", vendor: "v", model: None, input_tokens: Some(-5), )"
              "output_tokens: None, cache_read_tokens: None, cache_creation_tokens: None, "
              "duration_seconds: Some(12.0), tool_call_count: None, turn_count: Some(3) }");

    struct Case {
        double value;
        std::string_view text;
    };
    // Plain decimals run from 0.0001 up to just under 1e16, with ".0" on whole values; outside
    // that range the exponent form has no plus sign, e.g. 0.00005 gives 5e-5 while 1e15 still
    // gives 1000000000000000.0. NaN and the infinities are spelled out.
    const Case cases[] = {
        {12, "12.0"},          {0.5, "0.5"},        {0.00005, "5e-5"},    {0.0001, "0.0001"},
        {1e16, "1e16"},        {1.23e22, "1.23e22"}, {-2.0, "-2.0"},      {0, "0.0"},
        {1e15, "1000000000000000.0"},
        {std::nan(""), "NaN"}, {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The plain double overload of log_form, which the optional double members use inside
        // Some(...).
        EXPECT_EQ(serde::log_form(c.value), c.text);
    }
}

TEST(SerdeLogForm, TextEscapes) {
    struct Case {
        std::string_view text;
        std::string_view logged;
    };
    const Case cases[] = {
        {"q\" b\\ n\n a'", R"("q\" b\\ n\n a'")"},
        {"\t\r", R"("\t\r")"},
        {std::string_view("\0", 1), R"("\0")"},
        {"\x1b", R"("\u{1b}")"},
        {"\x7f", R"("\u{7f}")"},
        {"\xC2\xA0", R"("\u{a0}")"},                  // no-break space
        {"e\xCC\x81", R"("e\u{301}")"},               // combining acute accent
        {"\xE2\x80\x8B", R"("\u{200b}")"},            // zero-width space (format)
        {"\xE2\x80\xA8", R"("\u{2028}")"},            // line separator
        {"\xE3\x80\x80", R"("\u{3000}")"},            // ideographic space
        {"\xEE\x80\x80", R"("\u{e000}")"},            // private use
        {"\xCD\xB8", R"("\u{378}")"},                 // unassigned
        {"\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80 \xE2\x80\x94", "\"\xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80 \xE2\x80\x94\""},
        {"", R"("")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        // log_text on a view and log_form on a std::string must give the same text.
        EXPECT_EQ(serde::log_text(c.text), c.logged);
        EXPECT_EQ(serde::log_form(std::string(c.text)), c.logged);
    }
    // The line never breaks, whatever the text holds.
    const auto line = logged<GetConnectorInput>(R"({"connector_id":"a\nb\r\u2028c\u0085"})");
    // The JSON escapes decode into real line breaks and controls first, and the log form must
    // escape every one again so a span line stays one line.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(line, R"(GetConnectorInput { connector_id: "a\nb\r\u{2028}c\u{85}" })");
}

TEST(SerdeLogForm, NestedRecordsListsAndGenericValues) {
    // Nested records log in full, including review_required: false for the first stage, whose JSON
    // left it out; vectors log in square brackets.
    EXPECT_EQ(logged<CreateDraftFlowVersionInput>(
                  R"({"flow_id":"f","stages":[{"name":"A","link_inputs":[{"label":"l"}]},{"id":"s","name":"B","review_required":true}]})"),
              R"(CreateDraftFlowVersionInput { flow_id: "f", stages: Some([FlowStageInput { id: None, name: "A", )"
              R"(description: None, review_required: false, review_instructions: None, agent_rebase_config: None, )"
              R"(link_inputs: Some([LinkInputDeclaration { label: "l", description: None }]) }, FlowStageInput { )"
              R"(id: Some("s"), name: "B", description: None, review_required: true, review_instructions: None, )"
              R"(agent_rebase_config: None, link_inputs: None }]) })");
    // A generic JSON member logs as compact JSON, not in record style, with its keys sorted: "a"
    // comes before "b" though the input gave them the other way round.
    EXPECT_EQ(logged<SetupAgentInstallationInput>(R"({"name":"n","capabilities":{"b":[1.5],"a":"x"}})"),
              R"(SetupAgentInstallationInput { name: "n", capabilities: {"a":"x","b":[1.5]} })");
    // An empty vector logs as [] with no inner space.
    EXPECT_EQ(serde::log_form(std::vector<std::string>{}), "[]");
}

}  // namespace
}  // namespace vantrel::serde_test
