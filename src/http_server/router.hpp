#pragma once
// Routes by method and path. A path pattern is a sequence of segments; a segment written
// `{name}` captures one non-empty segment (percent-decoded) into Request::params. A query string
// never changes which route answers. A path no route has is answered 404 with an empty body; a
// method a path lacks is answered 405 (through the path's middleware). A captured segment that
// does not decode to UTF-8 text (a malformed escape, bytes that are not UTF-8) is answered 400
// with a plain-text reason, after the route's middleware and before its handler.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http_server/http_types.hpp"

namespace vantrel::http_server {

class Router {
public:
    Router();
    ~Router();
    Router(Router&&) noexcept;
    Router& operator=(Router&&) noexcept;

    // Adds `handler` for `method` on `pattern` (a path beginning with "/").
    Router& route(std::string_view method, std::string_view pattern, Handler handler);

    // Puts `middleware` in front of every route added so far: each method's handler and the
    // route's answer for a method it lacks. Later routes and merged routers are not affected.
    Router& layer(Middleware middleware);

    // Takes over every route of `other`, with the middleware already on them.
    Router& merge(Router other);

    // Every request whose path is `prefix` or lies below it (`prefix` followed by "/") goes to
    // `service`, whatever its method.
    Router& nest(std::string prefix, Handler service);

    void handle(Request request, Responder respond) const;

    // As a handler (the router is shared by the copies).
    Handler into_handler() &&;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Percent-decodes one path segment; nullopt when an escape is malformed.
std::optional<std::string> percent_decode(std::string_view text);

}  // namespace vantrel::http_server
