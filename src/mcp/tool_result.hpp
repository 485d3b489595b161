#pragma once
// The result of a tools/call: content items of type "text" and the error flag.

#include <string>
#include <utility>
#include <vector>

namespace vantrel::mcp {

struct CallToolResult {
    std::vector<std::string> text_content;  // one "text" content item per entry, in order
    bool is_error = false;

    // One text item holding `text`, `isError` false.
    static CallToolResult text(std::string text) {
        CallToolResult result;
        result.text_content.push_back(std::move(text));
        return result;
    }
};

// The result as JSON text: {"content":[{"type":"text","text":…},…],"isError":false}.
std::string to_json(const CallToolResult& result);

}  // namespace vantrel::mcp
