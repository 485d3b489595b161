// Out-of-line pieces of the layer's small public types.

#include <nlohmann/json.hpp>

#include "mcp/handler.hpp"
#include "mcp/json_text.hpp"
#include "mcp/request_context.hpp"
#include "mcp/tool_result.hpp"

namespace vantrel::mcp {

// Writes every text item, in order, as a text content entry; an empty list gives "content":[], and
// isError follows is_error.
std::string to_json(const CallToolResult& result) {
    std::string out = R"({"content":[)";
    bool first = true;
    for (const auto& text : result.text_content) {
        if (!first) out.push_back(',');
        first = false;
        out.append(R"({"type":"text","text":)");
        append_json_string(out, text);
        out.push_back('}');
    }
    out.append(R"(],"isError":)");
    out.append(result.is_error ? "true" : "false");
    out.push_back('}');
    return out;
}

// Only ASCII A to Z are folded; all other bytes, non-ASCII ones included, must match exactly.
bool header_name_equals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        char y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Returns the first matching header in the order received. The view points into the stored list,
// so it is valid only while that list lives. Without HTTP headers, as on standard input, it is
// always empty.
std::optional<std::string_view> RequestContext::http_header(std::string_view name) const {
    if (!http_headers_) return std::nullopt;
    for (const auto& [key, value] : *http_headers_) {
        if (header_name_equals(key, name)) return std::string_view(value);
    }
    return std::nullopt;
}

void Handler::handle_notification(const std::string&, const nlohmann::json&) {}

bool Handler::blocks(const std::string&, const nlohmann::json&) const { return true; }

}  // namespace vantrel::mcp
