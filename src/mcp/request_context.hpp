#pragma once
// What a request handler learns about the request beyond its method and parameters: the
// cancellation flag, the client peer, the request's `_meta`, and in the HTTP transport the
// headers of the HTTP request that carried it.

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "mcp/cancellation.hpp"

namespace vantrel::mcp {

class Peer;

// Header names and values as received, in order.
using HeaderList = std::vector<std::pair<std::string, std::string>>;

class RequestContext {
public:
    RequestContext(std::string id_json, CancellationToken cancellation, std::shared_ptr<Peer> peer,
                   const nlohmann::json* meta, const HeaderList* http_headers)
        : id_json_(std::move(id_json)),
          cancellation_(std::move(cancellation)),
          peer_(std::move(peer)),
          meta_(meta),
          http_headers_(http_headers) {}

    // The request's id as JSON text (`7` or `"abc"`).
    const std::string& id_json() const { return id_json_; }

    const CancellationToken& cancellation() const { return cancellation_; }
    bool cancelled() const { return cancellation_.is_cancelled(); }

    // Notifications sent through this peer go to the client of this request; in the HTTP
    // transport they travel on the request's own answer stream while it is open.
    const std::shared_ptr<Peer>& peer() const { return peer_; }

    // The `_meta` member of the request's parameters when it is present (any JSON type).
    const nlohmann::json* meta() const { return meta_; }

    // True in the HTTP transport: the headers of the carrying HTTP request are known.
    bool has_http_request() const { return http_headers_ != nullptr; }
    // The first value of the HTTP header `name` (matched without regard to case), as received.
    std::optional<std::string_view> http_header(std::string_view name) const;

private:
    std::string id_json_;
    CancellationToken cancellation_;
    std::shared_ptr<Peer> peer_;
    const nlohmann::json* meta_;
    const HeaderList* http_headers_;
};

// ASCII case-insensitive equality, for header names.
bool header_name_equals(std::string_view a, std::string_view b);

}  // namespace vantrel::mcp
