/*
 * Helpers behind the tool binder. span_text_fields checks a tool's extra span fields against its
 * input record once, when the entry is built. The other functions give the two JSON shapes of a
 * failure message and the failure answer of an unbuilt tool.
 */
#include "tools/tool.hpp"

#include <stdexcept>

#include "serde/write.hpp"

namespace vantrel::tools {

// When a wanted name is missing, this throws while the tool is being built, not during a call.
// Each wanted field keeps the order given in `fields`.
std::vector<std::pair<std::string, const serde::FieldDesc*>> detail::span_text_fields(
    const serde::RecordDesc& record, const std::vector<SpanField>& fields) {
    std::vector<std::pair<std::string, const serde::FieldDesc*>> texts;
    for (const SpanField& wanted : fields) {
        // For example, {.name = "task", .input = "task_id"} shows task_id under "task", and {.name
        // = "title"} shows the field called title.
        const std::string_view input = wanted.input.empty() ? wanted.name : wanted.input;
        const serde::FieldDesc* found = nullptr;
        for (const serde::FieldDesc& field : record.fields)
            if (field.name == input && field.type->kind == serde::Kind::String) found = &field;
        if (!found)
            throw std::logic_error(std::string(record.name) + " has no text field " + std::string(input) + " for its span");
        texts.emplace_back(std::string(wanted.name), found);
    }
    return texts;
}

std::string error_line(std::string_view message) {
    return "{\"error\": " + serde::to_text(std::string(message)) + "}";
}

std::string error_compact(std::string_view message) {
    return "{\"error\":" + serde::to_text(std::string(message)) + "}";
}

ToolResult not_available_yet(const ToolCall& call) {
    // For a tool named get_workspace this gives {"error": "get_workspace is not available yet"}.
    return ToolResult::text(error_line(call.tool_name() + " is not available yet"));
}

}  // namespace vantrel::tools
