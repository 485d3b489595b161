#pragma once
// Reading a request body as JSON, with the refusals the panel routes answer before their
// handler runs: 415 when the content type is not JSON ("application/json", or an application
// type whose subtype ends in "+json"; parameters allowed, letter case ignored), 400 when the body
// is not one JSON value (the program's JSON reader: nesting deeper than 128 levels is refused).

#include <variant>

#include <nlohmann/json.hpp>

#include "http_server/http_types.hpp"

namespace vantrel::http_server {

// The body as a JSON value, or the plain-text refusal to answer with.
std::variant<nlohmann::json, Response> read_json_body(const Request& request);

}  // namespace vantrel::http_server
