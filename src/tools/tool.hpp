#pragma once
// Binding a tool's body to its input record: the published input schema comes from the
// record's description, and each call decodes the arguments into the record before the body
// runs. Arguments that do not decode end the call with -32602 "failed to deserialize
// parameters: " and the decoder's message; the body never sees them. The body runs inside a log
// span (level INFO, named after the body, target "vantrel_tool::tools::<module>") whose `input`
// field is the decoded input's log form. A ToolError, ClientError or InvalidId that leaves the
// body becomes the tool's error form {"error": "<its text>"}.
//
//     ToolEntry get_task_tool() {
//         return tool<GetTaskInput>("get_task", "Get one task with its full details …", do_get_task,
//                                   {.module = "tasks"});
//     }
//     ToolResult do_get_task(ToolCall& call, const GetTaskInput& input);

#include <string>
#include <string_view>
#include <utility>

#include "api/client.hpp"
#include "app/log.hpp"
#include "serde/decode.hpp"
#include "serde/log_form.hpp"
#include "serde/schema.hpp"
#include "tools/tool_call.hpp"
#include "tools/tool_error.hpp"

namespace vantrel::tools {

struct ToolOptions {
    std::string_view module = {};  // the tool family's module: the span's target ends with it
    std::string_view span = {};    // the body's span name; empty: "do_" followed by the tool name
    bool spanned = true;           // false: the body opens its own span (or none)
};

// The one-line failure text of a tool result: {"error": "<message>"} (a blank after the colon).
std::string error_line(std::string_view message);

// Runs a tool body, turning the failures it lets rise into the tool's error form.
template <class F>
ToolResult failures_as_error_text(F&& run) {
    try {
        return std::forward<F>(run)();
    } catch (const ToolError& e) {
        return ToolResult::text(error_line(e.what()));
    } catch (const api::ClientError& e) {
        return ToolResult::text(error_line(e.text()));
    } catch (const api::InvalidId& e) {
        return ToolResult::text(error_line(e.what()));
    }
}

template <class Input, class Body>
ToolEntry tool(std::string name, std::string description, Body body, ToolOptions options = {}) {
    std::string span = options.span.empty() ? "do_" + name : std::string(options.span);
    std::string target = options.module.empty() ? std::string(log::kTarget)
                                                : std::string(log::kTarget) + "::tools::" + std::string(options.module);
    return ToolEntry(ToolDefinition{std::move(name), std::move(description), serde::input_schema_for<Input>()},
                     [body = std::move(body), span = std::move(span), target = std::move(target),
                      spanned = options.spanned](ToolCall& call) -> ToolResult {
                         Input input;
                         try {
                             input = serde::from_arguments<Input>(call.arguments());
                         } catch (const serde::DecodeError& e) {
                             fail_to_deserialize(e.message());
                         }
                         if (!spanned) return failures_as_error_text([&] { return body(call, input); });
                         // A span of a tool whose input has no fields carries no fields.
                         log::Fields fields;
                         if (!serde::TypeOf<Input>::desc.record().fields.empty())
                             fields.push_back({"input", serde::log_form(input)});
                         log::Span scope(span, std::move(fields), log::Level::Info, target);
                         return failures_as_error_text([&] { return body(call, input); });
                     });
}

// The same as error_line without the blank: {"error":"<message>"}.
std::string error_compact(std::string_view message);

// The result of a tool whose body is not built yet.
ToolResult not_available_yet(const ToolCall& call);

}  // namespace vantrel::tools
