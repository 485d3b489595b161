#include "tools/tool.hpp"

#include "serde/write.hpp"

namespace vantrel::tools {

std::string error_line(std::string_view message) {
    return "{\"error\": " + serde::to_text(std::string(message)) + "}";
}

std::string error_compact(std::string_view message) {
    return "{\"error\":" + serde::to_text(std::string(message)) + "}";
}

ToolResult not_available_yet(const ToolCall& call) {
    return ToolResult::text(error_line(call.tool_name() + " is not available yet"));
}

}  // namespace vantrel::tools
