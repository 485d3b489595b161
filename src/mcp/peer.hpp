#pragma once
// The connected client as the server sees it: the way to send it notifications.

#include <optional>
#include <string>
#include <string_view>

namespace vantrel::mcp {

class Peer {
public:
    virtual ~Peer() = default;

    // Sends the notification `method` with `params_json` (a JSON object as text; empty for none)
    // and waits until the transport has taken it. Returns the error text when it could not be
    // handed over (the connection is gone, the session's queue is full); nothing otherwise.
    virtual std::optional<std::string> notify(std::string_view method, std::string_view params_json = {}) = 0;
};

}  // namespace vantrel::mcp
