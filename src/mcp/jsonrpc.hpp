#pragma once
// JSON-RPC 2.0 messages as this layer reads and writes them: one message per JSON value, no
// batches (the protocol revision spoken here has none).

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantrel::mcp {

struct IncomingRequest {
    std::string id_json;  // the id as JSON text, written back unchanged in the answer
    std::string method;
    nlohmann::json params;  // null when absent
};

struct IncomingNotification {
    std::string method;
    nlohmann::json params;
};

// A response from the client (this server sends no requests, so it is only noted).
struct IncomingResponse {
    std::string id_json;
};

// Input that is not a valid message: the error answer to send back (a whole JSON-RPC response).
struct InvalidMessage {
    int code;
    std::string answer_json;
};

using IncomingMessage = std::variant<IncomingRequest, IncomingNotification, IncomingResponse, InvalidMessage>;

// Reads one message. Invalid JSON (or JSON nested deeper than kMaxJsonDepth) gives a parse
// error (-32700) answered with id null; a JSON value that is not a valid message (an array, a
// missing or wrong "jsonrpc", a method that is not a string, an id that is neither a string nor
// an integer, params that are neither an object nor an array) gives an invalid request (-32600),
// answered with the message's id when that id is valid and null otherwise.
IncomingMessage parse_message(std::string_view text);

// JSON text in pieces, sent one after another without being joined: a piece may be shared by
// many answers (a result written once and sent many times).
using JsonPieces = std::vector<std::shared_ptr<const std::string>>;
std::string joined(const JsonPieces& pieces);

// {"jsonrpc":"2.0","id":<id>,"result":<result>}
std::string response_json(std::string_view id_json, std::string_view result_json);
// The same around a result shared with other answers, which is not copied.
JsonPieces response_pieces(std::string_view id_json, std::shared_ptr<const std::string> result_json);
// {"jsonrpc":"2.0","id":<id>,"error":{"code":<code>,"message":<message>}}
std::string error_json(std::string_view id_json, int code, std::string_view message);
// {"jsonrpc":"2.0","method":<method>} with ,"params":<params> when `params_json` is not empty.
std::string notification_json(std::string_view method, std::string_view params_json);

// Writes a JSON value compactly; ill-formed UTF-8 in strings becomes U+FFFD.
std::string dump_json(const nlohmann::json& value);

}  // namespace vantrel::mcp
