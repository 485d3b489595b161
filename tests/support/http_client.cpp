/*
 * Speaks HTTP/1.1 to a loopback port over a raw socket for tests. HttpStream's constructor
 * connects, writes the request and reads until the head is parsed. Impl then alternates two steps:
 * fill appends received bytes to `raw`, and decode moves them into `body` by chunked coding, by a
 * content length or until the connection ends, setting `ended` when the body is complete.
 * read_until and read_to_end repeat that pair against a deadline, and http builds a whole
 * HttpReply from one stream.
 */
#include "support/http_client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vantrel::testing {
namespace {

// Compares header names without regard to case, so "Content-Length" equals "content-length"; the
// cast to unsigned char keeps std::tolower defined for bytes above 127.
bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Returns the first header whose name matches; later headers with the same name are never
// returned.
std::optional<std::string> find(const Headers& headers, const std::string& name) {
    for (const auto& [k, v] : headers)
        if (same_name(k, name)) return v;
    return std::nullopt;
}

using Clock = std::chrono::steady_clock;

}  // namespace

std::optional<std::string> HttpReply::header(const std::string& name) const { return find(headers, name); }

struct HttpStream::Impl {
    int fd = -1;
    std::string raw;  // bytes received and not yet decoded
    unsigned status = 0;
    Headers headers;
    std::string body;
    bool head_done = false;
    bool chunked = false;
    std::optional<std::size_t> remaining;  // content-length left
    bool ended = false;

    // Reads more bytes until `deadline`; false when nothing more can come.
    bool fill(Clock::time_point deadline) {
        // A socket already closed means nothing more can arrive, and a deadline already passed
        // ends the read.
        if (fd < 0) return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        int ready = ::poll(&p, 1, static_cast<int>(left));
        // A poll timeout returns true, so the caller loops and the next call, with no time left,
        // returns false; a poll error returns false at once.
        if (ready <= 0) return ready < 0 ? false : true;
        char buffer[65536];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) return true;
        // End of stream or a receive error marks the body ended and closes the socket; this is how
        // a body with neither chunking nor a length finishes.
        if (n <= 0) {
            ended = true;
            ::close(fd);
            fd = -1;
            return false;
        }
        raw.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    // Waits until the blank line that closes the head has arrived, then removes the head from
    // `raw` so only body bytes remain. The status is the three characters after the first space,
    // e.g. "HTTP/1.1 204 No Content" gives 204.
    void parse_head() {
        if (head_done) return;
        auto end = raw.find("\r\n\r\n");
        if (end == std::string::npos) return;
        std::string head = raw.substr(0, end);
        raw.erase(0, end + 4);
        head_done = true;
        auto line_end = head.find("\r\n");
        std::string status_line = head.substr(0, line_end);
        auto sp = status_line.find(' ');
        status = static_cast<unsigned>(std::stoul(status_line.substr(sp + 1, 3)));
        std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
        while (pos < head.size()) {
            auto next = head.find("\r\n", pos);
            if (next == std::string::npos) next = head.size();
            std::string line = head.substr(pos, next - pos);
            // Lines without a colon are dropped; a value loses its leading spaces but keeps any
            // trailing ones.
            auto colon = line.find(':');
            if (colon != std::string::npos) {
                std::string value = line.substr(colon + 1);
                while (!value.empty() && value.front() == ' ') value.erase(0, 1);
                headers.emplace_back(line.substr(0, colon), value);
            }
            pos = next + 2;
        }
        // Chunked coding takes precedence over Content-Length; with neither, the body runs until
        // the connection closes.
        if (auto te = find(headers, "transfer-encoding"); te && te->find("chunked") != std::string::npos) {
            chunked = true;
        } else if (auto cl = find(headers, "content-length")) {
            remaining = std::stoul(*cl);
        }
    }

    void decode() {
        parse_head();
        if (!head_done) return;
        if (chunked) {
            for (;;) {
                auto nl = raw.find("\r\n");
                if (nl == std::string::npos) return;
                // Each chunk is a hex size line, the data and a CRLF, decoded only once all of it
                // is in `raw`: for "a\r\n0123456789\r\n", nl is 1, size is 10, and 1+2+10+2 = 15
                // bytes are needed.
                std::size_t size = std::stoul(raw.substr(0, nl), nullptr, 16);
                // The zero-size chunk ends the body once its line and the empty line after it
                // (nl+4 bytes) have arrived.
                if (size == 0) {
                    if (raw.size() < nl + 4) return;
                    raw.clear();
                    ended = true;
                    return;
                }
                if (raw.size() < nl + 2 + size + 2) return;
                body.append(raw, nl + 2, size);
                raw.erase(0, nl + 2 + size + 2);
            }
        } else if (remaining) {
            // Never takes more than the remaining length, so bytes past it stay in `raw`.
            std::size_t take = std::min(*remaining, raw.size());
            body.append(raw, 0, take);
            raw.erase(0, take);
            *remaining -= take;
            if (*remaining == 0) ended = true;
        } else {
            body += raw;
            raw.clear();
        }
    }
};

// A failed connect leaves status 0 and the stream ended, which http() turns into an empty reply.
HttpStream::HttpStream(std::uint16_t port, const HttpCall& call, std::chrono::milliseconds limit)
    : impl_(std::make_unique<Impl>()) {
    impl_->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(impl_->fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(impl_->fd);
        impl_->fd = -1;
        impl_->ended = true;
        return;
    }
    std::string request = call.method + " " + call.target + " HTTP/1.1\r\n";
    if (call.default_host && !find(call.headers, "host")) request += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    for (const auto& [k, v] : call.headers) request += k + ": " + v + "\r\n";
    // Content-Length is sent for any body and for every POST, so a POST with an empty body sends
    // 0.
    if (!call.body.empty() || call.method == "POST") request += "Content-Length: " + std::to_string(call.body.size()) + "\r\n";
    request += "\r\n" + call.body;
    std::size_t offset = 0;
    // Writes the whole request, retrying after EINTR; MSG_NOSIGNAL stops a closed peer from
    // raising SIGPIPE. Any other failure stops the writing, and the reading that follows runs into
    // the failure.
    while (offset < request.size()) {
        ssize_t n = ::send(impl_->fd, request.data() + offset, request.size() - offset, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        offset += static_cast<std::size_t>(n);
    }
    auto deadline = Clock::now() + limit;
    while (!impl_->head_done && impl_->fill(deadline)) impl_->decode();
    impl_->decode();
}

HttpStream::~HttpStream() { close(); }

unsigned HttpStream::status() const { return impl_->status; }
std::optional<std::string> HttpStream::header(const std::string& name) const { return find(impl_->headers, name); }
const Headers& HttpStream::headers() const { return impl_->headers; }
const std::string& HttpStream::body() const { return impl_->body; }
bool HttpStream::ended() const { return impl_->ended; }

// Checks the body before each read, so text already received returns at once; when the stream ends
// or the deadline passes, one last decode decides the result.
bool HttpStream::read_until(const std::string& text, std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    for (;;) {
        impl_->decode();
        if (impl_->body.find(text) != std::string::npos) return true;
        if (impl_->ended || !impl_->fill(deadline)) {
            impl_->decode();
            return impl_->body.find(text) != std::string::npos;
        }
    }
}

bool HttpStream::read_to_end(std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    for (;;) {
        impl_->decode();
        if (impl_->ended) return true;
        if (!impl_->fill(deadline)) {
            impl_->decode();
            return impl_->ended;
        }
    }
}

// Setting fd to -1 makes later calls, including the destructor's, do nothing.
void HttpStream::close() {
    if (impl_->fd >= 0) ::close(impl_->fd);
    impl_->fd = -1;
}

// The connect-and-head phase and the rest of the body each get their own `limit`. Status 0 means
// no head arrived, and the reply is then left empty.
HttpReply http(std::uint16_t port, const HttpCall& call, std::chrono::milliseconds limit) {
    HttpStream stream(port, call, limit);
    HttpReply reply;
    if (stream.status() == 0) return reply;
    stream.read_to_end(limit);
    reply.status = stream.status();
    reply.body = stream.body();
    reply.headers = stream.headers();
    return reply;
}

}  // namespace vantrel::testing
