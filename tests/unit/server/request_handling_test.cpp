// The server's answers by request method, tools/call with its checks, and what initialize
// records of the client.

#include <nlohmann/json.hpp>

#include "api/client.hpp"
#include "server_fixture.hpp"
#include "support/fake_backend.hpp"
#include "support/log_capture.hpp"
#include "toolkit/tool_call.hpp"

namespace vantrel::server {

using state::VantrelServer;

namespace {

using nlohmann::json;
using testing::LogCapture;
using test::ServerFixture;

// The server member is initialized before the constructor body runs, so these tools are added to
// the shared router after the server exists; the calls below still find them there.
class RequestHandling : public ServerFixture {
protected:
    RequestHandling() {
        state->tool_router.write([](state::ToolTable& table) {
            // Reports whether call.arguments() was non-null, so a test can tell omitted arguments
            // from an empty object.
            table.add_entry(toolkit::raw_tool("echo_args", "Answers its arguments.", nullptr, [](toolkit::ToolCall& call, const json& args) {
                return state::ToolResult::text(json{{"args", args}, {"had_arguments", call.arguments() != nullptr}}.dump());
            }));
            // The deserialize failure thrown here becomes a -32602 error whose message is prefixed
            // "failed to deserialize parameters: ", as ToolsCallErrors checks.
            table.add_entry(toolkit::raw_tool("strict", "Needs a text.", nullptr, [](toolkit::ToolCall&, const json& args) {
                if (!args.contains("text")) toolkit::fail_to_deserialize("missing field `text`");
                return state::ToolResult::text("ok");
            }));
            // Returns error-looking text as an ordinary result; the handler does not turn it into
            // a protocol error or set isError.
            table.add_entry(toolkit::raw_tool("failing", "Fails at the backend.", nullptr, [](toolkit::ToolCall&, const json&) {
                return state::ToolResult::text(R"({"error": "API error 500: boom"})");
            }));
        });
    }
    VantrelServer server = make_stdio_server_instance(state);
};

// Results are compared by dump(), so each listed result must match the serialized bytes exactly;
// every unlisted method falls to the last row's -32601 case.
TEST_F(RequestHandling, AnswersEveryMethodOfTheTable) {
    struct Row {
        const char* method;
        const char* result;  // nullptr: error -32601 with the method as its message
    };
    const Row rows[] = {
        {"ping", "{}"},
        {"completion/complete", R"({"completion":{"values":[]}})"},
        {"prompts/list", R"({"prompts":[]})"},
        {"resources/list", R"({"resources":[]})"},
        {"resources/templates/list", R"({"resourceTemplates":[]})"},
        {"logging/setLevel", nullptr},
        {"prompts/get", nullptr},
        {"resources/read", nullptr},
        {"resources/subscribe", nullptr},
        {"resources/unsubscribe", nullptr},
        {"tasks/get", nullptr},
        {"tasks/list", nullptr},
        {"tasks/result", nullptr},
        {"tasks/cancel", nullptr},
        {"sampling/createMessage", nullptr},
        {"anything/else", nullptr},
    };
    for (const auto& row : rows) {
        auto outcome = call(server, row.method, json::object());
        if (row.result) {
            EXPECT_FALSE(outcome.code) << row.method;
            EXPECT_EQ(outcome.result.dump(), row.result) << row.method;
        } else {
            // The message carries only the method name, with no other wording.
            EXPECT_EQ(outcome.code, -32601) << row.method;
            EXPECT_EQ(outcome.message, row.method);
        }
    }
}

// The cursor is ignored, and a result of size 1 means only "tools" is present, with no next
// cursor. The names come back sorted even though the tools were added as echo_args, strict,
// failing.
TEST_F(RequestHandling, ToolsListIsSortedAndHasNoCursor) {
    auto outcome = call(server, "tools/list", {{"cursor", "ignored"}});
    ASSERT_FALSE(outcome.code);
    EXPECT_EQ(outcome.result.size(), 1u);
    std::vector<std::string> names;
    for (const auto& t : outcome.result["tools"]) names.push_back(t["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"echo_args", "failing", "strict"}));
    EXPECT_EQ(outcome.result["tools"][0]["description"], "Answers its arguments.");
}

TEST_F(RequestHandling, ToolsCallRunsTheToolAndPassesItsResultOn) {
    // Arguments are sent with b before a; the parsed comparison below makes key order irrelevant.
    auto outcome = call(server, "tools/call", {{"name", "echo_args"}, {"arguments", {{"b", 2}, {"a", 1}}}});
    ASSERT_FALSE(outcome.code) << outcome.message;
    EXPECT_EQ(outcome.result["isError"], false);
    ASSERT_EQ(outcome.result["content"].size(), 1u);
    EXPECT_EQ(outcome.result["content"][0]["type"], "text");
    EXPECT_EQ(json::parse(outcome.result["content"][0]["text"].get<std::string>()),
              json::parse(R"({"args":{"a":1,"b":2},"had_arguments":true})"));
    EXPECT_FALSE(outcome.result.contains("structuredContent"));

    // With no "arguments" member the tool sees null arguments, so had_arguments is false; an empty
    // object would make it true.
    auto bare = call(server, "tools/call", {{"name", "echo_args"}});
    EXPECT_EQ(json::parse(bare.result["content"][0]["text"].get<std::string>())["had_arguments"], false);

    auto failing = call(server, "tools/call", {{"name", "failing"}});
    EXPECT_EQ(failing.result["isError"], false) << "a tool's failure text is a result, not a protocol error";
}

// A task on a known tool without task support fails with -32602, but a task on an unknown tool
// fails with -32603 rather than "unknown tool", so for task requests the unknown-tool check is
// never reached. Tool names are matched exactly: case and trailing spaces are not normalized.
TEST_F(RequestHandling, ToolsCallErrors) {
    struct Case {
        const char* name;
        json params;
        int code;
        std::string message;
    };
    const Case cases[] = {
        {"unknown tool", {{"name", "x"}}, -32602, "unknown tool: x"},
        {"name kept exactly", {{"name", "Echo_Args "}}, -32602, "unknown tool: Echo_Args "},
        {"arguments that do not decode", {{"name", "strict"}, {"arguments", json::object()}}, -32602,
         "failed to deserialize parameters: missing field `text`"},
        {"task for a tool without task support", {{"name", "echo_args"}, {"task", json::object()}}, -32602,
         "Tool does not support task-based invocation"},
        {"task for an unknown tool", {{"name", "nope"}, {"task", {{"ttl", 5}}}}, -32603, "Task processing not implemented"},
    };
    for (const auto& c : cases) {
        auto outcome = call(server, "tools/call", c.params);
        EXPECT_EQ(outcome.code, c.code) << c.name;
        EXPECT_EQ(outcome.message, c.message) << c.name;
    }
    // Params that are null or an array, lack a name, carry a non-string name, or carry array
    // arguments each fail with -32602.
    for (json bad : {json(nullptr), json::array(), json{{"arguments", json::object()}}, json{{"name", 5}},
                     json{{"name", "echo_args"}, {"arguments", json::array()}}}) {
        EXPECT_EQ(call(server, "tools/call", bad).code, -32602) << bad.dump();
    }
    // A task of null counts as no task.
    EXPECT_FALSE(call(server, "tools/call", {{"name", "echo_args"}, {"task", nullptr}}).code);
}

// The task path logs at info under the server's log target even though the call then fails.
TEST_F(RequestHandling, TaskCallOfAnUnknownToolIsLogged) {
    LogCapture logs("info");
    call(server, "tools/call", {{"name", "nope"}, {"task", json::object()}});
    EXPECT_TRUE(logs.contains("vantrel_tool::server: Enqueueing task for tool call: nope"));
}

TEST_F(RequestHandling, ToolCallEventOnlyWithDebugLogging) {
    mcp::HeaderList headers = {{"Mcp-Session-Id", "abc"}};
    {
        LogCapture logs("debug");
        auto handler = make_request_handler(server);
        // The context is built by hand here so that a header list can be passed; the call helper
        // passes none.
        mcp::RequestContext context("1", mcp::CancellationToken(), peer, nullptr, &headers);
        json params = {{"name", "echo_args"}};
        handler->handle_request("tools/call", params, context);
        EXPECT_TRUE(logs.contains("MCP tool call local_id=" + server.session_id + " mcp_session_id=abc tool=echo_args"))
            << (logs.lines().empty() ? "" : logs.lines().back());
        call(server, "tools/call", {{"name", "echo_args"}});
        EXPECT_TRUE(logs.contains("mcp_session_id=<none> tool=echo_args"));
    }
    LogCapture quiet("info");
    call(server, "tools/call", {{"name", "echo_args"}});
    EXPECT_FALSE(quiet.contains("MCP tool call"));
}

// Replacing the router while a call runs does not cut that call short; it finishes with its own
// result, and only later lookups see the new empty table.
TEST_F(RequestHandling, ARunningCallCompletesWhenTheRouterIsReplaced) {
    std::atomic<bool> started{false};
    std::atomic<bool> release{false};
    state->tool_router.write([&](state::ToolTable& table) {
        // started is set before the spin, so the caller thread knows the tool body is running
        // before the router is swapped.
        table.add_entry(toolkit::raw_tool("long", "Waits.", nullptr, [&](toolkit::ToolCall&, const json&) {
            started = true;
            while (!release) std::this_thread::yield();
            return state::ToolResult::text("done");
        }));
    });
    test::Outcome outcome;
    std::thread caller([&] { outcome = call(server, "tools/call", {{"name", "long"}}); });
    while (!started) std::this_thread::yield();
    // set() replaces the whole table with an empty one.
    state->tool_router.set(state::ToolTable());  // as sign-out does
    release = true;
    caller.join();
    EXPECT_EQ(outcome.result["content"][0]["text"], "done");
    EXPECT_EQ(call(server, "tools/call", {{"name", "long"}}).message, "unknown tool: long");
}

// Cancelling the request token stops the backend transfer in flight, and the client's error text
// then contains "Network error".
TEST_F(RequestHandling, ACancelledCallStopsItsBackendTransfer) {
    testing::FakeBackend backend;
    testing::FakeReply slow = testing::FakeReply::json("{}");
    // The 20 s delay is well under the client's 60 s limit, so only the cancellation can end the
    // transfer early.
    slow.delay = std::chrono::milliseconds(20000);
    backend.on("GET", ".*", slow);
    state->api_client = api::new_api_client(backend.base_url(), 60, "");
    state->tool_router.write([&](state::ToolTable& table) {
        table.add_entry(toolkit::raw_tool("slow_backend", "Waits on the backend.", nullptr, [&](toolkit::ToolCall& call, const json&) {
            try {
                api::api_request_text(call.state().api_client, "GET", "/slow", api::Auth{});
                return state::ToolResult::text("answered");
            } catch (const api::ClientError& e) {
                return state::ToolResult::text(e.text());
            }
        }));
    });
    mcp::CancellationToken cancellation;
    auto handler = make_request_handler(server);
    mcp::RequestContext context("1", cancellation, peer, nullptr, nullptr);
    std::string answer;
    std::thread caller([&] {
        answer = std::string(mcp::result_text(handler->handle_request("tools/call", {{"name", "slow_backend"}}, context)));
    });
    while (backend.request_count() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cancellation.cancel();
    caller.join();  // long before the backend's 20 s answer
    EXPECT_NE(answer.find("Network error"), std::string::npos) << answer;
}

// What initialize records as the client's own session id.
TEST_F(RequestHandling, InitializeCapturesTheClientSessionId) {
    // Cases run in precedence order: a string client_session_id in _meta wins; otherwise the
    // headers are tried in the listed order, skipping values with a 0x7f byte or non-ASCII bytes.
    // Empty values and tabs are accepted, and headers are read only over HTTP.
    struct Case {
        const char* name;
        json meta;  // null: no _meta
        mcp::HeaderList headers;
        bool http;
        std::optional<std::string> stored;
        const char* source;
    };
    const Case cases[] = {
        {"meta wins over the header", {{"client_session_id", "from-meta"}}, {{"x-vantrel-client-session-id", "from-header"}}, true,
         "from-meta", "meta"},
        {"meta not a string: header", {{"client_session_id", 7}}, {{"x-claude-session-id", "claude"}}, true, "claude", "header"},
        {"unreadable first header: second", nullptr, {{"x-vantrel-client-session-id", "bad\x7f"}, {"x-claude-session-id", "second"}},
         true, "second", "header"},
        {"non-ASCII first header: second", nullptr, {{"X-Vantrel-Client-Session-Id", "caf\xc3\xa9"}, {"x-claude-session-id", "s2"}},
         true, "s2", "header"},
        {"empty header value counts", nullptr, {{"x-vantrel-client-session-id", ""}}, true, "", "header"},
        {"tab is allowed", nullptr, {{"x-vantrel-client-session-id", "a\tb"}}, true, "a\tb", "header"},
        {"headers are not read without HTTP", nullptr, {{"x-vantrel-client-session-id", "h"}}, false, std::nullopt, "none"},
        {"nothing anywhere", json::object(), {}, true, std::nullopt, "none"},
        {"empty meta string counts", {{"client_session_id", ""}}, {}, false, "", "meta"},
    };
    for (const auto& c : cases) {
        // A fresh instance per case keeps an id stored by an earlier case from carrying over,
        // since a later initialize without an id keeps the old one.
        VantrelServer instance = make_server_instance(state);
        LogCapture logs("debug");
        json params = {{"protocolVersion", "2025-06-18"}, {"clientInfo", {{"name", "cli"}, {"version", "9"}}}};
        if (!c.meta.is_null()) params["_meta"] = c.meta;
        // A null header pointer stands for a transport without HTTP; only then are the case's
        // headers ignored.
        call(instance, "initialize", params, c.http ? &c.headers : nullptr);
        auto stored = instance.context.read([](const state::UserContext& u) { return u.client_session_id; });
        EXPECT_EQ(stored, c.stored) << c.name;
        // has_meta reflects only whether a _meta member was sent, so an empty _meta object still
        // logs true with source none.
        std::string event = "MCP initialize: new session handshake local_id=" + instance.session_id +
                            " client_name=cli client_version=9 has_meta=" + (c.meta.is_null() ? "false" : "true") +
                            " captured_source=" + c.source;
        EXPECT_TRUE(logs.contains(event)) << c.name << "\n" << (logs.lines().empty() ? "" : logs.lines().back());
    }
}

// An initialize that supplies no id leaves the stored one unchanged instead of clearing it.
TEST_F(RequestHandling, InitializeWithoutAnIdKeepsTheEarlierOne) {
    call(server, "initialize", {{"_meta", {{"client_session_id", "first"}}}});
    call(server, "initialize", {{"protocolVersion", "2025-06-18"}});
    EXPECT_EQ(state->user_context.read([](const state::UserContext& u) { return u.client_session_id; }), "first");
}

}  // namespace
}  // namespace vantrel::server
