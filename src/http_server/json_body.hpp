#pragma once
// Reading a request body as JSON, with the refusals a route answers before its handler runs, in
// this order: 415 when the content type is not JSON ("application/json", or an application type
// whose subtype ends in "+json"; parameters allowed, letter case ignored), 413 when the body is
// longer than 2,097,152 bytes, 400 when the body is not one JSON value (the program's JSON
// reader: nesting deeper than 128 levels is refused), and, for a body read into a record, 422
// when the JSON does not fit the record.

#include <cstddef>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "http_server/http_types.hpp"
#include "serde/decode.hpp"

namespace vantrel::http_server {

inline constexpr std::size_t kJsonBodyLimit = 2'097'152;

// The body as a JSON value, or the plain-text refusal to answer with.
std::variant<nlohmann::json, Response> read_json_body(const Request& request);

// The plain-text 422 refusal for a body that is JSON but not the record.
Response unfit_json_body(const serde::DecodeError& error);

// The body read into the record T (strictly, from its text: a repeated member fails), or the
// plain-text refusal to answer with.
template <class T>
std::variant<T, Response> read_json_record(const Request& request) {
    auto value = read_json_body(request);
    if (auto* refusal = std::get_if<Response>(&value)) return std::move(*refusal);
    try {
        return serde::from_text<T>(request.body);
    } catch (const serde::DecodeError& e) {
        return unfit_json_body(e);
    }
}

}  // namespace vantrel::http_server
