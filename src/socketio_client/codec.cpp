/*
 * Reads and writes the realtime client's wire forms. Polling bodies split into Engine.IO packets;
 * the data of a message packet decodes into a Socket.IO packet. A binary packet is then completed
 * in a BinaryAssembly from the attachments that follow it, and its placeholders are checked. JSON
 * is parsed under a depth bound and a memory bound. The bound uses the same cost functions
 * (own_cost, member_cost) as held_size, so a value accepted within max_held also measures no more
 * than max_held afterwards. Base64 carries binary messages in polling bodies.
 */
#include "socketio_client/codec.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>

namespace vantrel::socketio_client::codec {

namespace {

// Tag types thrown from the parser callback to abort parsing at once; parse_json_within catches
// them and turns them into Fault values.
struct TooDeep {};
struct OverLimit {};

// What one JSON value holds itself: its slot, and the string, array or object it points to
// (without the elements and members, which are counted on their own).
std::size_t own_cost(const nlohmann::json& value) {
    // An estimate of the value itself. A string adds its characters. An array adds its unused
    // slots (3 elements with capacity 4 add one json slot). An object adds only its container,
    // because members are charged through member_cost.
    std::size_t cost = sizeof(nlohmann::json);
    switch (value.type()) {
        case nlohmann::json::value_t::string:
            cost += sizeof(nlohmann::json::string_t) + value.get_ref<const std::string&>().size();
            break;
        case nlohmann::json::value_t::array: {
            const auto& array = value.get_ref<const nlohmann::json::array_t&>();
            cost += sizeof(nlohmann::json::array_t) + (array.capacity() - array.size()) * sizeof(nlohmann::json);
            break;
        }
        case nlohmann::json::value_t::object:
            cost += sizeof(nlohmann::json::object_t);
            break;
        case nlohmann::json::value_t::binary:
            cost += sizeof(nlohmann::json::binary_t) + value.get_binary().size();
            break;
        default:
            break;
    }
    return cost;
}

// What one member of an object holds besides its value: the tree node and the name.
constexpr std::size_t kTreeNode = 4 * sizeof(void*);
std::size_t member_cost(const std::string& name) { return kTreeNode + sizeof(std::string) + name.size(); }

constexpr char kRecordSeparator = '\x1e';
constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Names a server may not use for an event: they belong to the socket's own life.
bool is_reserved_event_name(const std::string& name) {
    static const std::array<std::string_view, 6> reserved = {
        "connect", "connect_error", "disconnect", "disconnecting", "newListener", "removeListener"};
    for (auto r : reserved)
        if (name == r) return true;
    return false;
}

// The data shape each type needs. Connect needs an object; Disconnect needs no data at all;
// ConnectError needs a string or an object; Ack needs an array. An event needs a non-empty array
// whose first element is a number or a non-reserved name: `2["connect"]` fails and `2[1,"x"]`
// passes.
bool payload_valid(SioType type, const std::optional<nlohmann::json>& data) {
    switch (type) {
        case SioType::Connect:
            return data && data->is_object();
        case SioType::Disconnect:
            return !data;
        case SioType::ConnectError:
            return data && (data->is_string() || data->is_object());
        case SioType::Event:
        case SioType::BinaryEvent:
            if (!data || !data->is_array() || data->empty()) return false;
            if ((*data)[0].is_number()) return true;
            return (*data)[0].is_string() && !is_reserved_event_name((*data)[0].get_ref<const std::string&>());
        case SioType::Ack:
        case SioType::BinaryAck:
            return data && data->is_array();
    }
    return false;
}

// Every placeholder in `value` names an index below `count`.
bool placeholders_within(const nlohmann::json& value, std::size_t count) {
    if (value.is_object()) {
        auto flag = value.find("_placeholder");
        if (flag != value.end() && flag->is_boolean() && flag->get<bool>()) {
            auto num = value.find("num");
            if (num == value.end() || !num->is_number_integer()) return false;
            if (num->is_number_unsigned()) return num->get<std::uint64_t>() < count;
            auto n = num->get<std::int64_t>();
            return n >= 0 && static_cast<std::uint64_t>(n) < count;
        }
        for (const auto& [key, member] : value.items())
            if (!placeholders_within(member, count)) return false;
        return true;
    }
    if (value.is_array()) {
        for (const auto& element : value)
            if (!placeholders_within(element, count)) return false;
    }
    return true;
}

}  // namespace

std::optional<nlohmann::json> parse_json(std::string_view text, std::size_t max_depth) {
    // No memory bound here, only depth; both Malformed and OverLimit collapse to nullopt.
    auto parsed = parse_json_within(text, std::numeric_limits<std::size_t>::max(), max_depth);
    if (auto* value = std::get_if<nlohmann::json>(&parsed)) return std::move(*value);
    return std::nullopt;
}

std::variant<nlohmann::json, Fault> parse_json_within(std::string_view text, std::size_t max_held,
                                                      std::size_t max_depth) {
    using Event = nlohmann::json::parse_event_t;
    // The parser reports each scalar when it is read, each container when it closes (its
    // elements already reported) and each member name: together, what held_size counts.
    std::size_t held = 0;
    // Runs for every parser event. A container that opens at a depth of max_depth or more throws
    // TooDeep, which is reported as Malformed, not OverLimit.
    auto guard = [max_depth, max_held, &held](int depth, Event event, nlohmann::json& parsed) {
        switch (event) {
            case Event::object_start:
            case Event::array_start:
                if (static_cast<std::size_t>(depth) >= max_depth) throw TooDeep{};
                break;
            case Event::key:
                // At a key event, `parsed` holds the member name, so only the name is charged
                // here; the member's value is charged by its own event.
                held += member_cost(parsed.get_ref<const std::string&>());
                break;
            case Event::value:
            case Event::object_end:
            case Event::array_end:
                held += own_cost(parsed);
                break;
        }
        // Checked after every event, so parsing stops at the first piece that passes the bound,
        // before the whole value has been built.
        if (held > max_held) throw OverLimit{};
        // Returning true keeps every element; the callback never discards anything, it only
        // aborts.
        return true;
    };
    try {
        // With allow_exceptions false, a syntax or UTF-8 error gives a discarded value instead of
        // an exception, so only the guard's tag types leave this call.
        auto value = nlohmann::json::parse(text.begin(), text.end(), guard, /*allow_exceptions=*/false);
        if (value.is_discarded()) return Fault::Malformed;
        return value;
    } catch (const TooDeep&) {
        return Fault::Malformed;
    } catch (const OverLimit&) {
        return Fault::OverLimit;
    }
}

// Adds up the same charges the guard makes during parsing: each value's own cost, plus member_cost
// for each object member.
std::size_t held_size(const nlohmann::json& value) {
    std::size_t held = own_cost(value);
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) held += member_cost(key) + held_size(member);
    } else if (value.is_array()) {
        for (const auto& element : value) held += held_size(element);
    }
    return held;
}

std::string dump_json(const nlohmann::json& value) {
    // Indent −1 writes compact text, and ensure_ascii false leaves non-ASCII characters unescaped.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// ---- Engine.IO ---------------------------------------------------------------------------------

std::optional<EnginePacket> decode_engine_text(std::string_view text) {
    // The enum values are the characters '0' to '6', so the first character is cast straight to
    // EngineType. "4hello" gives Message with data "hello"; "" and "7x" give nullopt.
    if (text.empty() || text[0] < '0' || text[0] > '6') return std::nullopt;
    return EnginePacket::text(static_cast<EngineType>(text[0]), std::string(text.substr(1)));
}

std::string encode_engine_text(const EnginePacket& packet) {
    std::string out;
    out.reserve(packet.data.size() + 1);
    out += static_cast<char>(packet.type);
    out += packet.data;
    return out;
}

std::size_t held_size(const EnginePacket& packet) { return sizeof(EnginePacket) + packet.data.size(); }

std::optional<std::vector<EnginePacket>> decode_polling_body(std::string_view body) {
    auto decoded = decode_polling_body_within(body, std::numeric_limits<std::size_t>::max());
    if (auto* packets = std::get_if<std::vector<EnginePacket>>(&decoded)) return std::move(*packets);
    return std::nullopt;
}

std::variant<std::vector<EnginePacket>, Fault> decode_polling_body_within(std::string_view body, std::size_t max_held) {
    // There is one part more than there are separators, so an empty body is one empty part, which
    // decode_engine_text rejects as Malformed.
    const std::size_t count = 1 + static_cast<std::size_t>(std::count(body.begin(), body.end(), kRecordSeparator));
    // Dividing instead of multiplying keeps a huge count from overflowing count × sizeof.
    if (count > max_held / sizeof(EnginePacket)) return Fault::OverLimit;
    // The room left for the packets' data once every packet object is paid for.
    std::size_t room = max_held - count * sizeof(EnginePacket);
    std::vector<EnginePacket> packets;
    packets.reserve(count);
    std::size_t start = 0;
    while (true) {
        std::size_t end = body.find(kRecordSeparator, start);
        std::string_view part = body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // The data a part decodes to (its base64 counted as decoded): nothing past the bound is made.
        const bool binary = !part.empty() && part[0] == 'b';
        // For text the data is the part minus its type character. For base64 it is 3 bytes per 4
        // characters, less the padding: "bAAE=" has 4 characters and 1 "=", so 3 − 1 = 2 bytes.
        std::size_t data_size = part.empty() ? 0 : part.size() - 1;
        if (binary) {
            std::size_t padding = 0;
            while (padding < 2 && padding < data_size && part[part.size() - 1 - padding] == '=') ++padding;
            // The min keeps a part shorter than four characters (such as "b==") from wrapping
            // below zero. It yields 0, and base64_decode then rejects the length.
            data_size = data_size / 4 * 3 - std::min(padding, data_size / 4 * 3);
        }
        // Checked before decoding, so a part that would pass the bound is never allocated.
        if (data_size > room) return Fault::OverLimit;
        if (binary) {
            auto bytes = base64_decode(part.substr(1));
            if (!bytes) return Fault::Malformed;
            packets.push_back(EnginePacket::bytes(std::move(*bytes)));
        } else {
            auto packet = decode_engine_text(part);
            if (!packet) return Fault::Malformed;
            packets.push_back(std::move(*packet));
        }
        // For every part that decodes, its actual data size equals the estimate, and the estimate
        // has already been checked against room, so room cannot wrap.
        room -= packets.back().data.size();
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return packets;
}

std::string encode_polling_body(const std::vector<EnginePacket>& packets) {
    std::string out;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        // Separators go only between packets, never after the last one.
        if (i > 0) out += kRecordSeparator;
        if (packets[i].binary) {
            out += 'b';
            out += base64_encode(packets[i].data);
        } else {
            out += encode_engine_text(packets[i]);
        }
    }
    return out;
}

std::string base64_encode(std::string_view bytes) {
    std::string out;
    // Room for whole 4-character groups, the last one padded.
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        auto n = (std::uint32_t(std::uint8_t(bytes[i])) << 16) | (std::uint32_t(std::uint8_t(bytes[i + 1])) << 8) |
                 std::uint32_t(std::uint8_t(bytes[i + 2]));
        out += kBase64Alphabet[(n >> 18) & 63];
        out += kBase64Alphabet[(n >> 12) & 63];
        out += kBase64Alphabet[(n >> 6) & 63];
        out += kBase64Alphabet[n & 63];
    }
    // One leftover byte gives two characters and "=="; two give three characters and "=". "M"
    // becomes "TQ==" and "Ma" becomes "TWE=".
    std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        std::uint32_t n = std::uint32_t(std::uint8_t(bytes[i])) << 16;
        if (rest == 2) n |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
        out += kBase64Alphabet[(n >> 18) & 63];
        out += kBase64Alphabet[(n >> 12) & 63];
        out += rest == 2 ? kBase64Alphabet[(n >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
    // Only padded base64 whose length is a multiple of 4 is accepted. Empty text decodes to an
    // empty string.
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        std::uint32_t n = 0;
        int padding = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            char c = text[i + k];
            std::uint32_t v = 0;
            if (c == '=') {
                // Padding only in the last group, and only in its last two places.
                if (i + 4 != text.size() || k < 2) return std::nullopt;
                ++padding;
            } else {
                // A data character after "=" in the same group is rejected, as in "AA=A".
                if (padding > 0) return std::nullopt;
                auto pos = kBase64Alphabet.find(c);
                if (pos == std::string_view::npos) return std::nullopt;
                v = static_cast<std::uint32_t>(pos);
            }
            // "=" adds six zero bits, so the group still fills 24 bits and the byte shifts below
            // stay aligned.
            n = (n << 6) | v;
        }
        // A group yields three bytes, or two with one "=", or one with two.
        out += static_cast<char>((n >> 16) & 0xFF);
        if (padding < 2) out += static_cast<char>((n >> 8) & 0xFF);
        if (padding < 1) out += static_cast<char>(n & 0xFF);
    }
    return out;
}

std::optional<OpenInfo> decode_open(std::string_view data) {
    auto json = parse_json(data);
    if (!json || !json->is_object()) return std::nullopt;
    OpenInfo info;
    auto sid = json->find("sid");
    // The sid must be a non-empty string; anything else fails the whole open packet.
    if (sid == json->end() || !sid->is_string() || sid->get_ref<const std::string&>().empty()) return std::nullopt;
    info.sid = sid->get<std::string>();
    // A missing key passes only when it is not required. Any non-integer fails, 25000.0 included.
    // An unsigned value above the int64 maximum fails, and so does a negative signed value.
    auto read_count = [&](const char* key, std::int64_t& target, bool required) {
        auto it = json->find(key);
        if (it == json->end()) return !required;
        if (!it->is_number_integer()) return false;
        if (it->is_number_unsigned()) {
            auto v = it->get<std::uint64_t>();
            if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
            target = static_cast<std::int64_t>(v);
            return true;
        }
        target = it->get<std::int64_t>();
        return target >= 0;
    };
    if (!read_count("pingInterval", info.ping_interval_ms, true)) return std::nullopt;
    if (!read_count("pingTimeout", info.ping_timeout_ms, true)) return std::nullopt;
    // maxPayload may be missing, and then stays 0.
    if (!read_count("maxPayload", info.max_payload, false)) return std::nullopt;
    auto upgrades = json->find("upgrades");
    if (upgrades != json->end()) {
        if (!upgrades->is_array()) return std::nullopt;
        // Entries of "upgrades" that are not strings are skipped instead of failing the packet.
        for (const auto& u : *upgrades)
            if (u.is_string()) info.upgrades.push_back(u.get<std::string>());
    }
    return info;
}

// ---- Socket.IO ---------------------------------------------------------------------------------

std::string encode_sio(const SioPacket& packet) {
    std::string out;
    // The type digit comes first. Binary types then add the attachment count and "-"; a non-root
    // namespace adds itself and ","; then come the id and the JSON. A binary event on "/admin"
    // with id 12 and 1 attachment starts with "51-/admin,12[".
    out += static_cast<char>('0' + static_cast<int>(packet.type));
    if (packet.type == SioType::BinaryEvent || packet.type == SioType::BinaryAck) {
        out += std::to_string(packet.attachments);
        out += '-';
    }
    // An empty namespace is written like the root, with no prefix.
    if (!packet.nsp.empty() && packet.nsp != "/") {
        out += packet.nsp;
        out += ',';
    }
    if (packet.id) out += std::to_string(*packet.id);
    if (packet.data) out += dump_json(*packet.data);
    return out;
}

std::variant<SioPacket, DecodeError> decode_sio(std::string_view text, std::size_t max_held) {
    if (text.empty()) return DecodeError{"empty packet"};
    if (text[0] < '0' || text[0] > '6') return DecodeError{"unknown packet type " + std::string(1, text[0])};
    SioPacket packet;
    packet.type = static_cast<SioType>(text[0] - '0');
    std::size_t i = 1;

    if (packet.type == SioType::BinaryEvent || packet.type == SioType::BinaryAck) {
        std::size_t dash = text.find('-', i);
        // The count must be plain decimal digits right before the first "-", between 1 and
        // kMaxAttachments. "5-" and "50-" give "illegal attachments", and "511-" gives "too many
        // attachments".
        if (dash == std::string_view::npos || dash == i) return DecodeError{"illegal attachments"};
        std::size_t count = 0;
        auto digits = text.substr(i, dash - i);
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
        if (ec != std::errc() || end != digits.data() + digits.size() || count < 1)
            return DecodeError{"illegal attachments"};
        if (count > kMaxAttachments) return DecodeError{"too many attachments"};
        packet.attachments = count;
        i = dash + 1;
    }

    // A namespace is read only when the next character is "/". It runs to the first comma or the
    // end; otherwise the namespace stays "/".
    if (i < text.size() && text[i] == '/') {
        std::size_t comma = text.find(',', i);
        if (comma == std::string_view::npos) {
            packet.nsp = std::string(text.substr(i));
            i = text.size();
        } else {
            packet.nsp = std::string(text.substr(i, comma - i));
            i = comma + 1;
        }
    }

    std::size_t id_start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i > id_start) {
        std::uint64_t id = 0;
        auto digits = text.substr(id_start, i - id_start);
        auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
        if (ec != std::errc() || end != digits.data() + digits.size()) return DecodeError{"invalid ack id"};
        packet.id = id;
    }

    if (i < text.size()) {
        // The rest must be one JSON value within max_held. An OverLimit fault sets over_limit so
        // the caller can tell size from form.
        auto data = parse_json_within(text.substr(i), max_held);
        if (auto* fault = std::get_if<Fault>(&data))
            return DecodeError{"invalid payload", *fault == Fault::OverLimit};
        packet.data = std::move(std::get<nlohmann::json>(data));
    }
    // The shape check runs after parsing: a Disconnect with data, or an Event with none, is
    // rejected here.
    if (!payload_valid(packet.type, packet.data)) return DecodeError{"invalid payload"};
    return packet;
}

bool BinaryAssembly::add(std::string attachment) {
    attachments_.push_back(std::move(attachment));
    // Uses >= against the header's count, so a call made after completion still returns true.
    return attachments_.size() >= header_.attachments;
}

bool BinaryAssembly::placeholders_valid() const {
    // A header without data has no placeholders to check. Otherwise every placeholder num must be
    // below the number of attachments received.
    return !header_.data || placeholders_within(*header_.data, attachments_.size());
}

}  // namespace vantrel::socketio_client::codec
