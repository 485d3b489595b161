#pragma once
// What a channel hands its handlers: the kind of event and its payload.

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace vantrel::socketio_client {

// One event as a channel reports it: an event the server emitted, or one of the client's own
// notifications.
struct Event {
    enum class Kind {
        Named,    // an event of the server, under its own name
        Message,  // the generic message event
        Connect,  // the client's connect notification: a reconnection (only to the any-event handler)
        Close,    // the connection has closed
        Error,    // an error on the channel, the server's refusal of the connect included
    };
    Kind kind = Kind::Named;
    std::string name;  // Named: the name as sent; otherwise "message", "open", "close" or "error"

    // The event a server-sent name stands for: "message", "open", "close" and "error", in any
    // letter case, are the client's own kinds; every other name is a named event, kept byte for byte.
    static Event from_name(std::string name);
    static Event of(Kind kind);
    bool operator==(const Event&) const = default;
};

// An event's payload: the event's JSON arguments (without its name), binary data (the
// attachments of an event that carried binary data, its JSON arguments dropped), or a bare text
// (what the client's close and error notifications carry). Copies share the arguments.
class Payload {
public:
    enum class Kind { Arguments, Binary, Text };

    // `list` must be a JSON array.
    static Payload arguments(std::shared_ptr<const nlohmann::json> list);
    static Payload binary(std::vector<std::string> attachments);
    static Payload text(std::string text);

    Kind kind() const { return kind_; }
    // Arguments: the list; otherwise nullptr.
    const nlohmann::json* list() const { return list_.get(); }
    // The first argument when the payload is a list with at least one element; otherwise nullptr.
    const nlohmann::json* first_argument() const;
    const std::vector<std::string>& attachments() const { return attachments_; }
    const std::string& text() const { return text_; }

private:
    Kind kind_ = Kind::Text;
    std::shared_ptr<const nlohmann::json> list_;
    std::vector<std::string> attachments_;
    std::string text_;
};

}  // namespace vantrel::socketio_client
