#pragma once
// Reading requests off a connection: the parser the server feeds with the bytes it receives, set
// to the server's limits, and the request it makes of what was parsed for the application.

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include <cstddef>
#include <optional>

#include "http_server/http_types.hpp"
#include "http_server/server.hpp"

namespace vantrel::http_server {

using RequestParser = boost::beast::http::request_parser<boost::beast::http::string_body>;

// Largest request line and header block read, and the most a connection holds of a request
// beside its body (a chunk-size line with its extensions, a trailer); more is answered 400.
inline constexpr std::size_t kHeaderLimit = 64 * 1024;

// A fresh parser in `parser` for the next request of a connection.
void start_request(std::optional<RequestParser>& parser, const ServerLimits& limits);

// The application's view of a parsed request: method, target split into path and query at the
// first "?", headers in order, body.
Request to_request(boost::beast::http::request<boost::beast::http::string_body>&& message);

}  // namespace vantrel::http_server
