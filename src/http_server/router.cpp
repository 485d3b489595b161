/*
 * Matches a request path segment by segment against the registered patterns in the order they were
 * added; otherwise it tries nested services by prefix, then answers 404. Each pattern owns one
 * Route, which holds a handler per method and a 405 answer, and layer wraps both in middleware.
 * with_decoded_params is the innermost wrapper of every method handler, so captured segments are
 * percent-decoded and checked only after the middleware has run.
 */
#include "http_server/router.hpp"

#include <map>

#include "platform/app_data.hpp"

namespace vantrel::http_server {
namespace {

std::vector<std::string_view> split_path(std::string_view path) {
    std::vector<std::string_view> segments;
    // A path without a leading "/" gives no segments. "/" gives one empty segment, and "/a/" gives
    // "a" and "", so "/a/" never matches the pattern "/a".
    if (path.empty() || path.front() != '/') return segments;
    path.remove_prefix(1);
    for (;;) {
        auto slash = path.find('/');
        segments.push_back(path.substr(0, slash));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return segments;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct Route {
    std::vector<std::string> segments;  // "{name}" for a parameter
    std::map<std::string, Handler> methods;
    Handler not_allowed;  // the answer for a method the route lacks, with the route's middleware
};

Handler wrap(Middleware middleware, Handler inner) {
    return [middleware = std::move(middleware), inner = std::move(inner)](Request request, Responder respond) {
        // The middleware receives the inner handler and decides whether and when to call it.
        middleware(std::move(request), std::move(respond), inner);
    };
}

bool is_param(const std::string& segment) {
    return segment.size() >= 2 && segment.front() == '{' && segment.back() == '}';
}

// Decodes the path parameters, in path order, before `handler` (and after any middleware) runs:
// one that is not percent-encoded UTF-8 text is answered 400 and the handler never sees it.
Handler with_decoded_params(std::string_view pattern, Handler handler) {
    std::vector<std::string> names;
    for (auto segment : split_path(pattern)) {
        if (is_param(std::string(segment))) names.emplace_back(segment.substr(1, segment.size() - 2));
    }
    return [names = std::move(names), handler = std::move(handler)](Request request, Responder respond) {
        for (const auto& name : names) {
            std::string& value = request.params[name];
            auto decoded = percent_decode(value);
            // A segment that fails to decode, such as "%zz", is answered 400, and so is one that
            // decodes to bytes that are not UTF-8.
            if (!decoded || !platform::is_valid_utf8(*decoded)) {
                respond(Response::text(400, "Failed to decode the path parameter `" + name +
                                                "`: not percent-encoded UTF-8 text"));
                return;
            }
            value = std::move(*decoded);
        }
        handler(std::move(request), std::move(respond));
    };
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Here a malformed escape fails the whole segment, so "%4" at the end returns nullopt. "+"
        // stays "+", and "%2F" becomes a "/" inside the one segment, because the path was split
        // before decoding.
        if (i + 2 >= text.size()) return std::nullopt;
        int hi = hex_value(text[i + 1]);
        int lo = hex_value(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return out;
}

struct Router::Impl {
    std::vector<Route> routes;
    std::vector<std::pair<std::string, Handler>> nested;

    Route& route_for(std::string_view pattern) {
        std::vector<std::string> segments;
        for (auto s : split_path(pattern)) segments.emplace_back(s);
        for (auto& r : routes) {
            // Patterns are compared by their literal segments, so "/a/{id}" and "/a/{name}" become
            // separate routes, and the one added first takes every match in handle.
            if (r.segments == segments) return r;
        }
        Route r;
        r.segments = std::move(segments);
        r.not_allowed = [](Request, Responder respond) { respond(Response::empty(405)); };
        routes.push_back(std::move(r));
        return routes.back();
    }
};

Router::Router() : impl_(std::make_unique<Impl>()) {}
Router::~Router() = default;
Router::Router(Router&&) noexcept = default;
Router& Router::operator=(Router&&) noexcept = default;

Router& Router::route(std::string_view method, std::string_view pattern, Handler handler) {
    // Registering the same method on a pattern again replaces its handler. A method added after
    // layer has run gets no middleware, even though the route's 405 answer has it.
    impl_->route_for(pattern).methods[std::string(method)] = with_decoded_params(pattern, std::move(handler));
    return *this;
}

Router& Router::layer(Middleware middleware) {
    for (auto& route : impl_->routes) {
        // Each call wraps outermost, so the middleware added last runs first.
        for (auto& [method, handler] : route.methods) handler = wrap(middleware, std::move(handler));
        route.not_allowed = wrap(middleware, std::move(route.not_allowed));
    }
    return *this;
}

Router& Router::merge(Router other) {
    // Merged routes are appended after this router's own, so on overlapping patterns this router's
    // routes match first.
    for (auto& route : other.impl_->routes) impl_->routes.push_back(std::move(route));
    for (auto& nested : other.impl_->nested) impl_->nested.push_back(std::move(nested));
    return *this;
}

Router& Router::nest(std::string prefix, Handler service) {
    impl_->nested.emplace_back(std::move(prefix), std::move(service));
    return *this;
}

void Router::handle(Request request, Responder respond) const {
    auto segments = split_path(request.path);
    for (const auto& route : impl_->routes) {
        if (route.segments.size() != segments.size()) continue;
        std::unordered_map<std::string, std::string> params;
        bool match = true;
        for (std::size_t i = 0; i < segments.size() && match; ++i) {
            const auto& pattern = route.segments[i];
            if (is_param(pattern)) {
                // Taken as it stands; decoded once the route's middleware has let the request by.
                match = !segments[i].empty();
                if (match) params[pattern.substr(1, pattern.size() - 2)] = std::string(segments[i]);
            } else {
                match = pattern == segments[i];
            }
        }
        if (!match) continue;
        request.params = std::move(params);
        auto method = route.methods.find(request.method);
        // The first route whose segments match answers even when it lacks the method. It gives 405
        // even if a later route with the same shape has that method.
        const Handler& handler = method != route.methods.end() ? method->second : route.not_allowed;
        handler(std::move(request), std::move(respond));
        return;
    }
    // Nested services are tried only after every route has failed to match, whatever order they
    // were registered in, and they get the path unchanged. Prefix "/api" takes "/api" and "/api/x"
    // but not "/apix".
    for (const auto& [prefix, service] : impl_->nested) {
        std::string_view path = request.path;
        if (path == prefix || (path.size() > prefix.size() && path.substr(0, prefix.size()) == prefix &&
                               path[prefix.size()] == '/')) {
            service(std::move(request), std::move(respond));
            return;
        }
    }
    respond(Response::empty(404));
}

Handler Router::into_handler() && {
    // The Router is moved into the shared pointer, which leaves the object this was called on
    // without its Impl.
    auto shared = std::make_shared<Router>(std::move(*this));
    return [shared](Request request, Responder respond) { shared->handle(std::move(request), std::move(respond)); };
}

}  // namespace vantrel::http_server
