// Reading JSON-RPC messages: what is a request, a notification, a response, and what is
// refused with which error.

#include <gtest/gtest.h>

#include "mcp/jsonrpc.hpp"
#include "mcp/protocol.hpp"

namespace vantrel::mcp {
namespace {

TEST(ParseMessage, ClassifiesValidMessages) {
    // id_json keeps the id as raw JSON text: the number 7 becomes "7", and a string id stays
    // quoted with its escape intact.
    auto request = parse_message(R"({"jsonrpc":"2.0","id":7,"method":"tools/list","params":{"cursor":"x"}})");
    ASSERT_TRUE(std::holds_alternative<IncomingRequest>(request));
    EXPECT_EQ(std::get<IncomingRequest>(request).id_json, "7");
    EXPECT_EQ(std::get<IncomingRequest>(request).method, "tools/list");
    EXPECT_EQ(std::get<IncomingRequest>(request).params["cursor"], "x");

    auto string_id = parse_message(R"({"jsonrpc":"2.0","id":"a\"b","method":"ping"})");
    ASSERT_TRUE(std::holds_alternative<IncomingRequest>(string_id));
    EXPECT_EQ(std::get<IncomingRequest>(string_id).id_json, R"("a\"b")");
    // Absent params read as JSON null, not as an empty object.
    EXPECT_TRUE(std::get<IncomingRequest>(string_id).params.is_null());

    // A message with a method but no id is a notification.
    auto notification = parse_message(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
    ASSERT_TRUE(std::holds_alternative<IncomingNotification>(notification));

    // An id with a result and no method is a response.
    auto response = parse_message(R"({"jsonrpc":"2.0","id":3,"result":{}})");
    ASSERT_TRUE(std::holds_alternative<IncomingResponse>(response));
    EXPECT_EQ(std::get<IncomingResponse>(response).id_json, "3");
}

TEST(ParseMessage, RefusesWhatIsNotAMessage) {
    struct Case {
        const char* name;
        std::string text;
        int code;
        std::string id;
    };
    // Failures to read the text at all (garbage, truncation, depth past the bound, a number beyond
    // a double) give kParseError with id null, because no id could be read. Well-formed JSON that
    // breaks the message rules gives kInvalidRequest. The answer echoes the id only when it is a
    // usable integer or string. Batches and bare values are refused outright.
    const Case cases[] = {
        {"not JSON", "garbage", kParseError, "null"},
        {"cut short", R"({"jsonrpc":"2.0","id":1,)", kParseError, "null"},
        {"too deep", std::string(200, '[') + std::string(200, ']'), kParseError, "null"},
        {"number beyond a double", R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"n":1e400}})", kParseError, "null"},
        {"batch", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", kInvalidRequest, "null"},
        {"a number", "42", kInvalidRequest, "null"},
        {"no jsonrpc", R"({"id":1,"method":"ping"})", kInvalidRequest, "1"},
        {"wrong jsonrpc", R"({"jsonrpc":"1.0","id":1,"method":"ping"})", kInvalidRequest, "1"},
        {"method not a string", R"({"jsonrpc":"2.0","id":2,"method":5})", kInvalidRequest, "2"},
        {"fractional id", R"({"jsonrpc":"2.0","id":1.5,"method":"ping"})", kInvalidRequest, "null"},
        {"null id", R"({"jsonrpc":"2.0","id":null,"method":"ping"})", kInvalidRequest, "null"},
        {"object id", R"({"jsonrpc":"2.0","id":{},"method":"ping"})", kInvalidRequest, "null"},
        {"text params", R"({"jsonrpc":"2.0","id":4,"method":"ping","params":"x"})", kInvalidRequest, "4"},
        {"no method, no result", R"({"jsonrpc":"2.0","id":5})", kInvalidRequest, "5"},
    };
    for (const auto& c : cases) {
        auto message = parse_message(c.text);
        ASSERT_TRUE(std::holds_alternative<InvalidMessage>(message)) << c.name;
        const auto& bad = std::get<InvalidMessage>(message);
        EXPECT_EQ(bad.code, c.code) << c.name;
        // answer_json is a complete error response ready to send, carrying the same code and never
        // a result member.
        auto answer = nlohmann::json::parse(bad.answer_json);
        EXPECT_EQ(answer["jsonrpc"], "2.0") << c.name;
        EXPECT_EQ(answer["id"].dump(), c.id) << c.name;
        EXPECT_EQ(answer["error"]["code"], c.code) << c.name;
        EXPECT_FALSE(answer.contains("result")) << c.name;
    }
}

TEST(Writers, ProduceCompactMessages) {
    // Ids go in as raw JSON text, so a string id is passed already quoted and a numeric id
    // unquoted.
    EXPECT_EQ(response_json("1", "{}"), R"({"jsonrpc":"2.0","id":1,"result":{}})");
    EXPECT_EQ(error_json(R"("x")", -32601, "resources/read"),
              R"({"jsonrpc":"2.0","id":"x","error":{"code":-32601,"message":"resources/read"}})");
    // Empty params text leaves out the params member entirely rather than writing an empty value.
    EXPECT_EQ(notification_json("notifications/tools/list_changed", ""),
              R"({"jsonrpc":"2.0","method":"notifications/tools/list_changed"})");
    EXPECT_EQ(notification_json("n", R"({"a":1})"), R"({"jsonrpc":"2.0","method":"n","params":{"a":1}})");
}

}  // namespace
}  // namespace vantrel::mcp
