#pragma once
// Binding a tool's body to its input record: the published input schema comes from the
// record's description, and each call decodes the arguments into the record before the body
// runs. Arguments that do not decode end the call with -32602 "failed to deserialize
// parameters: " and the decoder's message; the body never sees them. The body runs inside a log
// span (level INFO, named after the body, target "vantrel_tool::tools::<module>") whose `input`
// field is the decoded input's log form.
//
//     ToolEntry get_task_tool() {
//         return tool<GetTaskInput>("get_task", "Get one task with its full details …", do_get_task,
//                                   {.module = "tasks"});
//     }
//     ToolResult do_get_task(ToolCall& call, const GetTaskInput& input);

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/log.hpp"
#include "serde/decode.hpp"
#include "serde/log_form.hpp"
#include "serde/schema.hpp"
#include "tools/tool_call.hpp"

namespace vantrel::tools {

// A text field of the input that the span shows beside `input`, as plain text.
struct SpanField {
    std::string_view name;        // the span field's name
    std::string_view input = {};  // the input field it shows; empty: the one called `name`
};

struct ToolOptions {
    std::string_view module = {};  // the tool family's module: the span's target ends with it
    std::string_view span = {};    // the body's span name; empty: "do_" followed by the tool name
    bool spanned = true;           // false: the body opens its own span (or none)
    std::vector<SpanField> span_fields = {};
};

namespace detail {
// The text fields of `record` that `fields` name, with the span names they show under. Throws
// std::logic_error for a name that is not a text field of the record.
std::vector<std::pair<std::string, const serde::FieldDesc*>> span_text_fields(const serde::RecordDesc& record,
                                                                              const std::vector<SpanField>& fields);
}  // namespace detail

template <class Input, class Body>
ToolEntry tool(std::string name, std::string description, Body body, ToolOptions options = {}) {
    std::string span = options.span.empty() ? "do_" + name : std::string(options.span);
    std::string target = options.module.empty() ? std::string(log::kTarget)
                                                : std::string(log::kTarget) + "::tools::" + std::string(options.module);
    auto texts = detail::span_text_fields(*serde::TypeOf<Input>::desc.record, options.span_fields);
    return ToolEntry(ToolDefinition{std::move(name), std::move(description), serde::input_schema_for<Input>()},
                     [body = std::move(body), span = std::move(span), target = std::move(target),
                      spanned = options.spanned, texts = std::move(texts)](ToolCall& call) -> ToolResult {
                         Input input;
                         try {
                             input = serde::from_arguments<Input>(call.arguments());
                         } catch (const serde::DecodeError& e) {
                             fail_to_deserialize(e.message());
                         }
                         if (!spanned) return body(call, input);
                         // A span of a tool whose input has no fields carries no fields.
                         log::Fields fields;
                         if (!serde::TypeOf<Input>::desc.record->fields.empty())
                             fields.push_back({"input", serde::log_form(input)});
                         for (const auto& [field_name, field] : texts)
                             fields.push_back({field_name, *static_cast<const std::string*>(field->in(&input))});
                         log::Span scope(span, std::move(fields), log::Level::Info, target);
                         return body(call, input);
                     });
}

// The one-line failure text of a tool result: {"error": "<message>"} (a blank after the colon).
std::string error_line(std::string_view message);
// The same without the blank: {"error":"<message>"}.
std::string error_compact(std::string_view message);

// The result of a tool whose body is not built yet.
ToolResult not_available_yet(const ToolCall& call);

}  // namespace vantrel::tools
