/*
 * Starts a Beast parser for each request with the server's limits, and turns a finished Beast
 * message into the application's Request, moving its body.
 */
#include "http_server/request_parser.hpp"

namespace vantrel::http_server {

void start_request(std::optional<RequestParser>& parser, const ServerLimits& limits) {
    // emplace replaces the previous parser, since a Beast parser reads only one message.
    parser.emplace();
    parser->body_limit(limits.body_limit);
    parser->header_limit(kHeaderLimit);
}

Request to_request(boost::beast::http::request<boost::beast::http::string_body>&& message) {
    Request request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    auto q = request.target.find('?');
    request.path = request.target.substr(0, q);
    if (q != std::string::npos) request.query = request.target.substr(q + 1);
    for (const auto& field : message) {
        request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    request.body = std::move(message.body());
    return request;
}

}  // namespace vantrel::http_server
