/*
 * Checks a request's content type and size and parses its body as JSON, turning each failure into
 * the plain-text refusal a route answers with; unfit_json_body gives the 422 for a record read
 * that fails later.
 */
#include "http_server/json_body.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include "serde/decode.hpp"

namespace vantrel::http_server {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool is_json_content_type(std::optional<std::string_view> header) {
    if (!header) return false;
    // Only the part before the first ';' counts, trimmed of spaces and tabs and lower-cased:
    // "Application/Problem+JSON; charset=utf-8" gives the subtype "problem+json", which is
    // accepted, while a bare "+json" subtype of size 5 is refused.
    const std::string media = lower(trim(header->substr(0, header->find(';'))));
    const std::size_t slash = media.find('/');
    if (slash == std::string::npos || media.substr(0, slash) != "application") return false;
    const std::string_view subtype = std::string_view(media).substr(slash + 1);
    return subtype == "json" || (subtype.size() > 5 && subtype.substr(subtype.size() - 5) == "+json");
}

}  // namespace

std::variant<nlohmann::json, Response> read_json_body(const Request& request) {
    if (!is_json_content_type(request.header("content-type"))) {
        return Response::text(415, "Expected request with `Content-Type: application/json`");
    }
    // The check uses the whole buffered body, so a body of exactly 2,097,152 bytes passes.
    if (request.body.size() > kJsonBodyLimit) {
        return Response::text(413, "Failed to buffer the request body: length limit exceeded");
    }
    try {
        return serde::parse_json(request.body);
    } catch (const serde::DecodeError& e) {
        return Response::text(400, "Failed to parse the request body as JSON: " + e.text());
    }
}

Response unfit_json_body(const serde::DecodeError& error) {
    return Response::text(422, "Failed to deserialize the JSON body into the target type: " + error.text());
}

}  // namespace vantrel::http_server
