/*
 * Builds the Event and Payload values that are handed to handlers. Event names map to their kinds
 * without regard to case, and each Payload factory sets one kind together with its matching
 * content.
 */
#include "socketio_client/payload.hpp"

#include <nlohmann/json.hpp>

namespace vantrel::socketio_client {

namespace {
// Only ASCII A–Z are folded; all other bytes, including UTF-8 sequences, stay as they are.
std::string lower_ascii(std::string text) {
    for (auto& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}
}  // namespace

// Example: "Open" or "OPEN" gives Kind::Connect named "open". Any other name becomes Kind::Named
// and keeps its original spelling.
Event Event::from_name(std::string name) {
    auto folded = lower_ascii(name);
    if (folded == "message") return of(Kind::Message);
    if (folded == "open") return of(Kind::Connect);
    if (folded == "close") return of(Kind::Close);
    if (folded == "error") return of(Kind::Error);
    return Event{Kind::Named, std::move(name)};
}

Event Event::of(Kind kind) {
    switch (kind) {
        case Kind::Message:
            return Event{kind, "message"};
        case Kind::Connect:
            return Event{kind, "open"};
        case Kind::Close:
            return Event{kind, "close"};
        case Kind::Error:
            return Event{kind, "error"};
        case Kind::Named:
            break;
    }
    // Named has no fixed name, so of(Kind::Named) gives an empty name.
    return Event{kind, ""};
}

Payload Payload::arguments(std::shared_ptr<const nlohmann::json> list) {
    Payload p;
    p.kind_ = Kind::Arguments;
    // A null list becomes an empty JSON array, so an Arguments payload built here never has a null
    // list.
    p.list_ = list ? std::move(list) : std::make_shared<const nlohmann::json>(nlohmann::json::array());
    return p;
}

Payload Payload::binary(std::vector<std::string> attachments) {
    Payload p;
    p.kind_ = Kind::Binary;
    p.attachments_ = std::move(attachments);
    return p;
}

Payload Payload::text(std::string text) {
    Payload p;
    p.kind_ = Kind::Text;
    p.text_ = std::move(text);
    return p;
}

const nlohmann::json* Payload::first_argument() const {
    // Returns null unless the payload holds arguments in a non-empty JSON array.
    if (kind_ != Kind::Arguments || !list_ || !list_->is_array() || list_->empty()) return nullptr;
    return &(*list_)[0];
}

}  // namespace vantrel::socketio_client
