/*
 * Parses one JSON-RPC 2.0 message into one of four variants, and writes responses, errors and
 * notifications by joining strings. parse_message rejects text nested too deep before the parser
 * sees it, then checks the version, the id, the method and the params in a fixed order, building
 * each error answer with error_json. The writers copy ids, results and params into the output
 * exactly as given, so callers must pass well-formed JSON text.
 */
#include "mcp/jsonrpc.hpp"

#include "mcp/json_text.hpp"
#include "mcp/protocol.hpp"

namespace vantrel::mcp {
namespace {

InvalidMessage invalid(int code, std::string_view id_json, std::string_view message) {
    return InvalidMessage{code, error_json(id_json, code, message)};
}

bool valid_id(const nlohmann::json& id) { return id.is_string() || id.is_number_integer(); }

// The library's message without its "[json.exception.<kind>.N] " prefix.
std::string parse_detail(const nlohmann::json::exception& e) {
    std::string_view text = e.what();
    // The prefix is stripped only when the text starts with a bracket and contains "] "; otherwise
    // the message is kept whole.
    if (auto close = text.find("] "); text.substr(0, 1) == "[" && close != std::string_view::npos) {
        text.remove_prefix(close + 2);
    }
    return std::string(text);
}

}  // namespace

IncomingMessage parse_message(std::string_view text) {
    // The depth check runs first, so the parser never recurses on text nested past the limit.
    if (nesting_exceeds(text, kMaxJsonDepth)) {
        return invalid(kParseError, "null", "Parse error: JSON nested deeper than 128 levels");
    }
    nlohmann::json value;
    try {
        value = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        // Ill-formed text, or a number too large for a double.
        return invalid(kParseError, "null", "Parse error: " + parse_detail(e));
    }
    if (value.is_array()) {
        return invalid(kInvalidRequest, "null", "Invalid Request: batches are not supported");
    }
    if (!value.is_object()) return invalid(kInvalidRequest, "null", "Invalid Request: not a JSON-RPC message");

    auto id_it = value.find("id");
    bool has_id = id_it != value.end();
    // The id is echoed in error answers only when it is a string or an integer; an id that is
    // null, a float or an object is answered with null.
    std::string id_json = has_id && valid_id(*id_it) ? dump_json(*id_it) : "null";

    auto version = value.find("jsonrpc");
    // The version is checked before the id type, so a message wrong in both is reported for its
    // version.
    if (version == value.end() || !version->is_string() || version->get_ref<const std::string&>() != "2.0") {
        return invalid(kInvalidRequest, id_json, "Invalid Request: \"jsonrpc\" must be \"2.0\"");
    }
    if (has_id && !valid_id(*id_it)) {
        return invalid(kInvalidRequest, "null", "Invalid Request: \"id\" must be a string or an integer");
    }

    auto method = value.find("method");
    if (method == value.end()) {
        // A message without a method counts as a client response only when it has an id and a
        // result or error member.
        if (has_id && (value.contains("result") || value.contains("error"))) return IncomingResponse{id_json};
        return invalid(kInvalidRequest, id_json, "Invalid Request: no \"method\"");
    }
    if (!method->is_string()) return invalid(kInvalidRequest, id_json, "Invalid Request: \"method\" must be a string");

    nlohmann::json params;
    // An explicit "params": null is treated as if it were absent.
    if (auto p = value.find("params"); p != value.end() && !p->is_null()) {
        if (!p->is_object() && !p->is_array()) {
            return invalid(kInvalidRequest, id_json, "Invalid Request: \"params\" must be an object or an array");
        }
        params = std::move(*p);
    }
    std::string name = method->get<std::string>();
    // Whether an id is present, not its value, decides between request and notification.
    if (has_id) return IncomingRequest{std::move(id_json), std::move(name), std::move(params)};
    return IncomingNotification{std::move(name), std::move(params)};
}

std::string response_json(std::string_view id_json, std::string_view result_json) {
    std::string out;
    out.reserve(result_json.size() + id_json.size() + 32);
    out.append(R"({"jsonrpc":"2.0","id":)");
    out.append(id_json);
    out.append(R"(,"result":)");
    out.append(result_json);
    out.push_back('}');
    return out;
}

std::string joined(const JsonPieces& pieces) {
    std::size_t size = 0;
    for (const auto& piece : pieces) size += piece->size();
    std::string out;
    out.reserve(size);
    for (const auto& piece : pieces) out.append(*piece);
    return out;
}

JsonPieces response_pieces(std::string_view id_json, std::shared_ptr<const std::string> result_json) {
    // One closing-brace string is shared by all answers; only the head is built on each call.
    static const auto tail = std::make_shared<const std::string>("}");
    std::string head = R"({"jsonrpc":"2.0","id":)";
    head.append(id_json);
    head.append(R"(,"result":)");
    return {std::make_shared<const std::string>(std::move(head)), std::move(result_json), tail};
}

std::string error_json(std::string_view id_json, int code, std::string_view message) {
    std::string out;
    out.append(R"({"jsonrpc":"2.0","id":)");
    out.append(id_json);
    out.append(R"(,"error":{"code":)");
    out.append(std::to_string(code));
    out.append(R"(,"message":)");
    append_json_string(out, message);
    out.append("}}");
    return out;
}

std::string notification_json(std::string_view method, std::string_view params_json) {
    std::string out;
    out.append(R"({"jsonrpc":"2.0","method":)");
    append_json_string(out, method);
    if (!params_json.empty()) {
        out.append(R"(,"params":)");
        out.append(params_json);
    }
    out.push_back('}');
    return out;
}

std::string dump_json(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}


}  // namespace vantrel::mcp
