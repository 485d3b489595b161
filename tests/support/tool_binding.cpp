/*
 * Runs a tool entry's handler directly on the fixture's server, with a bare request context (id
 * "1", a fresh cancellation token, three null pointers), without any transport. decode_failure
 * turns either a thrown -32602 ProtocolError or a one-item failure text into the decoder's
 * message. run returns the single text item of a successful call. expect_cases checks
 * decode_failure against each case, adding the common "failed to deserialize parameters: " prefix
 * to the expected message.
 */
#include "support/tool_binding.hpp"

#include "mcp/protocol.hpp"
#include "mcp/request_context.hpp"

namespace vantrel::testing {

std::optional<std::string> ToolBindingTest::decode_failure(const state::ToolEntry& entry,
                                                           const nlohmann::json* arguments) {
    mcp::RequestContext request("1", mcp::CancellationToken(), nullptr, nullptr, nullptr);
    toolkit::ToolCall call(server, entry.name(), arguments, request);
    mcp::CallToolResult result;
    try {
        result = (*entry.handler())(call);
    } catch (const mcp::ProtocolError& e) {
        EXPECT_EQ(e.code(), -32602) << entry.name();
        return std::string(e.message());
    }
    // A tool that answers bad arguments with its failure text: {"error":"-32602: <message>"}.
    static constexpr std::string_view kCode = "-32602: ";
    if (result.text_content.size() == 1) {
        // Parsing with exceptions disabled turns non-JSON text into a discarded value, which fails
        // is_object and leads to nullopt.
        const nlohmann::json text = nlohmann::json::parse(result.text_content.front(), nullptr, false);
        if (text.is_object() && text.size() == 1 && text.contains("error") && text["error"].is_string()) {
            const std::string error = text["error"].get<std::string>();
            // rfind at position 0 is a prefix test: "-32602: missing field `x`" gives "missing
            // field `x`"; any other text counts as a body that ran.
            if (error.rfind(kCode, 0) == 0) return error.substr(kCode.size());
        }
    }
    return std::nullopt;
}

std::string ToolBindingTest::run(const state::ToolEntry& entry, std::string_view arguments) {
    const nlohmann::json parsed = nlohmann::json::parse(arguments);
    mcp::RequestContext request("1", mcp::CancellationToken(), nullptr, nullptr, nullptr);
    toolkit::ToolCall call(server, entry.name(), &parsed, request);
    state::ToolResult result = (*entry.handler())(call);
    EXPECT_EQ(result.text_content.size(), 1u) << entry.name();
    // An empty result gives an empty string after the expectation above has recorded the failure.
    return result.text_content.empty() ? std::string() : result.text_content.front();
}

void ToolBindingTest::expect_cases(const state::ToolEntry& entry, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        // Labels every failure in this iteration with the tool name and the arguments text.
        SCOPED_TRACE(entry.name() + " " + std::string(c.arguments));
        // c.arguments is a string_view, so the overload that parses the JSON text is chosen.
        auto failure = decode_failure(entry, c.arguments);
        if (c.failure) {
            EXPECT_EQ(failure, "failed to deserialize parameters: " + std::string(c.failure));
        } else {
            EXPECT_EQ(failure, std::nullopt);
        }
    }
}

}  // namespace vantrel::testing
