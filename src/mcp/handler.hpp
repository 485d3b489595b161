#pragma once
// The server side of a connection as the protocol layer drives it: one handler value answers
// every request of one client (one standard-input connection, or one HTTP session).

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "mcp/request_context.hpp"

namespace vantrel::mcp {

// A result object as JSON text: written for one request, or shared by many (written once and
// sent without being copied).
using ResultJson = std::variant<std::string, std::shared_ptr<const std::string>>;

inline std::string_view result_text(const ResultJson& result) {
    if (const auto* shared = std::get_if<std::shared_ptr<const std::string>>(&result)) return **shared;
    return std::get<std::string>(result);
}

class Handler {
public:
    virtual ~Handler() = default;

    // Answers one request. Returns the result object as JSON text, or throws ProtocolError for an
    // error answer. `params` is null when the request has none. Called on a worker thread; calls
    // for different requests of the same client may run at the same time.
    virtual ResultJson handle_request(const std::string& method, const nlohmann::json& params,
                                      RequestContext& context) = 0;

    // A notification from the client other than the ones the layer handles itself
    // (notifications/cancelled). The default ignores it.
    virtual void handle_notification(const std::string& method, const nlohmann::json& params);

    // Whether answering the request may wait (on another server, a database, a child process or
    // a lock that other work holds across such a wait): such requests run on the transport's
    // executor for blocking work, the others where quick work runs, which must never wait. The
    // default says they may.
    virtual bool blocks(const std::string& method, const nlohmann::json& params) const;
};

}  // namespace vantrel::mcp
