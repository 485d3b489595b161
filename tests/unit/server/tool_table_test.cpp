// The tool table: entries by name, the published form of a definition, the tool-name check.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "mcp/protocol.hpp"
#include "serde/describe.hpp"
#include "server/instances.hpp"
#include "state/tool_table.hpp"
#include "support/app_state.hpp"
#include "support/log_capture.hpp"
#include "toolkit/tool.hpp"
#include "toolkit/tool_call.hpp"

namespace vantrel::server {

using state::ToolEntry;
using state::ToolResult;
using state::ToolTable;
using state::insert_route;
using state::tool_name_problems;
using toolkit::ToolCall;
using toolkit::raw_tool;
using toolkit::tool;

namespace {
// The typed tool's input record: name is required and times may be absent.
struct GreetInput {
    std::string name;
    std::optional<std::uint32_t> times;
};
// Found through the serde::of tag. The record name GreetInput becomes the schema's title, and
// name's doc text is attached to that field.
inline auto describe(serde::of<GreetInput>) {
    return serde::record<GreetInput>(
        "GreetInput", serde::field("name", &GreetInput::name).doc("Who to greet."),
        serde::field("times", &GreetInput::times));
}

using nlohmann::json;

// A raw tool whose description is "About <name>." and whose handler always returns the given text;
// the schema is optional and may be null.
ToolEntry entry(const std::string& name, const std::string& text, std::shared_ptr<const json> schema = nullptr) {
    return raw_tool(name, "About " + name + ".", std::move(schema),
                    [text](ToolCall&, const json&) { return ToolResult::text(text); });
}

// Adding under an existing name, by add_entry or insert_route, replaces the entry, so three
// additions leave two. Lookups are case-sensitive, and get gives nullptr for an unknown name.
TEST(ToolTables, AddingUnderAnExistingNameReplacesTheEntry) {
    ToolTable table;
    table.add_entry(entry("a", "first"));
    insert_route(table, entry("a", "second"));
    table.add_entry(entry("b", "b"));
    EXPECT_EQ(table.size(), 2u);
    EXPECT_TRUE(table.contains("a"));
    EXPECT_FALSE(table.contains("A"));
    ASSERT_NE(table.get("a"), nullptr);
    EXPECT_EQ(table.get("a")->definition().description, "About a.");
    EXPECT_EQ(table.get("zz"), nullptr);
    EXPECT_EQ(table.entries().size(), 2u);
}

// listed_members is the member text without enclosing braces: name, description, then inputSchema
// with keys sorted by bytes at every level, so $schema comes first. Two entries built from one
// schema pointer share that object.
TEST(ToolEntries, IsListedWithSortedSchemaKeysAndSharesTheSchema) {
    auto schema = std::make_shared<const json>(json::parse(R"({"type":"object","title":"EInput","$schema":"x","properties":{"b":{"type":"string"},"a":{"type":"string"}}})"));
    ToolEntry one = entry("e", "", schema);
    ToolEntry two = entry("f", "", schema);
    EXPECT_EQ(*one.listed_members(),
              R"("name":"e","description":"About e.","inputSchema":{"$schema":"x","properties":{"a":{"type":"string"},"b":{"type":"string"}},"title":"EInput","type":"object"})");
    // Pointer equality shows the schema is shared, not copied per entry.
    EXPECT_EQ(one.definition().input_schema.get(), two.definition().input_schema.get());
}

// Each case pairs a name with the exact list of problems expected. 128 characters pass and 129
// fail, with the current length in the message; letters, digits, dot, dash and underscore are all
// allowed.
TEST(ToolNameCheck, ReportsEachProblem) {
    struct Case {
        std::string name;
        std::vector<std::string> problems;
    };
    const Case cases[] = {
        {"get_context", {}},
        {"a.b-c_D9", {}},
        {std::string(128, 'x'), {}},
        {"", {"Tool name cannot be empty"}},
        {std::string(129, 'x'), {"Tool name exceeds maximum length of 128 characters (current: 129)"}},
        {"has space", {"Tool name contains spaces"}},
        {"a,b", {"Tool name contains commas"}},
        {"-lead", {"Tool name starts or ends with a dash"}},
        {"trail.", {"Tool name starts or ends with a dot"}},
        {"slash/and:colon", {"Tool name contains invalid characters: \"/\", \":\""}},
    };
    // The streamed name identifies the failing case.
    for (const auto& c : cases) EXPECT_EQ(tool_name_problems(c.name), c.problems) << c.name;
}

// A valid name logs nothing. An invalid one is still registered, but a warning names it and says
// registration proceeds.
TEST(ToolNameCheck, ABadNameIsRegisteredWithAWarning) {
    testing::LogCapture logs("info");
    ToolTable table;
    table.add_entry(entry("get_context", ""));
    EXPECT_TRUE(logs.lines().empty());
    table.add_entry(entry("bad name", ""));
    EXPECT_TRUE(table.contains("bad name"));
    EXPECT_TRUE(logs.contains("bad name"));
    EXPECT_TRUE(logs.contains("Tool registration will proceed, but this may cause compatibility issues."));
}

// A tool bound to its input record publishes the record's schema and decodes the arguments
// before its body runs; arguments that do not decode never reach the body.
TEST(TypedTools, DecodeTheirArgumentsIntoTheInputRecord) {
    // A real app state is needed because a ToolCall is made on a server instance.
    testing::TempDir dir;
    auto state = testing::make_app_state(dir);
    int ran = 0;
    ToolEntry greet = tool<GreetInput>("greet", "Greets.", [&](ToolCall&, const GreetInput& input) {
        ++ran;
        return ToolResult::text(input.name + " x" + std::to_string(input.times.value_or(1)));
    });
    // The published schema is exactly the one serde derives for GreetInput.
    EXPECT_EQ(greet.definition().input_schema, serde::input_schema_for<GreetInput>());
    EXPECT_EQ((*greet.definition().input_schema)["title"], "GreetInput");

    auto server = server::make_stdio_server_instance(state);
    // Each run builds a fresh request context with no peer, meta or headers, and calls the entry's
    // handler directly.
    auto run = [&](const json* arguments) {
        mcp::RequestContext context("1", mcp::CancellationToken(), nullptr, nullptr, nullptr);
        ToolCall call(server, "greet", arguments, context);
        return (*greet.handler())(call);
    };
    // The unknown extra member is ignored, and times 2 gives the text "Ada x2".
    json good = {{"name", "Ada"}, {"times", 2}, {"extra", true}};
    EXPECT_EQ(run(&good).text_content.at(0), "Ada x2");

    struct Case {
        json arguments;
        std::string message;
    };
    // Arguments that do not decode raise a ProtocolError with code -32602 (JSON-RPC invalid
    // params) and the decoder's message.
    const Case bad[] = {
        {json::object(), "failed to deserialize parameters: missing field `name`"},
        {{{"name", 5}}, "failed to deserialize parameters: invalid type: integer `5`, expected a string"},
    };
    for (const auto& c : bad) {
        try {
            run(&c.arguments);
            ADD_FAILURE() << c.arguments.dump();
        } catch (const mcp::ProtocolError& e) {
            EXPECT_EQ(e.code(), -32602);
            EXPECT_EQ(std::string(e.message()), c.message);
        }
    }
    try {
        run(nullptr);  // no arguments at all count as an empty object
        ADD_FAILURE();
    } catch (const mcp::ProtocolError& e) {
        EXPECT_EQ(std::string(e.message()), "failed to deserialize parameters: missing field `name`");
    }
    // Only the good call reached the body; all three failures stopped at decoding.
    EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace vantrel::server
