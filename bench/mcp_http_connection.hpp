#pragma once
// A keep-alive HTTP connection to the program's /mcp endpoint with just enough of a client to
// send a POST (or a GET of another path) and read its answer; shared by the benchmarks.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

class McpHttpConnection {
public:
    // Thrown by post when no whole answer arrived within the receive time-out.
    struct NoAnswer : std::runtime_error {
        NoAnswer() : std::runtime_error("no answer within the receive time-out") {}
    };

    // `receive_timeout`: longest wait for each piece of an answer (zero: no limit).
    explicit McpHttpConnection(std::uint16_t port, std::chrono::milliseconds receive_timeout = {}) : port_(port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (receive_timeout.count() > 0) {
            timeval tv{};
            tv.tv_sec = static_cast<time_t>(receive_timeout.count() / 1000);
            tv.tv_usec = static_cast<suseconds_t>(receive_timeout.count() % 1000 * 1000);
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) throw std::runtime_error("connect");
    }
    ~McpHttpConnection() { ::close(fd_); }
    // Returns the answer's headers and body.
    std::pair<std::string, std::string> post(const std::string& body, const std::string& session) {
        std::string request = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                              "\r\nContent-Type: application/json\r\nAccept: application/json, text/event-stream\r\n";
        if (!session.empty()) request += "Mcp-Session-Id: " + session + "\r\n";
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        return exchange(request);
    }

    std::pair<std::string, std::string> get(const std::string& path) {
        return exchange("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n\r\n");
    }

private:
    std::pair<std::string, std::string> exchange(const std::string& request) {
        ::send(fd_, request.data(), request.size(), MSG_NOSIGNAL);
        for (;;) {
            auto end = buffer_.find("\r\n\r\n");
            if (end != std::string::npos) {
                std::string head = buffer_.substr(0, end);
                if (header_value(head, "transfer-encoding") == "chunked") {
                    if (auto payload = dechunk(end + 4)) return {head, *payload};
                } else {
                    std::size_t length = 0;
                    if (auto value = header_value(head, "content-length"); !value.empty()) length = std::stoul(value);
                    if (buffer_.size() >= end + 4 + length) {
                        std::string payload = buffer_.substr(end + 4, length);
                        buffer_.erase(0, end + 4 + length);
                        return {head, payload};
                    }
                }
            }
            char chunk[16384];
            ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) throw NoAnswer();
            if (n <= 0) throw std::runtime_error("connection closed");
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

public:
    // The value of header `name` (lower case) in `head`, or empty. Matched by hand: the client
    // must cost the machine little next to the server it measures.
    static std::string header_value(const std::string& head, std::string_view name) {
        std::size_t at = head.find("\r\n");
        while (at != std::string::npos) {
            std::size_t start = at + 2;
            std::size_t end = head.find("\r\n", start);
            std::string_view line(head.data() + start, (end == std::string::npos ? head.size() : end) - start);
            std::size_t colon = line.find(':');
            if (colon == name.size() &&
                std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
                    return a == std::tolower(static_cast<unsigned char>(b));
                })) {
                std::string_view value = line.substr(colon + 1);
                while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
                while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
                return std::string(value);
            }
            at = end;
        }
        return {};
    }

private:
    // The chunked body from `at` on, taken off the buffer once its last chunk is there.
    std::optional<std::string> dechunk(std::size_t at) {
        std::string body;
        for (;;) {
            auto line_end = buffer_.find("\r\n", at);
            if (line_end == std::string::npos) return std::nullopt;
            std::size_t size = std::stoul(buffer_.substr(at, line_end - at), nullptr, 16);
            if (buffer_.size() < line_end + 2 + size + 2) return std::nullopt;
            body.append(buffer_, line_end + 2, size);
            at = line_end + 2 + size + 2;
            if (size == 0) {
                buffer_.erase(0, at);
                return body;
            }
        }
    }

    std::uint16_t port_;
    int fd_;
    std::string buffer_;
};

// The session id an initialize answer's headers name.
inline std::string session_of(const std::string& head) {
    std::string id = McpHttpConnection::header_value(head, "mcp-session-id");
    if (id.empty()) throw std::runtime_error("no session");
    return id;
}
