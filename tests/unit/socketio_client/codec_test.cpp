// The wire forms: Engine.IO packets and polling bodies, the open packet, Socket.IO packets
// (types, namespaces, ack ids, binary attachments and their placeholders), and what is refused.

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "socketio_client/codec.hpp"

namespace vantrel::socketio_client::codec {
namespace {

using json = nlohmann::json;

TEST(EngineCodec, TextPacketsDecodeByTheirTypeCharacter) {
    struct Case {
        std::string text;
        // nullopt marks text that decode_engine_text must refuse: empty text, or a first character
        // that is not a known type digit.
        std::optional<EnginePacket> packet;
    };
    const Case cases[] = {
        {R"(0{"sid":"a"})", EnginePacket::text(EngineType::Open, R"({"sid":"a"})")},
        {"1", EnginePacket::text(EngineType::Close)},
        {"2", EnginePacket::text(EngineType::Ping)},
        {"2probe", EnginePacket::text(EngineType::Ping, "probe")},
        {"3probe", EnginePacket::text(EngineType::Pong, "probe")},
        {R"(42["x",1])", EnginePacket::text(EngineType::Message, R"(2["x",1])")},
        {"5", EnginePacket::text(EngineType::Upgrade)},
        {"6", EnginePacket::text(EngineType::Noop)},
        {"", std::nullopt},
        {"7", std::nullopt},
        {"x", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Every case runs through the one loop, so failure messages would not say which case
        // failed without the trace on the line above. Only accepted cases are re-encoded, so each
        // accepted text must come back byte for byte, e.g. "2probe" keeps "probe" as its data.
        EXPECT_EQ(decode_engine_text(c.text), c.packet);
        if (c.packet) {
            EXPECT_EQ(encode_engine_text(*c.packet), c.text);
        }
    }
}

// The four packets are joined by the record separator 0x1e. A part starting with 'b' carries
// base64 binary, so "bAAEC/w==" becomes the four bytes 00 01 02 ff. The Socket.IO binary header
// stays as plain message text behind its leading '4'.
TEST(EngineCodec, PollingBodiesSplitOnTheRecordSeparatorAndCarryBinaryAsBase64) {
    auto packets = decode_polling_body("2\x1e" R"(451-["f",{"_placeholder":true,"num":0}])" "\x1e" "bAAEC/w==\x1e" "6");
    ASSERT_TRUE(packets);
    std::vector<EnginePacket> expected = {
        EnginePacket::text(EngineType::Ping),
        EnginePacket::text(EngineType::Message, R"(51-["f",{"_placeholder":true,"num":0}])"),
        EnginePacket::bytes(std::string("\x00\x01\x02\xff", 4)),
        EnginePacket::text(EngineType::Noop),
    };
    EXPECT_EQ(*packets, expected);
    // Encoding must give back exactly the same body, so a separator goes between packets only and
    // never after the last one.
    EXPECT_EQ(encode_polling_body(expected), "2\x1e" R"(451-["f",{"_placeholder":true,"num":0}])" "\x1e" "bAAEC/w==\x1e" "6");

    // Each bad body breaks one rule: it is empty, has a trailing or leading separator (an empty
    // packet), has an unknown type, has base64 with a character outside the alphabet, has base64
    // whose length is not a multiple of four, or has padding in the middle.
    for (std::string bad : {std::string(""), std::string("2\x1e"), std::string("\x1e" "2"), std::string("9"),
                            std::string("b!!!!"), std::string("bAAE"), std::string("bA=AA")}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(decode_polling_body(bad));
    }
}

// Lengths 0 through 9 cover every remainder of length mod 3 several times. Bytes from 0xF0 upward
// exercise the high bit.
TEST(EngineCodec, Base64RoundTripsEveryLengthAndRefusesMisplacedPadding) {
    std::string bytes;
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(base64_decode(base64_encode(bytes)), bytes);
        bytes += static_cast<char>(0xF0 + i);
    }
    // Inputs of three, two and one byte give zero, one and two '=' characters.
    EXPECT_EQ(base64_encode("Man"), "TWFu");
    EXPECT_EQ(base64_encode("Ma"), "TWE=");
    EXPECT_EQ(base64_encode("M"), "TQ==");
    // Refused inputs: a length that is not a multiple of four, too much padding, data after
    // padding, padding inside a group, and a character outside the alphabet.
    for (const char* bad : {"TQ=", "T===", "TQ==TWFu", "TW=u", "TWF!"}) EXPECT_FALSE(base64_decode(bad)) << bad;
}

// decode_open needs a non-empty string sid and non-negative numeric pingInterval and pingTimeout.
// upgrades may be an empty array, and maxPayload may be left out, as the second packet shows.
TEST(EngineCodec, TheOpenPacketNeedsAnIdAndTheHeartbeatTimings) {
    auto info = decode_open(
        R"({"sid":"abc","upgrades":["websocket"],"pingInterval":25000,"pingTimeout":20000,"maxPayload":1000000})");
    ASSERT_TRUE(info);
    // OpenInfo is compared field by field in this order: sid, upgrades, ping interval, ping
    // timeout, max payload.
    EXPECT_EQ(*info, (OpenInfo{"abc", {"websocket"}, 25000, 20000, 1000000}));
    auto polling_only = decode_open(R"({"sid":"s","upgrades":[],"pingInterval":1,"pingTimeout":2})");
    ASSERT_TRUE(polling_only);
    EXPECT_TRUE(polling_only->upgrades.empty());

    // Each bad packet breaks one rule: no sid, an empty sid, a non-string sid, no pingInterval, a
    // negative or string pingInterval, upgrades that is not an array, a top-level array, truncated
    // JSON, or empty text.
    for (const char* bad : {R"({"upgrades":[],"pingInterval":1,"pingTimeout":2})",
                            R"({"sid":"","pingInterval":1,"pingTimeout":2})",
                            R"({"sid":7,"pingInterval":1,"pingTimeout":2})",
                            R"({"sid":"s","pingTimeout":2})",
                            R"({"sid":"s","pingInterval":-1,"pingTimeout":2})",
                            R"({"sid":"s","pingInterval":"1","pingTimeout":2})",
                            R"({"sid":"s","pingInterval":1,"pingTimeout":2,"upgrades":"websocket"})",
                            R"(["sid"])", "{", ""})
        EXPECT_FALSE(decode_open(bad)) << bad;
}

// A SioPacket holds a type, namespace, optional ack id, optional data and attachment count. The
// root namespace "/" is left out of the text, while any other namespace is written with a trailing
// comma even when no data follows. An ack id is written as digits just before the JSON, and binary
// types put the count and '-' first. So a BinaryAck on "/x" with ack 4 and two attachments encodes
// as "62-/x,4[...]".
TEST(SocketIoCodec, PacketsEncodeAndDecodeBothWays) {
    struct Case {
        SioPacket packet;
        std::string text;
    };
    const Case cases[] = {
        {{SioType::Connect, "/", std::nullopt, json{{"workspace_id", "w"}}, 0}, R"(0{"workspace_id":"w"})"},
        {{SioType::Connect, "/admin", std::nullopt, json::object(), 0}, R"(0/admin,{})"},
        {{SioType::Disconnect, "/", std::nullopt, std::nullopt, 0}, "1"},
        {{SioType::Disconnect, "/admin", std::nullopt, std::nullopt, 0}, "1/admin,"},
        {{SioType::Event, "/", std::nullopt, json::array({"hello", 1}), 0}, R"(2["hello",1])"},
        {{SioType::Event, "/", 12, json::array({"hello"}), 0}, R"(212["hello"])"},
        {{SioType::Event, "/chat", 7, json::array({"x"}), 0}, R"(2/chat,7["x"])"},
        {{SioType::Ack, "/", 3, json::array({"ok"}), 0}, R"(33["ok"])"},
        {{SioType::ConnectError, "/", std::nullopt, json{{"message", "no"}}, 0}, R"(4{"message":"no"})"},
        {{SioType::BinaryEvent, "/", std::nullopt, json::array({"f", {{"_placeholder", true}, {"num", 0}}}), 1},
         R"(51-["f",{"_placeholder":true,"num":0}])"},
        {{SioType::BinaryAck, "/x", 4, json::array({{{"_placeholder", true}, {"num", 0}}, {{"_placeholder", true}, {"num", 1}}}), 2},
         R"(62-/x,4[{"_placeholder":true,"num":0},{"_placeholder":true,"num":1}])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(encode_sio(c.packet), c.text);
        auto decoded = decode_sio(c.text);
        // If decoding fails, the DecodeError message is streamed into the assertion so the reason
        // appears in the failure.
        ASSERT_TRUE(std::holds_alternative<SioPacket>(decoded)) << std::get<DecodeError>(decoded).message;
        EXPECT_EQ(std::get<SioPacket>(decoded), c.packet);
    }
}

// The reason strings must match exactly. Event data must be a non-empty array whose name is not
// "connect" or "disconnecting". Connect data must be an object, while a Disconnect takes none. A
// binary header needs a positive decimal count followed by '-'. An ack id too large to hold gives
// its own reason, and invalid UTF-8 anywhere is an invalid payload.
TEST(SocketIoCodec, MalformedPacketsAreRefusedWithAReason) {
    struct Case {
        std::string text;
        std::string reason;
    };
    const Case cases[] = {
        {"", "empty packet"},
        {"7", "unknown packet type 7"},
        {"a[]", "unknown packet type a"},
        {R"(2["x")", "invalid payload"},
        {R"(2{"x":1})", "invalid payload"},
        {"2[]", "invalid payload"},
        {R"(2["connect"])", "invalid payload"},
        {R"(2["disconnecting",1])", "invalid payload"},
        {"2", "invalid payload"},
        {"0", "invalid payload"},
        {"0[]", "invalid payload"},
        {"1{}", "invalid payload"},
        {"4", "invalid payload"},
        {"4[1]", "invalid payload"},
        {"3{}", "invalid payload"},
        {R"(5["f"])", "illegal attachments"},
        {R"(5-["f"])", "illegal attachments"},
        {R"(50-["f"])", "illegal attachments"},
        {R"(5x-["f"])", "illegal attachments"},
        {R"(511-["f"])", "too many attachments"},
        {R"(299999999999999999999999["x"])", "invalid ack id"},
        {"2\xff", "invalid payload"},
        {"2[\"\xc3\x28\"]", "invalid payload"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto decoded = decode_sio(c.text);
        ASSERT_TRUE(std::holds_alternative<DecodeError>(decoded));
        EXPECT_EQ(std::get<DecodeError>(decoded).message, c.reason);
    }
}

TEST(SocketIoCodec, AnEventNamedByANumberAndAStringConnectErrorAreWellFormed) {
    // An event name need not be a string, and a connect error may carry a plain JSON string
    // instead of an object.
    EXPECT_TRUE(std::holds_alternative<SioPacket>(decode_sio("2[7,1]")));
    EXPECT_TRUE(std::holds_alternative<SioPacket>(decode_sio(R"(4"refused")")));
}

TEST(SocketIoCodec, JsonNestingIsRefusedPastOneHundredAndTwentyEightLevels) {
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // 128 levels of nesting parse and 129 are refused. A long run of unclosed brackets must also
    // be refused, not just the balanced forms.
    EXPECT_TRUE(parse_json(nested(128)));
    EXPECT_FALSE(parse_json(nested(129)));
    EXPECT_FALSE(parse_json(std::string(100000, '[')));
    // An event is one array itself, so its arguments may nest 127 levels deep.
    EXPECT_TRUE(std::holds_alternative<SioPacket>(decode_sio("2[\"x\"," + nested(127) + "]")));
    // The event's own outer array is one level, so 128 arrays inside it make 129 and the packet is
    // refused.
    EXPECT_TRUE(std::holds_alternative<DecodeError>(decode_sio("2[\"x\"," + nested(128) + "]")));
}

// Each header declares two attachments, and add returns true only when the second one arrives. A
// placeholder is any object with "_placeholder" true, and it must carry an integer num in [0, 2),
// even when nested deep. An object with "_placeholder" false is ordinary data, whatever its num.
TEST(SocketIoCodec, ABinaryPacketIsCompleteWithItsLastAttachmentAndChecksItsPlaceholders) {
    struct Case {
        std::string header;
        bool placeholders_valid;
    };
    const Case cases[] = {
        {R"(52-["f",{"_placeholder":true,"num":0},{"deep":[{"_placeholder":true,"num":1}]}])", true},
        {R"(52-["f",{"_placeholder":true,"num":2}])", false},
        {R"(52-["f",{"_placeholder":true,"num":-1}])", false},
        {R"(52-["f",{"_placeholder":true,"num":"0"}])", false},
        {R"(52-["f",{"_placeholder":true}])", false},
        {R"(52-["f",{"_placeholder":false,"num":9}])", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        auto decoded = decode_sio(c.header);
        ASSERT_TRUE(std::holds_alternative<SioPacket>(decoded));
        BinaryAssembly assembly(std::get<SioPacket>(decoded));
        EXPECT_FALSE(assembly.add("one"));
        EXPECT_TRUE(assembly.add("two"));
        EXPECT_EQ(assembly.attachments(), (std::vector<std::string>{"one", "two"}));
        EXPECT_EQ(assembly.placeholders_valid(), c.placeholders_valid);
    }
}

}  // namespace
}  // namespace vantrel::socketio_client::codec
