// Published JSON Schemas: the shared definitions and whole tool-input schemas against golden
// files written from the quoted texts, and the frame rules every input schema follows.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "records.hpp"
#include "serde/schema.hpp"
#include "serde/write.hpp"

namespace vantrel::serde_test {
namespace {

using nlohmann::json;

// Reads the golden file as bytes and drops one trailing newline, since the writer's pretty text
// ends at the closing brace; a missing file is reported here with its path and yields empty text,
// so the comparison fails as well.
std::string golden(const std::string& name) {
    const std::string path = std::string(VANTREL_SOURCE_DIR) + "/tests/golden/serde/" + name + ".json";
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    std::ostringstream text;
    text << in.rdbuf();
    std::string content = text.str();
    if (!content.empty() && content.back() == '\n') content.pop_back();
    return content;
}

// definition_schema fills the given object with T's definition alone, the form that sits under
// "$defs", not the whole input frame.
template <class T>
std::string definition_text() {
    json schema;
    serde::definition_schema<T>(schema);
    return serde::to_text(schema, serde::Style::Pretty);
}

template <class T>
std::string input_schema_text() {
    // input_schema_for hands out a shared handle to a cached schema, so it is dereferenced for
    // writing.
    return serde::to_text(*serde::input_schema_for<T>(), serde::Style::Pretty);
}

// Each shared definition must match its golden file byte for byte in the pretty style.
TEST(SerdeSchemaGolden, SharedDefinitions) {
    EXPECT_EQ(definition_text<api::FlowStageInput>(), golden("FlowStageInput"));
    EXPECT_EQ(definition_text<api::LinkInputDeclaration>(), golden("LinkInputDeclaration"));
    EXPECT_EQ(definition_text<api::ReorderItemInput>(), golden("ReorderItemInput"));
    EXPECT_EQ(definition_text<api::CandidateSummary>(), golden("CandidateSummary"));
    EXPECT_EQ(definition_text<api::LinkResolutionInput>(), golden("LinkResolutionInput"));
    EXPECT_EQ(definition_text<api::CategoryType>(), golden("CategoryType"));
    EXPECT_EQ(definition_text<api::Confidence>(), golden("Confidence"));
}

TEST(SerdeSchemaGolden, WholeToolInputs) {
    EXPECT_EQ(input_schema_text<SwitchWorkspaceInput>(), golden("SwitchWorkspaceInput"));
    EXPECT_EQ(input_schema_text<ReorderStageTaskTemplatesInput>(), golden("ReorderStageTaskTemplatesInput"));
    EXPECT_EQ(input_schema_text<SetActiveEffortInput>(), golden("SetActiveEffortInput"));
}

TEST(SerdeSchemaGolden, CandidateSummaryDescriptionLength) {
    json schema;
    serde::definition_schema<api::CandidateSummary>(schema);
    const auto description = schema["description"].get<std::string>();
    EXPECT_EQ(description.size(), 273U);  // 271 characters, the dash taking three bytes
}

TEST(SerdeSchemaFrame, RecordsWithoutFieldsOrDescription) {
    // Members are written in byte order, so "$schema", "description", "title" and "type" come in
    // that order; a record without fields gets no "properties".
    EXPECT_EQ(serde::to_text(*serde::input_schema_for<GetContextInput>()),
              R"({"$schema":"https://json-schema.org/draft/2020-12/schema","title":"GetContextInput","type":"object"})");
    EXPECT_EQ(serde::to_text(*serde::input_schema_for<VantrelStatusInput>()),
              "{\"$schema\":\"https://json-schema.org/draft/2020-12/schema\",\"description\":\"Input (empty \xE2\x80\x94 "
              "vantrel_status takes no arguments).\",\"title\":\"VantrelStatusInput\",\"type\":\"object\"}");

    const json login = *serde::input_schema_for<VantrelLoginInput>();
    // Every login member is optional, so "required" is left out, and no record or enum member
    // means no "$defs".
    EXPECT_FALSE(login.contains("required"));
    EXPECT_FALSE(login.contains("$defs"));
    EXPECT_EQ(login["properties"]["password"], json::parse(R"({"type":["string","null"]})"));
    EXPECT_EQ(login["properties"]["use_device_flow"]["type"], json::parse(R"(["boolean","null"])"));
    EXPECT_EQ(login["description"], "Input for vantrel_login.");
}

TEST(SerdeSchemaFrame, OptionalReferencesAndRequiredReferences) {
    const json find = *serde::input_schema_for<FindOrCreateEffortInput>();
    // A "$ref" cannot take a type list, so an optional reference becomes "anyOf" with a null
    // alternative, and the field's doc sits beside it.
    EXPECT_EQ(find["properties"]["proposed_category"],
              json::parse(R"({"anyOf":[{"$ref":"#/$defs/CategoryType"},{"type":"null"}],"description":"The category you infer."})"));
    EXPECT_EQ(find["properties"]["category_confidence"],
              json::parse(R"({"anyOf":[{"$ref":"#/$defs/Confidence"},{"type":"null"}]})"));
    EXPECT_EQ(find["required"], json::parse(R"(["query"])"));
    ASSERT_TRUE(find.contains("$defs"));
    // "$defs" holds each referenced definition once, here the two enums.
    EXPECT_EQ(find["$defs"].size(), 2U);
    EXPECT_TRUE(find["$defs"].contains("CategoryType"));
    EXPECT_TRUE(find["$defs"].contains("Confidence"));

    const json create = *serde::input_schema_for<CreateEffortInput>();
    // A required reference keeps "$ref" alone, with its description as a sibling key.
    EXPECT_EQ(create["properties"]["category_type"],
              json::parse(R"({"$ref":"#/$defs/CategoryType","description":"The category."})"));
    EXPECT_EQ(create["properties"]["link_resolutions"],
              json::parse(R"({"items":{"$ref":"#/$defs/LinkResolutionInput"},"type":["array","null"]})"));
    EXPECT_EQ(create["required"], json::parse(R"(["category_type","name"])"));
    // The two entries are CategoryType and LinkResolutionInput.
    EXPECT_EQ(create["$defs"].size(), 2U);
}

TEST(SerdeSchemaFrame, DefinitionsSitSideBySide) {
    const json draft = *serde::input_schema_for<CreateDraftFlowVersionInput>();
    // FlowStageInput's own reference to LinkInputDeclaration is lifted to the root, so both
    // definitions sit side by side; a nested definition carries no "$defs" or "title" and equals
    // its standalone definition_schema.
    ASSERT_EQ(draft["$defs"].size(), 2U);
    EXPECT_EQ(draft["properties"]["stages"]["items"], json::parse(R"({"$ref":"#/$defs/FlowStageInput"})"));
    EXPECT_EQ(draft["$defs"]["FlowStageInput"]["properties"]["link_inputs"]["items"],
              json::parse(R"({"$ref":"#/$defs/LinkInputDeclaration"})"));
    EXPECT_FALSE(draft["$defs"]["FlowStageInput"].contains("$defs"));
    EXPECT_FALSE(draft["$defs"]["FlowStageInput"].contains("title"));
    json definition;
    serde::definition_schema<api::LinkInputDeclaration>(definition);
    EXPECT_EQ(draft["$defs"]["LinkInputDeclaration"], definition);

    // Members in byte order at every depth, "required" in declaration order.
    const std::string text = serde::to_text(draft);
    // '$' then 'd' sorts before 's', so "$defs" precedes "$schema"; inside the stage definition
    // "agent_rebase_config" precedes "review_required".
    EXPECT_LT(text.find("\"$defs\""), text.find("\"$schema\""));
    EXPECT_LT(text.find("\"agent_rebase_config\""), text.find("\"review_required\""));
}

TEST(SerdeSchemaFrame, OtherFieldKinds) {
    const json probe = *serde::input_schema_for<Probe>();
    const json& p = probe["properties"];
    // Unsigned members add "minimum":0 beside their format; signed and floating members give only
    // the format.
    EXPECT_EQ(p["u32"], json::parse(R"({"format":"uint32","minimum":0,"type":["integer","null"]})"));
    EXPECT_EQ(p["i64"], json::parse(R"({"format":"int64","type":["integer","null"]})"));
    EXPECT_EQ(p["f64"], json::parse(R"({"format":"double","type":["number","null"]})"));
    EXPECT_EQ(p["texts"], json::parse(R"({"items":{"type":"string"},"type":["array","null"]})"));
    // A generic JSON member publishes the schema true, and no Probe member is required since all
    // are optional or generic.
    EXPECT_EQ(p["any"], json(true));
    EXPECT_FALSE(probe.contains("required"));
    // With a doc, the generic member's schema is the description alone; only name is required.
    EXPECT_EQ(serde::to_text(*serde::input_schema_for<SetupAgentInstallationInput>()),
              R"({"$schema":"https://json-schema.org/draft/2020-12/schema","properties":{"capabilities":)"
              R"({"description":"Optional capability declarations for this installation (JSON object)."},)"
              R"("name":{"type":"string"}},"required":["name"],"title":"SetupAgentInstallationInput","type":"object"})");

    const json flags = *serde::input_schema_for<Flags>();
    // The default value is published, and both defaulted flags stay out of "required".
    EXPECT_EQ(flags["properties"]["loud"], json::parse(R"({"default":true,"type":"boolean"})"));
    EXPECT_EQ(flags["required"], json::parse(R"(["name"])"));

    // A record that holds itself refers to its own definition.
    const json tree = *serde::input_schema_for<Tree>();
    // The record's own definition goes into "$defs", and both the top-level children and the
    // defined children refer to it, so the recursion stops at the reference.
    EXPECT_EQ(tree["properties"]["children"], json::parse(R"({"default":[],"items":{"$ref":"#/$defs/Tree"},"type":"array"})"));
    EXPECT_EQ(tree["$defs"]["Tree"]["properties"]["children"]["items"], json::parse(R"({"$ref":"#/$defs/Tree"})"));
}

TEST(SerdeSchemaCache, OneSharedObjectPerRecord) {
    const auto first = serde::input_schema_for<ReorderStageTaskTemplatesInput>();
    const auto second = serde::input_schema_for<ReorderStageTaskTemplatesInput>();
    // Repeated calls for one record return the same object, and another record gets a different
    // one.
    EXPECT_EQ(first.get(), second.get());
    EXPECT_NE(first.get(), serde::input_schema_for<SwitchWorkspaceInput>().get());
}

}  // namespace
}  // namespace vantrel::serde_test
