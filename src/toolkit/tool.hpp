#pragma once
// Binding a tool's body to its input record: the published input schema comes from the
// record's description, and each call decodes the arguments into the record before the body
// runs. Arguments that do not decode end the call with -32602 "failed to deserialize
// parameters: " and the decoder's message; the body never sees them. The body runs inside a log
// span (level INFO, named after the body, target "vantrel_tool::tools::<module>") whose `input`
// field is the decoded input's log form. The id arguments the tool names are checked before the
// body runs. A ToolError, a ClientError, a refused id or a vantrel::Error that leaves the body
// becomes the tool's one-line failure text.
//
//     ToolEntry get_task_tool() {
//         return tool<GetTaskInput>("get_task", "Get one task with its full details …", do_get_task,
//                                   {.module = "tasks"});
//     }
//     ToolResult do_get_task(ToolCall& call, const GetTaskInput& input);

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/log.hpp"
#include "serde/decode.hpp"
#include "serde/log_form.hpp"
#include "serde/schema.hpp"
#include "serde/write.hpp"
#include "toolkit/tool_call.hpp"
#include "toolkit/tool_error.hpp"

namespace vantrel::toolkit {

// How a tool's failure text reads: {"error": "…"} (a blank after the colon) or {"error":"…"}.
enum class ErrorForm : std::uint8_t { Spaced, Compact };

// An input field that the span records beside `input`, under its own name or another one.
struct SpanField {
    SpanField(std::string_view span_name, std::string_view input_field = {})
        : name(span_name), input(input_field.empty() ? span_name : input_field) {}
    std::string_view name;   // the span field's name
    std::string_view input;  // the input field it shows
};

struct ToolOptions {
    std::string_view module = {};  // the tool family's module: the span's target ends with it
    std::string_view span = {};    // the body's span name; empty: "do_" followed by the tool name
    bool spanned = true;           // false: the body opens its own span (or none)
    // Input fields the span records beside `input`, each as its plain value (texts unquoted).
    std::vector<SpanField> span_fields = {};
    // The span starts with `local_session_id`: the calling session's own id, as a quoted text.
    bool session_in_span = false;
    // The failure text of a body that throws ClientError, refuses an id (api::InvalidId) or stops
    // with a message of its own (vantrel::Error: its message, without the causes beneath it).
    ErrorForm errors = ErrorForm::Spaced;
    // A family's own failure text, made from the failure's message, in place of the error form.
    std::string (*failure_text)(std::string_view message) = nullptr;
    // Arguments that do not decode give the ordinary failure text, "-32602: failed to deserialize
    // parameters: " and the decoder's message, instead of the protocol error.
    bool argument_failure_as_text = false;
    // Input fields that the body puts into request paths as ids (texts, or optional texts when
    // given), in the order they are checked. They are checked before the body runs: an id that
    // cannot stand as one path segment (empty, "." or "..") refuses the call with "invalid
    // {field}: must be a non-empty id" in the tool's failure text, before anything is sent or
    // changed.
    std::vector<std::string_view> ids = {};
    // Waits::Never only for a body that never waits, directly or through a helper: it reaches
    // neither the backend (a token refresh or a session clean-up counts) nor the database, starts
    // no child process and takes no lock that other work holds across such a wait. It is then
    // answered on the event loop.
    state::Waits waits = state::Waits::May;
};

namespace detail {
// The failure text of the exception in flight when it is a ToolError, a ClientError, an
// api::InvalidId or a vantrel::Error; any other exception is rethrown.
state::ToolResult failure_result(ErrorForm form, std::string (*failure_text)(std::string_view) = nullptr);
// The failure text of arguments that do not decode.
state::ToolResult argument_failure_result(ErrorForm form, std::string_view decoder_message);
// The span fields that `wanted` names, read from `input` (a record of `desc`).
log::Fields span_fields_of(const serde::RecordDesc& desc, const void* input, const std::vector<SpanField>& wanted);
// Throws std::logic_error unless each of `ids` names a text or optional text field of `desc`.
void require_id_fields(const serde::RecordDesc& desc, const std::vector<std::string_view>& ids);
// Throws api::InvalidId for the first of the `ids` fields of `input` (a record of `desc`) whose
// text cannot be one path segment; an absent optional passes.
void check_id_fields(const serde::RecordDesc& desc, const void* input, const std::vector<std::string_view>& ids);
}  // namespace detail

template <class Input, class Body>
state::ToolEntry tool(std::string name, std::string description, Body body, ToolOptions options = {}) {
    detail::require_id_fields(serde::TypeOf<Input>::desc.record(), options.ids);
    std::string span = options.span.empty() ? "do_" + name : std::string(options.span);
    std::string target = options.module.empty() ? std::string(log::kTarget)
                                                : std::string(log::kTarget) + "::tools::" + std::string(options.module);
    const state::Waits waits = options.waits;
    return state::ToolEntry(state::ToolDefinition{std::move(name), std::move(description), serde::input_schema_for<Input>()},
                            [body = std::move(body), span = std::move(span), target = std::move(target),
                             options = std::move(options)](ToolCall& call) -> state::ToolResult {
                                Input input;
                                try {
                                    input = serde::from_arguments<Input>(call.arguments());
                                } catch (const serde::DecodeError& e) {
                                    if (options.argument_failure_as_text)
                                        return detail::argument_failure_result(options.errors, e.message());
                                    fail_to_deserialize(e.message());
                                }
                                try {
                                    const serde::RecordDesc& desc = serde::TypeOf<Input>::desc.record();
                                    detail::check_id_fields(desc, &input, options.ids);
                                    if (!options.spanned) return body(call, input);
                                    // A span of a tool whose input has no fields carries no fields.
                                    log::Fields fields;
                                    if (options.session_in_span)
                                        fields.push_back({"local_session_id", serde::log_text(call.server().session_id)});
                                    if (!desc.fields.empty()) fields.push_back({"input", serde::log_form(input)});
                                    for (auto& field : detail::span_fields_of(desc, &input, options.span_fields))
                                        fields.push_back(std::move(field));
                                    log::Span scope(span, std::move(fields), log::Level::Info, target);
                                    return body(call, input);
                                } catch (...) {
                                    return detail::failure_result(options.errors, options.failure_text);
                                }
                            },
                            waits);
}

// The result whose text is `record` (a described record or an ordered JSON value) as pretty JSON.
template <class T>
state::ToolResult pretty(const T& record) {
    return state::ToolResult::text(serde::to_text(record, serde::Style::Pretty));
}

// The one-line failure text of a tool result: {"error": "<message>"} (a blank after the colon).
std::string error_line(std::string_view message);
// The same without the blank: {"error":"<message>"}.
std::string error_compact(std::string_view message);

}  // namespace vantrel::toolkit
