/*
 * Turns the exception in flight, or an argument decode failure, into a one-line error result. It
 * also works on input records through their field descriptions: id fields are proved to be texts
 * at registration and checked as path segments on each call, and chosen fields are rendered for
 * the log span.
 */
#include "toolkit/tool.hpp"

#include <stdexcept>

#include "api/client.hpp"
#include "core/error.hpp"
#include "serde/log_form.hpp"
#include "serde/write.hpp"

namespace vantrel::toolkit {

std::string error_line(std::string_view message) {
    // serde::to_text writes the message as a JSON string, so quotes inside it keep the result
    // valid JSON; error_compact differs only by the blank.
    return "{\"error\": " + serde::to_text(std::string(message)) + "}";
}

std::string error_compact(std::string_view message) {
    return "{\"error\":" + serde::to_text(std::string(message)) + "}";
}

namespace detail {

using state::ToolResult;

namespace {
std::string failure_text(ErrorForm form, std::string_view message) {
    return form == ErrorForm::Compact ? error_compact(message) : error_line(message);
}
}  // namespace

ToolResult failure_result(ErrorForm form, std::string (*own_text)(std::string_view)) {
    auto text = [&](std::string_view message) {
        return ToolResult::text(own_text ? own_text(message) : failure_text(form, message));
    };
    try {
        // Rethrows the exception being handled so the handlers below can sort it by type. It must
        // be called inside a catch block, and any type not listed leaves this function.
        throw;
    } catch (const ToolError& e) {
        return text(e.text());
    } catch (const api::ClientError& e) {
        return text(e.text());
    } catch (const api::InvalidId& e) {
        return text(e.what());
    } catch (const Error& e) {
        return text(e.message());
    }
}

ToolResult argument_failure_result(ErrorForm form, std::string_view decoder_message) {
    return ToolResult::text(
        failure_text(form, "-32602: failed to deserialize parameters: " + std::string(decoder_message)));
}

namespace {
// The field `name` of `desc` when it holds a text or an optional text; nullptr otherwise.
const serde::FieldDesc* text_field(const serde::RecordDesc& desc, std::string_view name) {
    for (const serde::FieldDesc& field : desc.fields) {
        if (field.name != name) continue;
        // An optional counts by its inner type; a name match of any other type ends the search
        // with nullptr.
        const serde::TypeDesc* type = field.type->kind == serde::Kind::Optional ? field.type->inner : field.type;
        return type->kind == serde::Kind::String ? &field : nullptr;
    }
    return nullptr;
}
}  // namespace

void require_id_fields(const serde::RecordDesc& desc, const std::vector<std::string_view>& ids) {
    for (std::string_view id : ids) {
        if (text_field(desc, id) == nullptr)
            throw std::logic_error(std::string(desc.name) + " has no text field " + std::string(id));
    }
}

void check_id_fields(const serde::RecordDesc& desc, const void* input, const std::vector<std::string_view>& ids) {
    for (std::string_view id : ids) {
        // There is no null check here: tool() runs require_id_fields on the same ids at
        // registration, which proves each name.
        const serde::FieldDesc& field = *text_field(desc, id);
        const void* value = field.in(input);
        if (field.type->kind == serde::Kind::Optional) {
            // An absent optional has size 0 and passes unchecked; a present one is read through
            // its element.
            if (field.type->size(value) == 0) continue;
            value = field.type->at(value, 0);
        }
        api::check_ids({{field.name, *static_cast<const std::string*>(value)}});
    }
}

log::Fields span_fields_of(const serde::RecordDesc& desc, const void* input, const std::vector<SpanField>& wanted) {
    log::Fields fields;
    for (const SpanField& span_field : wanted) {
        // A wanted name that matches no input field adds nothing. Texts go in as they are, and
        // other types in their log form.
        for (const serde::FieldDesc& field : desc.fields) {
            if (field.name != span_field.input) continue;
            const void* value = field.in(input);
            std::string text;
            if (field.type->kind == serde::Kind::String) {
                text = *static_cast<const std::string*>(value);
            } else {
                serde::detail::append_log_form(text, *field.type, value);
            }
            fields.push_back({std::string(span_field.name), std::move(text)});
        }
    }
    return fields;
}

}  // namespace detail

}  // namespace vantrel::toolkit
