// libFuzzer target for the realtime client's wire forms: the bytes are read as a long-polling
// body, as one Engine.IO text packet (a WebSocket frame) and as one Socket.IO packet, and the
// packets of the body go through what the client does with them: the open packet's data,
// Socket.IO packets inside message packets, and the reassembly of binary events from the binary
// packets that follow them.
//
// Findings, besides crashes, hangs and sanitizer reports: a decoded packet that does not decode
// to itself after encoding, and a Socket.IO packet whose payload breaks what the client relies on
// (an event's payload is a non-empty array, a connect error carries one).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "socketio_client/codec.hpp"

namespace {

using namespace vantrel::socketio_client::codec;

[[noreturn]] void finding(const char* what, std::string_view input) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(input.size()), input.data());
    std::abort();
}

// The Socket.IO packet in `text`, checked as the client uses it; nullopt when it is malformed.
std::optional<SioPacket> socketio_packet(std::string_view text) {
    auto decoded = decode_sio(text);
    auto* packet = std::get_if<SioPacket>(&decoded);
    if (!packet) return std::nullopt;
    switch (packet->type) {
        case SioType::Event:
        case SioType::BinaryEvent:
            if (!packet->data || !packet->data->is_array() || packet->data->empty()) finding("event without arguments", text);
            break;
        case SioType::ConnectError:
            if (!packet->data) finding("connect error without a payload", text);
            break;
        default:
            break;
    }
    bool binary = packet->type == SioType::BinaryEvent || packet->type == SioType::BinaryAck;
    if (binary != (packet->attachments > 0) || packet->attachments > kMaxAttachments) finding("attachment count", text);
    auto again = decode_sio(encode_sio(*packet));
    if (!std::holds_alternative<SioPacket>(again) || std::get<SioPacket>(again) != *packet) {
        finding("Socket.IO packet changed by encoding", text);
    }
    return *packet;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);

    if (auto packet = decode_engine_text(input)) {
        if (packet->binary) finding("text packet read as binary", input);
        if (decode_engine_text(encode_engine_text(*packet)) != packet) finding("Engine.IO packet changed by encoding", input);
    }
    socketio_packet(input);
    if (auto bytes = base64_decode(input)) {
        if (base64_decode(base64_encode(*bytes)) != bytes) finding("base64 changed by encoding", input);
    }

    auto packets = decode_polling_body(input);
    if (!packets) return 0;
    if (decode_polling_body(encode_polling_body(*packets)) != packets) finding("polling body changed by encoding", input);

    std::optional<BinaryAssembly> assembly;
    for (auto& packet : *packets) {
        if (packet.binary) {
            if (assembly && assembly->add(std::move(packet.data))) {
                assembly->placeholders_valid();
                assembly.reset();
            }
            continue;
        }
        if (packet.type == EngineType::Open) {
            if (auto open = decode_open(packet.data)) {
                if (open->sid.empty() || open->ping_interval_ms < 0 || open->ping_timeout_ms < 0) {
                    finding("open packet accepted with bad values", input);
                }
            }
        }
        if (packet.type != EngineType::Message) continue;
        assembly.reset();
        auto sio = socketio_packet(packet.data);
        if (sio && sio->attachments > 0) assembly.emplace(std::move(*sio));
    }
    return 0;
}
