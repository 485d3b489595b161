// libFuzzer target for the panel's artifact upload: the bytes are the JSON body of
// POST /efforts/e1/stages/s1/artifacts, answered by the panel routes behind the local secret for a
// signed-in user. The body's name, MIME type and base64 content become the multipart form sent to
// a stand-in backend, which accepts every upload.
//
// The expected answer is worked out here on its own, with a base64 reader written for the
// purpose: 400 for a body without a text name or content, 400 for content that is not canonical
// padded base64, otherwise 201 (or the refusal of a MIME type that was given). For an upload that
// was sent, the backend must have received exactly two parts, "name" holding the name and "file"
// holding the decoded bytes, each with only its own header lines. Findings are any difference,
// besides crashes, hangs and sanitizer reports.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/client.hpp"
#include "db/auth_store.hpp"
#include "panel/panel_router.hpp"
#include "support/app_state.hpp"
#include "support/fake_backend.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace vantrel;

constexpr std::string_view kUploadPath = "/api/efforts/e1/stages/s1/artifacts/upload";

[[noreturn]] void finding(const char* what, std::string_view detail) {
    std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

struct Panel {
    Panel() : state(testing::make_app_state(dir)) {
        backend.on("POST", std::string(kUploadPath), testing::FakeReply::json(R"({"id":"a1"})", 201));
        state->config.api_base_url = backend.base_url();
        state->api_client = api::new_api_client(backend.base_url(), 30, "");
        state->auth_tokens.set(db::StoredAuthTokens{"tok-1", "refresh-1", 4'000'000'000, "ada@example.com", "u-1"});
        state->active_workspace_id.set("ws-1");
        handler = panel::build_panel_router(state).into_handler();
    }

    testing::TempDir dir;
    testing::FakeBackend backend;
    state::SharedState state;
    http_server::Handler handler;
};

Panel& panel_fixture() {
    // Lives as long as the process: the fuzzer ends it with exit(), never by returning.
    static Panel* instance = new Panel();
    return *instance;
}

// The bytes of `text` when it is standard base64 as written canonically (padded to a multiple of
// four, nothing else in it, unused bits zero).
std::optional<std::string> canonical_base64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    std::string bytes;
    std::uint32_t bits = 0;
    int held = 0;
    for (std::size_t i = 0; i + padding < text.size(); ++i) {
        char c = text[i];
        int value = c >= 'A' && c <= 'Z'   ? c - 'A'
                    : c >= 'a' && c <= 'z' ? c - 'a' + 26
                    : c >= '0' && c <= '9' ? c - '0' + 52
                    : c == '+'             ? 62
                    : c == '/'             ? 63
                                           : -1;
        if (value < 0) return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes.push_back(static_cast<char>((bits >> held) & 0xFF));
        }
    }
    if ((bits & ((1u << held) - 1)) != 0) return std::nullopt;  // bits left over must be zero
    return bytes;
}

struct Part {
    std::vector<std::string> header_lines;
    std::string data;
};

// The parts of a multipart/form-data body sent with `content_type`.
std::vector<Part> multipart_parts(const std::string& content_type, const std::string& body) {
    const std::string key = "boundary=";
    std::size_t at = content_type.find(key);
    if (!content_type.starts_with("multipart/form-data;") || at == std::string::npos) finding("not a multipart type", content_type);
    const std::string delimiter = "--" + content_type.substr(at + key.size());
    if (!body.starts_with(delimiter + "\r\n")) finding("multipart body does not open with its boundary", body);
    std::vector<Part> parts;
    std::size_t pos = delimiter.size() + 2;
    for (;;) {
        std::size_t headers_end = body.find("\r\n\r\n", pos);
        std::size_t next = body.find("\r\n" + delimiter, pos);
        if (headers_end == std::string::npos || next == std::string::npos || next < headers_end)
            finding("unreadable multipart part", body);
        Part part;
        for (std::size_t line = pos; line < headers_end;) {
            std::size_t end = body.find("\r\n", line);
            part.header_lines.push_back(body.substr(line, std::min(end, headers_end) - line));
            line = end + 2;
        }
        part.data = body.substr(headers_end + 4, next - headers_end - 4);
        parts.push_back(std::move(part));
        pos = next + 2 + delimiter.size();
        if (body.compare(pos, 4, "--\r\n") == 0 && pos + 4 == body.size()) return parts;
        if (body.compare(pos, 2, "\r\n") != 0) finding("multipart boundary followed by neither a part nor the end", body);
        pos += 2;
    }
}

void check_sent_form(const testing::RecordedRequest& sent, const std::string& name, const std::string& bytes,
                     const std::string& mime_type) {
    std::vector<Part> parts = multipart_parts(sent.header("content-type").value_or(""), sent.body);
    if (parts.size() != 2) finding("upload form without exactly two parts", sent.body);
    const Part& name_part = parts[0];
    const Part& file_part = parts[1];
    if (name_part.header_lines.size() != 1 || name_part.header_lines[0] != R"(Content-Disposition: form-data; name="name")")
        finding("name part headers", sent.body);
    if (name_part.data != name) finding("name part holds another name", sent.body);
    if (file_part.header_lines.size() != 2 ||
        !file_part.header_lines[0].starts_with(R"(Content-Disposition: form-data; name="file"; filename=")") ||
        file_part.header_lines[1] != "Content-Type: " + mime_type)
        finding("file part headers", sent.body);
    if (file_part.data != bytes) finding("file part holds other bytes", sent.body);
}

const std::string* text_member(const nlohmann::json& body, const char* name) {
    if (!body.is_object()) return nullptr;
    auto it = body.find(name);
    return it != body.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Panel& p = panel_fixture();
    http_server::Request request;
    request.method = "POST";
    request.target = request.path = "/efforts/e1/stages/s1/artifacts";
    request.headers = {{"x-vantrel-local-secret", p.state->local_secret}, {"content-type", "application/json"}};
    request.body.assign(reinterpret_cast<const char*>(data), size);

    std::optional<http_server::Response> answer;
    p.handler(request, http_server::Responder([&](http_server::Response r) { answer = std::move(r); }));
    if (!answer) finding("no answer", request.body);
    const std::vector<testing::RecordedRequest> sent = p.backend.requests();
    p.backend.clear_requests();

    // Bodies the JSON reader refuses are another target's business; what it accepts is read here.
    if (answer->status == 400 && answer->body.starts_with("Failed to parse the request body as JSON")) return 0;
    if (answer->status == 413) return 0;
    nlohmann::json body;
    try {
        body = nlohmann::json::parse(request.body);
    } catch (const nlohmann::json::exception&) {
        finding("a body that is not JSON was read", request.body);
    }

    const std::string* name = text_member(body, "name");
    const std::string* content = text_member(body, "content_b64");
    const std::string* mime_type = text_member(body, "mime_type");
    std::optional<std::string> bytes = content ? canonical_base64(*content) : std::nullopt;
    unsigned expected = !name || !content || !bytes ? 400 : 201;
    if (expected == 201 && answer->status == 500 && mime_type && answer->body == R"({"error":"API error 0: builder error"})")
        expected = 500;  // a MIME type that was given and does not read as one
    if (answer->status != expected) {
        finding("unexpected status", std::to_string(answer->status) + " " + answer->body + " for " + request.body);
    }
    if (expected != 201) {
        if (!sent.empty()) finding("a refused upload reached the backend", request.body);
        return 0;
    }
    if (sent.size() != 1 || sent[0].path != kUploadPath) finding("upload not sent once", request.body);
    check_sent_form(sent[0], *name, *bytes, mime_type ? *mime_type : "application/octet-stream");
    return 0;
}
