#pragma once
// The wire forms of the realtime client: Engine.IO packets (one per WebSocket frame, or several
// in a long-polling body), the Engine.IO open packet, Socket.IO packets carried inside Engine.IO
// message packets, and the reassembly of binary events from their attachments. Internal to the
// socketio_client module (its users see Payload and Event only).

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace vantrel::socketio_client::codec {

// ---- JSON reading ------------------------------------------------------------------------------

// Deepest nesting of arrays and objects accepted in a received JSON text.
inline constexpr std::size_t kMaxJsonDepth = 128;

// Why a received text was not decoded: it is malformed, or what it decodes to would hold more
// than the decoder was allowed.
enum class Fault { Malformed, OverLimit };

// Parses `text` as one JSON value; nullopt when it is not valid JSON (UTF-8 included) or nests
// deeper than `max_depth` levels.
std::optional<nlohmann::json> parse_json(std::string_view text, std::size_t max_depth = kMaxJsonDepth);
// As parse_json, stopping as soon as the value built so far holds more than `max_held` bytes
// (by held_size).
std::variant<nlohmann::json, Fault> parse_json_within(std::string_view text, std::size_t max_held,
                                                      std::size_t max_depth = kMaxJsonDepth);

// What a value holds in memory: its own slot, the text of its strings and member names, the
// bookkeeping of its arrays (unused capacity included) and objects, all of its members.
std::size_t held_size(const nlohmann::json& value);

// Compact JSON text; invalid UTF-8 in strings is written as U+FFFD.
std::string dump_json(const nlohmann::json& value);

// ---- Engine.IO ---------------------------------------------------------------------------------

enum class EngineType : char {
    Open = '0',
    Close = '1',
    Ping = '2',
    Pong = '3',
    Message = '4',
    Upgrade = '5',
    Noop = '6',
};

struct EnginePacket {
    EngineType type = EngineType::Message;
    std::string data;     // text after the type character, or the bytes of a binary message
    bool binary = false;  // only message packets are binary

    static EnginePacket text(EngineType type, std::string data = {}) { return {type, std::move(data), false}; }
    static EnginePacket bytes(std::string data) { return {EngineType::Message, std::move(data), true}; }
    bool operator==(const EnginePacket&) const = default;
};

// One text packet (a WebSocket text frame, or one part of a polling body); nullopt when empty or
// of an unknown type.
std::optional<EnginePacket> decode_engine_text(std::string_view text);
// The text form of a non-binary packet: the type character and the data.
std::string encode_engine_text(const EnginePacket& packet);

// What a decoded packet holds in memory: the object and its data.
std::size_t held_size(const EnginePacket& packet);
// What packets hold together, each by held_size.
template <class Packets>
std::size_t held_size_of_all(const Packets& packets) {
    std::size_t held = 0;
    for (const EnginePacket& packet : packets) held += held_size(packet);
    return held;
}

// A long-polling body: packets separated by the record separator 0x1E; a binary message is "b"
// and its base64. nullopt when any part is malformed.
std::optional<std::vector<EnginePacket>> decode_polling_body(std::string_view body);
// As decode_polling_body, within `max_held` bytes for the packets together (by held_size): the
// packets are counted before any is made, their data as each is decoded, and decoding stops at
// the first that would pass the bound.
std::variant<std::vector<EnginePacket>, Fault> decode_polling_body_within(std::string_view body, std::size_t max_held);
std::string encode_polling_body(const std::vector<EnginePacket>& packets);

std::string base64_encode(std::string_view bytes);
std::optional<std::string> base64_decode(std::string_view text);

// The data of the open packet.
struct OpenInfo {
    std::string sid;
    std::vector<std::string> upgrades;
    std::int64_t ping_interval_ms = 0;
    std::int64_t ping_timeout_ms = 0;
    std::int64_t max_payload = 0;
    bool operator==(const OpenInfo&) const = default;
};
// nullopt when the data is not an object with a non-empty string "sid" and non-negative integers
// "pingInterval" and "pingTimeout" ("upgrades" and "maxPayload" may be missing).
std::optional<OpenInfo> decode_open(std::string_view data);

// ---- Socket.IO ---------------------------------------------------------------------------------

enum class SioType : int {
    Connect = 0,
    Disconnect = 1,
    Event = 2,
    Ack = 3,
    ConnectError = 4,
    BinaryEvent = 5,
    BinaryAck = 6,
};

// Most attachments accepted for one binary packet.
inline constexpr std::size_t kMaxAttachments = 10;

struct SioPacket {
    SioType type = SioType::Event;
    std::string nsp = "/";
    std::optional<std::uint64_t> id;
    std::optional<nlohmann::json> data;
    std::size_t attachments = 0;  // binary types only: at least 1
    bool operator==(const SioPacket&) const = default;
};

std::string encode_sio(const SioPacket& packet);

struct DecodeError {
    std::string message;
    // The packet's data would hold more than `max_held` bytes; nothing is said of its form.
    bool over_limit = false;
};
// Decodes the text of one Socket.IO packet; a malformed packet gives a DecodeError, never a crash.
// Its JSON data may hold at most `max_held` bytes (by held_size).
std::variant<SioPacket, DecodeError> decode_sio(std::string_view text,
                                                std::size_t max_held = std::numeric_limits<std::size_t>::max());

// Collects the attachments that follow a binary packet and checks its placeholders
// ({"_placeholder":true,"num":N}) against them.
class BinaryAssembly {
public:
    explicit BinaryAssembly(SioPacket header) : header_(std::move(header)) {}

    // Adds one attachment; true once all have arrived.
    bool add(std::string attachment);
    // After the last attachment: true when every placeholder names an attachment that exists.
    bool placeholders_valid() const;

    const SioPacket& header() const { return header_; }
    std::vector<std::string>& attachments() { return attachments_; }

private:
    SioPacket header_;
    std::vector<std::string> attachments_;
};

}  // namespace vantrel::socketio_client::codec
